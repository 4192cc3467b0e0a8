// The report planner's queries. A fused query answers the statements of several shapes on one table:
//
//   select * from (with P as materialized (select YEB.MATNR as g0, ..., sum(YEB.SALK3) as s0 from MMYE200403 YEB group by ...),
//        L0(k, v0, v1) as (values (0, cast(? as text), cast(? as text)), (1, ...)), L1(...) as (...)
//   select 0, L0.k, sum(P.s0) from L0 join P on P.g0 >= L0.v0 and P.g0 <= L0.v1 and P.g1 = ? group by L0.k
//   union all select 1, ...) F
//
// P is one pass over the table; each branch is one shape, its literals that differ between its statements in
// L (one row a statement), those all its statements share bound once. The sum of a statement's rows is the sum
// of the pre-aggregate's sums over the same conditions, since every column a condition reads is a column P is
// grouped by; a statement without rows is absent from the answer and is 0, as its own statement would be.
#include "cli/plan.h"

#include <cstdlib>
#include <functional>
#include <utility>

#include "cli/interrupt.h"

namespace {

// A fused query's parameters stay well inside SQLite's limit (32766) and PostgreSQL's (65535), and its
// branches inside SQLite's limit of terms in a compound select (500).
constexpr std::size_t kMaxParameters = 30000;
constexpr std::size_t kMaxBranches = 400;

std::uint64_t Fnv(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

const char* OperatorOf(ShapeCondition::Op op) {
  switch (op) {
    case ShapeCondition::Op::kEqual: return " = ";
    case ShapeCondition::Op::kAtLeast: return " >= ";
    case ShapeCondition::Op::kAtMost: return " <= ";
    case ShapeCondition::Op::kLike: return " LIKE ";
    case ShapeCondition::Op::kNotNull: return " IS NOT NULL";
  }
  return " = ";
}

double NumberOf(const std::optional<std::string>& text) {
  return text.has_value() ? std::strtod(text->c_str(), nullptr) : 0;
}

// The column a name has in the pre-aggregate: its place in `names`, added when new.
std::size_t PlaceOf(std::vector<std::string>& names, const std::string& name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  names.push_back(name);
  return names.size() - 1;
}

}  // namespace

double SumOfFirstColumn(const QueryResult& result) {
  double sum = 0;
  for (const Row& row : result.rows) {
    if (!row.empty()) sum += NumberOf(row[0]);
  }
  return sum;
}

std::size_t ReportPlan::Add(Database* database, std::string_view statement) {
  const Key key{database, statement.size(), Fnv(statement), std::hash<std::string_view>{}(statement)};
  if (auto it = byKey_.find(key); it != byKey_.end()) return it->second;
  Statement s;
  s.database = database;
  if (auto split = SplitLiterals(statement)) {
    auto it = shapeIds_.find(split->shape);
    if (it == shapeIds_.end()) {
      ShapeEntry entry;
      entry.literalCount = split->literals.size();
      entry.known = ParseShape(split->shape, entry.literalCount);
      entry.text = split->shape;
      shapes_.push_back(std::move(entry));
      it = shapeIds_.emplace(std::move(split->shape), static_cast<std::uint32_t>(shapes_.size() - 1)).first;
    }
    s.shape = it->second;
    for (const std::string& literal : split->literals) {
      s.literals += literal;
      s.literals += '\0';
    }
  } else {
    s.literals = std::string(statement);
  }
  statements_.push_back(std::move(s));
  byKey_.emplace(key, statements_.size() - 1);
  return statements_.size() - 1;
}

std::vector<std::string> ReportPlan::LiteralsOf(const Statement& s) const {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < s.literals.size()) {
    const std::size_t end = s.literals.find('\0', from);
    out.emplace_back(s.literals.substr(from, end - from));
    from = end + 1;
  }
  return out;
}

std::string ReportPlan::PlanOf(std::size_t id) const {
  const Statement& s = statements_[id];
  if (s.fused != kNone) return "fused query " + std::to_string(s.fused + 1) + ", shape " + std::to_string(s.shape + 1);
  if (s.shape != kNone && shapes_[s.shape].known) return "direct, shape " + std::to_string(s.shape + 1);
  return "direct";
}

void ReportPlan::Run() {
  // Account sets in the order the report first reaches them.
  std::vector<Database*> order;
  std::map<Database*, std::vector<std::size_t>> byDatabase;
  for (std::size_t id = 0; id < statements_.size(); ++id) {
    auto [it, added] = byDatabase.try_emplace(statements_[id].database);
    if (added) order.push_back(statements_[id].database);
    it->second.push_back(id);
  }
  for (Database* database : order) {
    const std::vector<std::size_t>& ids = byDatabase[database];
    std::string ignored;  // without a snapshot each statement still sees a consistent database of its own
    (void)database->BeginSnapshot(&ignored);
    if (kind_ == PlanKind::kFused) RunFused(database, ids);
    for (std::size_t id : ids) {
      if (!statements_[id].answered) RunDirect(id);
    }
    database->EndSnapshot();
  }
}

void ReportPlan::RunFused(Database* database, const std::vector<std::size_t>& ids) {
  // The known shapes' statements by table, each table's in the order of its shapes.
  std::map<std::string, std::vector<std::size_t>> byTable;
  for (std::size_t id : ids) {
    const Statement& s = statements_[id];
    if (s.shape == kNone || !shapes_[s.shape].known) continue;
    byTable[shapes_[s.shape].known->table].push_back(id);
  }
  for (auto& [table, tableIds] : byTable) {
    std::stable_sort(tableIds.begin(), tableIds.end(),
                     [&](std::size_t a, std::size_t b) { return statements_[a].shape < statements_[b].shape; });
    std::vector<std::size_t> chunk;
    std::size_t parameters = 0, branches = 0;
    for (std::size_t id : tableIds) {
      const std::size_t count = shapes_[statements_[id].shape].literalCount;
      const bool newShape = chunk.empty() || statements_[chunk.back()].shape != statements_[id].shape;
      if (!chunk.empty() && (parameters + count > kMaxParameters || (newShape && branches == kMaxBranches))) {
        if (!RunFusedChunk(database, table, chunk) && Interrupted()) return;
        chunk.clear();
        parameters = branches = 0;
      }
      if (chunk.empty() || statements_[chunk.back()].shape != statements_[id].shape) ++branches;
      chunk.push_back(id);
      parameters += count;
    }
    if (!chunk.empty() && !RunFusedChunk(database, table, chunk) && Interrupted()) return;
  }
}

bool ReportPlan::RunFusedChunk(Database* database, const std::string& table, const std::vector<std::size_t>& ids) {
  // The chunk's shapes, each with its statements in order (`ids` is sorted by shape).
  struct Branch {
    std::uint32_t shape;
    std::vector<std::size_t> ids;
  };
  std::vector<Branch> branches;
  for (std::size_t id : ids) {
    if (branches.empty() || branches.back().shape != statements_[id].shape) branches.push_back({statements_[id].shape, {}});
    branches.back().ids.push_back(id);
  }
  std::vector<std::string> groups, sums;
  for (const Branch& b : branches) {
    const KnownShape& shape = *shapes_[b.shape].known;
    for (const ShapeCondition& c : shape.conditions) PlaceOf(groups, c.column);
    if (shape.unitJoin) PlaceOf(groups, "YEB.BUKRS");
    PlaceOf(sums, shape.sumColumn);
  }
  // Inside a select of its own: a statement on an account set begins with "select".
  std::string sql = "select * from (with P as materialized (select ";
  for (std::size_t g = 0; g < groups.size(); ++g) sql += groups[g] + " as g" + std::to_string(g) + ", ";
  for (std::size_t s = 0; s < sums.size(); ++s) {
    sql += (s ? ", sum(" : "sum(") + sums[s] + ") as s" + std::to_string(s);
  }
  sql += " from " + table + " YEB group by ";
  for (std::size_t g = 0; g < groups.size(); ++g) sql += (g ? ", " : "") + groups[g];
  sql += ")";

  std::vector<std::string> params, branchParams;
  std::string selects;
  for (std::size_t b = 0; b < branches.size(); ++b) {
    const KnownShape& shape = *shapes_[branches[b].shape].known;
    const std::size_t count = shapes_[branches[b].shape].literalCount;
    std::vector<std::vector<std::string>> rows;
    rows.reserve(branches[b].ids.size());
    for (std::size_t id : branches[b].ids) rows.push_back(LiteralsOf(statements_[id]));
    // A literal that differs between the shape's statements is a column of L; the others are bound once.
    std::vector<std::size_t> column(count, SIZE_MAX);
    std::size_t varying = 0;
    for (std::size_t j = 0; j < count; ++j) {
      for (const auto& row : rows) {
        if (row[j] != rows.front()[j]) {
          column[j] = varying++;
          break;
        }
      }
    }
    // Appended apart: GCC 12 warns falsely (-Wrestrict) on a literal put before a number's text.
    std::string l = "L";
    l += std::to_string(b);
    sql += ", " + l + "(k";
    for (std::size_t v = 0; v < varying; ++v) sql += ", v" + std::to_string(v);
    sql += ") as (values ";
    for (std::size_t r = 0; r < rows.size(); ++r) {
      sql += (r ? ", (" : "(") + std::to_string(r);
      for (std::size_t j = 0; j < count; ++j) {
        if (column[j] == SIZE_MAX) continue;
        sql += ", ?";
        params.push_back(rows[r][j]);
      }
      sql += ")";
    }
    sql += ")";
    const auto ref = [&](std::size_t literal) {
      if (column[literal] != SIZE_MAX) return l + ".v" + std::to_string(column[literal]);
      branchParams.push_back(rows.front()[literal]);
      return std::string("?");
    };
    selects += b ? " union all select " : " select ";
    selects += std::to_string(b) + ", " + l + ".k, " + (shape.negated ? "-sum(P.s" : "sum(P.s") +
               std::to_string(PlaceOf(sums, shape.sumColumn)) + ") from " + l + " join P on ";
    for (std::size_t c = 0; c < shape.conditions.size(); ++c) {
      const ShapeCondition& cond = shape.conditions[c];
      selects += (c ? " and P.g" : "P.g") + std::to_string(PlaceOf(groups, cond.column)) + OperatorOf(cond.op) +
                 ref(cond.literal);
    }
    if (shape.unitJoin) {
      selects += " join HZDWZD DWZD on P.g" + std::to_string(PlaceOf(groups, "YEB.BUKRS")) + " = DWZD.DWZD_SAPCODE";
      for (const ShapeCondition& cond : shape.unitConditions) {
        selects += " and " + cond.column + OperatorOf(cond.op);
        if (cond.op != ShapeCondition::Op::kNotNull) selects += ref(cond.literal);
      }
    }
    selects += " group by " + l + ".k";
  }
  sql += selects + ") F";
  params.insert(params.end(), branchParams.begin(), branchParams.end());

  QueryResult result;
  std::string error;
  if (!database->QueryFormula(sql, params, &result, &error)) {
    if (error == kInterruptedMessage) {
      for (std::size_t id : ids) {
        statements_[id].outcome = {false, 0, error};
        statements_[id].answered = true;
      }
    }
    return false;  // the statements run directly, each with its own answer
  }
  const auto query = static_cast<std::uint32_t>(fusedCount_++);
  if (keepTexts_) fusedTexts_.push_back(sql);
  for (std::size_t id : ids) {
    statements_[id].outcome = {true, 0, ""};
    statements_[id].answered = true;
    statements_[id].fused = query;
  }
  for (const Row& row : result.rows) {
    if (row.size() < 3 || !row[0] || !row[1]) continue;
    const std::size_t b = std::strtoul(row[0]->c_str(), nullptr, 10), k = std::strtoul(row[1]->c_str(), nullptr, 10);
    if (b < branches.size() && k < branches[b].ids.size()) {
      statements_[branches[b].ids[k]].outcome.value = NumberOf(row[2]);
    }
  }
  return true;
}

void ReportPlan::RunDirect(std::size_t id) {
  Statement& s = statements_[id];
  s.answered = true;
  if (Interrupted()) {
    s.outcome = {false, 0, kInterruptedMessage};
    return;
  }
  QueryResult rows;
  std::string error;
  bool ok = false;
  if (s.shape == kNone) {
    ok = s.database->QueryFormula(s.literals, &rows, &error);
  } else {
    const ShapeEntry& shape = shapes_[s.shape];
    const std::vector<std::string> literals = LiteralsOf(s);
    if (shape.known) ok = s.database->QueryFormula(shape.text, literals, &rows, &error);
    // A statement that fails runs again as the library wrote it, so that its message is the one for its text.
    if (!ok && error != kInterruptedMessage && error != kTimeoutMessage) {
      ok = s.database->QueryFormula(JoinLiterals(shape.text, literals), &rows, &error);
    }
  }
  s.outcome = ok ? Outcome{true, SumOfFirstColumn(rows), ""} : Outcome{false, 0, error};
}
