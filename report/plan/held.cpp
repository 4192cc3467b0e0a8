// A table's pass: its rows streamed once through Aggregate, the Rollup filled from the distinct keys, and each
// statement answered from it.
#include "report/plan/held.h"

#include <set>

#include "report/plan/aggregate.h"
#include "report/plan/rollup.h"
#include "report/plan/scan.h"

bool AnswerFromHeldRows(Database* database, const std::string& table, const std::vector<std::size_t>& ids,
                        StatementSet& statements, const CompaniesByKey& companies, std::size_t heldRows,
                        QueryLog& log) {
  Rollup rollup;
  std::set<std::uint32_t> added;
  for (std::size_t id : ids) {
    if (added.insert(statements[id].shape).second) rollup.Add(*statements.KnownOf(id));
  }
  const std::string sql = rollup.Scan(table);
  Aggregate aggregate(rollup.groupCount(), rollup.sumCount(), heldRows);
  bool blob = false;
  std::string error;
  if (!ScanTable(database, sql, [&aggregate](const Row& row) { return aggregate.Add(row); }, &blob, &error)) {
    // Stopped by the aggregate (too many keys, a value that is no decimal): the database sums the table.
    if (!error.empty() && database->lastFailure() == QueryFailure::kInterrupted) {
      statements.AnswerAll(ids, {false, 0, error});
    }
    return false;
  }
  // A blob compares otherwise than its bytes, and sums otherwise than their text.
  if (blob || !rollup.Load(aggregate.Result(), heldRows)) return false;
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
