// Writing and reading the fused queries of fused.h: the pre-aggregate P, each branch's table of literals L and
// its select, then the answer's rows back to their statements.
#include "report/plan/fused.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "report/plan/plan.h"

namespace {

// A name in a fused query: a letter and a number ("g3"). Appended apart: GCC 12 warns falsely (-Wrestrict) on a
// literal put before a number's text.
std::string Name(const char* letter, std::size_t number) {
  std::string name = letter;
  name += std::to_string(number);
  return name;
}

// One shape of a chunk with its statements in order.
struct Branch {
  std::uint32_t shape;
  std::vector<std::size_t> ids;
};

// A query being written: its text and its parameters, those of the "with" part first.
struct Query {
  std::string sql;
  std::vector<std::string> params, branchParams;
  std::string selects;
  std::vector<std::string> groups, sums;  // P's columns
};

// P: the table's rows summed by every column a branch's conditions read.
void WritePreAggregate(const std::string& table, Query& q) {
  q.sql = "select * from (with P as materialized (select ";
  for (std::size_t g = 0; g < q.groups.size(); ++g) q.sql += q.groups[g] + Name(" as g", g) + ", ";
  for (std::size_t s = 0; s < q.sums.size(); ++s) q.sql += (s ? ", sum(" : "sum(") + q.sums[s] + Name(") as s", s);
  q.sql += " from " + table + " YEB group by ";
  for (std::size_t g = 0; g < q.groups.size(); ++g) q.sql += (g ? ", " : "") + q.groups[g];
  q.sql += ")";
}

// Branch `b`: its table L of the literals that differ between its statements, and its select.
void WriteBranch(const StatementSet& statements, const Branch& branch, std::size_t b, Query& q) {
  const KnownShape& shape = *statements.shape(branch.shape).known;
  const std::size_t count = statements.shape(branch.shape).literalCount;
  std::vector<std::vector<std::string_view>> rows;
  rows.reserve(branch.ids.size());
  for (std::size_t id : branch.ids) rows.push_back(statements.LiteralsOf(id));
  // A literal that differs between the shape's statements is a column of L; the others are bound once.
  std::vector<std::size_t> column(count, SIZE_MAX);
  std::size_t varying = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const bool differs = std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row[j] != rows[0][j]; });
    if (differs) column[j] = varying++;
  }
  const std::string l = Name("L", b);
  q.sql += ", " + l + "(k";
  for (std::size_t v = 0; v < varying; ++v) q.sql += Name(", v", v);
  q.sql += ") as (values ";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    q.sql += (r ? ", (" : "(") + std::to_string(r);
    for (std::size_t j = 0; j < count; ++j) {
      if (column[j] == SIZE_MAX) continue;
      q.sql += ", ?";
      q.params.emplace_back(rows[r][j]);
    }
    q.sql += ")";
  }
  q.sql += ")";
  // A literal as the branch reads it: its column of L, or a parameter bound once.
  const auto value = [&](std::size_t literal) {
    if (column[literal] != SIZE_MAX) return l + Name(".v", column[literal]);
    q.branchParams.emplace_back(rows.front()[literal]);
    return std::string("?");
  };
  std::string& s = q.selects;
  s += s.empty() ? " select " : " union all select ";
  s += std::to_string(b) + ", " + l + ".k, " + (shape.negated ? "-sum(P.s" : "sum(P.s") +
       std::to_string(PlaceOf(q.sums, shape.sumColumn)) + ") from " + l + " join P on ";
  for (std::size_t c = 0; c < shape.conditions.size(); ++c) {
    const ShapeCondition& cond = shape.conditions[c];
    s += (c ? " and P.g" : "P.g") + std::to_string(PlaceOf(q.groups, cond.column)) + SqlOf(cond.op) +
         value(cond.literal);
  }
  if (shape.unitJoin) {
    s += " join HZDWZD DWZD on P.g" + std::to_string(PlaceOf(q.groups, "YEB.BUKRS")) + " = DWZD.DWZD_SAPCODE";
    for (const ShapeCondition& cond : shape.unitConditions) {
      s += " and " + cond.column + SqlOf(cond.op);
      if (cond.op != ShapeCondition::Op::kNotNull) s += value(cond.literal);
    }
  }
  s += " group by " + l + ".k";
}

// One chunk (`ids` sorted by shape) in one query. False when it failed; its statements are then unanswered,
// but interrupted.
bool RunChunk(Database* database, const std::string& table, const std::vector<std::size_t>& ids,
              StatementSet& statements, QueryLog& log) {
  std::vector<Branch> branches;
  for (std::size_t id : ids) {
    if (branches.empty() || branches.back().shape != statements[id].shape) branches.push_back({statements[id].shape, {}});
    branches.back().ids.push_back(id);
  }
  Query q;
  for (const Branch& b : branches) {
    const KnownShape& shape = *statements.shape(b.shape).known;
    for (const ShapeCondition& c : shape.conditions) PlaceOf(q.groups, c.column);
    if (shape.unitJoin) PlaceOf(q.groups, "YEB.BUKRS");
    PlaceOf(q.sums, shape.sumColumn);
  }
  WritePreAggregate(table, q);
  for (std::size_t b = 0; b < branches.size(); ++b) WriteBranch(statements, branches[b], b, q);
  q.sql += q.selects + ") F";
  q.params.insert(q.params.end(), q.branchParams.begin(), q.branchParams.end());

  QueryResult result;
  std::string error;
  if (!database->QueryFormula(q.sql, q.params, &result, &error)) {
    if (database->lastFailure() == QueryFailure::kInterrupted) statements.AnswerAll(ids, {false, 0, error});
    return false;  // the statements run directly, each with its own answer
  }
  const std::uint32_t query = log.Record(q.sql);
  statements.AnswerAll(ids, {true, 0, ""});
  for (std::size_t id : ids) statements[id].fused = query;
  for (const Row& row : result.rows) {
    if (row.size() < 3 || !row[0] || !row[1]) continue;
    const std::size_t b = std::strtoul(row[0]->c_str(), nullptr, 10), k = std::strtoul(row[1]->c_str(), nullptr, 10);
    if (b < branches.size() && k < branches[b].ids.size()) statements[branches[b].ids[k]].outcome.value = NumberOf(row[2]);
  }
  return true;
}

}  // namespace

bool RunFusedQueries(Database* database, const std::string& table, std::vector<std::size_t> ids,
                     StatementSet& statements, QueryLog& log, const StopFlag* stop) {
  std::stable_sort(ids.begin(), ids.end(), [&](std::size_t a, std::size_t b) { return statements[a].shape < statements[b].shape; });
  const auto interrupted = [&](const std::vector<std::size_t>& chunk) {
    return !RunChunk(database, table, chunk, statements, log) && stop != nullptr && stop->load();
  };
  std::vector<std::size_t> chunk;
  std::size_t parameters = 0, branches = 0;
  for (std::size_t id : ids) {
    const std::size_t count = statements.shape(statements[id].shape).literalCount;
    const bool newShape = chunk.empty() || statements[chunk.back()].shape != statements[id].shape;
    if (!chunk.empty() && (parameters + count > kMaxParameters || (newShape && branches == kMaxBranches))) {
      if (interrupted(chunk)) return false;
      chunk.clear();
      parameters = branches = 0;
    }
    if (chunk.empty() || statements[chunk.back()].shape != statements[id].shape) ++branches;
    chunk.push_back(id);
    parameters += count;
  }
  return chunk.empty() || !interrupted(chunk);
}
