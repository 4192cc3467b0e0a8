// A table's pass: its slices streamed through their aggregates, merged, the Rollup filled from the distinct
// keys, and each statement answered from it.
#include "report/plan/held.h"

#include <set>
#include <utility>

HeldPass::HeldPass(std::string table, std::vector<std::size_t> ids, const StatementSet& statements,
                   std::size_t heldRows, std::size_t slices)
    : table_(std::move(table)), ids_(std::move(ids)), heldRows_(heldRows), slices_(slices) {
  std::set<std::uint32_t> added;
  for (std::size_t id : ids_) {
    if (added.insert(statements[id].shape).second) rollup_.Add(*statements.KnownOf(id));
  }
}

void HeldPass::Read(Database* database, std::size_t slice, const std::string& condition) {
  Slice& s = slices_[slice];
  s.aggregate.emplace(rollup_.groupCount(), rollup_.sumCount(), heldRows_);
  const std::string sql = rollup_.Scan(table_) + (condition.empty() ? "" : " where " + condition);
  Aggregate& aggregate = *s.aggregate;
  std::string error;
  // Stopped by the aggregate (too many keys, a value that is no decimal) with *error empty: the database sums.
  s.read = database->ScanFormula(sql, [&aggregate](const Row& row) { return aggregate.Add(row); }, &s.blob, &error);
  if (!s.read && !error.empty() && database->lastFailure() == QueryFailure::kInterrupted) s.interrupted = error;
}

bool HeldPass::Answer(StatementSet& statements, const CompaniesByKey& companies, QueryLog& log) {
  for (Slice& s : slices_) {
    if (s.interrupted) statements.AnswerAll(ids_, {false, 0, *s.interrupted});
    // A blob compares otherwise than its bytes, and sums otherwise than their text.
    if (!s.read || s.blob) return false;
  }
  Aggregate& all = *slices_[0].aggregate;
  for (std::size_t i = 1; i < slices_.size(); ++i) {
    if (!all.Merge(*slices_[i].aggregate)) return false;
    slices_[i].aggregate.reset();
  }
  if (!rollup_.Load(all.Result(), heldRows_)) return false;
  slices_[0].aggregate.reset();
  // The pass as one scan of the table, however many slices read it.
  const std::uint32_t query = log.Record(rollup_.Scan(table_));
  std::vector<std::string_view> literals;
  for (std::size_t id : ids_) {
    Statement& s = statements[id];
    const KnownShape& shape = *statements.KnownOf(id);
    statements.LiteralsOf(id, &literals);
    const Companies* joined = shape.unitJoin ? &companies.find(UnitKey(shape, literals))->second : nullptr;
    // A sum past the range of exact sums is left to the statement's own, in the database.
    const std::optional<double> sum = rollup_.Sum(s.shape, shape, literals, joined);
    if (!sum) continue;
    s.outcome = {true, *sum, ""};
    s.answered = true;
    s.fused = query;
  }
  return true;
}
