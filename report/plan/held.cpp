// Fetching a table's rows for the Rollup and answering its statements from them.
#include "report/plan/held.h"

#include <set>

#include "report/plan/rollup.h"

bool AnswerFromHeldRows(Database* database, const std::string& table, const std::vector<std::size_t>& ids,
                        StatementSet& statements, const CompaniesByKey& companies, std::size_t heldRows,
                        QueryLog& log) {
  Rollup rollup;
  std::set<std::uint32_t> added;
  for (std::size_t id : ids) {
    if (added.insert(statements[id].shape).second) rollup.Add(*statements.KnownOf(id));
  }
  // The rows as they are; a table of more, summed by the values read.
  std::string sql;
  QueryResult result;
  for (const bool grouped : {false, true}) {
    sql = rollup.Query(table, heldRows, grouped);
    std::string error;
    if (!database->QueryFormula(sql, {}, &result, &error)) {
      if (database->lastFailure() == QueryFailure::kInterrupted) statements.AnswerAll(ids, {false, 0, error});
      return false;
    }
    if (result.rows.size() <= heldRows) break;
  }
  if (!rollup.Load(std::move(result), heldRows)) return false;
  const std::uint32_t query = log.Record(sql);
  std::vector<std::string_view> literals;
  for (std::size_t id : ids) {
    Statement& s = statements[id];
    const KnownShape& shape = *statements.KnownOf(id);
    statements.LiteralsOf(id, &literals);
    const Companies* joined = shape.unitJoin ? &companies.find(UnitKey(shape, literals))->second : nullptr;
    // A sum past the range of exact sums is left to the statement's own, in the database.
    const std::optional<double> sum = rollup.Sum(s.shape, shape, literals, joined);
    if (!sum) continue;
    s.outcome = {true, *sum, ""};
    s.answered = true;
    s.fused = query;
  }
  return true;
}
