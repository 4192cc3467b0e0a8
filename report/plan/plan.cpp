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
#include "report/plan/plan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <utility>


namespace {

// A fused query's parameters stay well inside SQLite's limit (32766) and PostgreSQL's (65535), and its
// branches inside SQLite's limit of terms in a compound select (500): a swept branch puts two into its sweep's.
// Chunks of 8,000 literals also keep the prepared query of a 100,000-cell report small.
constexpr std::size_t kMaxParameters = 8000;
constexpr std::size_t kMaxBranches = 200;

// A hash of a text eight bytes at a time.
std::uint64_t WordHash(std::string_view text) {
  std::uint64_t h = 0x243F6A8885A308D3ull ^ text.size();
  const auto mix = [&h](std::uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    mix(w);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, text.data() + i, text.size() - i);
  mix(tail);
  return h;
}

const char* OperatorOf(ShapeCondition::Op op) {
  switch (op) {
    case ShapeCondition::Op::kEqual: return " = ";
    case ShapeCondition::Op::kAtLeast: return " >= ";
    case ShapeCondition::Op::kAtMost: return " <= ";
    case ShapeCondition::Op::kNotEqual: return " <> ";
    case ShapeCondition::Op::kLike: return " LIKE ";
    case ShapeCondition::Op::kNotNull: return " IS NOT NULL";
  }
  return " = ";
}

double NumberOf(const std::optional<std::string>& text) {
  return text.has_value() ? std::strtod(text->c_str(), nullptr) : 0;
}

// A name in a fused query: a letter and a number ("g3"). Appended apart: GCC 12 warns falsely (-Wrestrict) on a
// literal put before a number's text.
std::string Name(const char* letter, std::size_t number) {
  std::string name = letter;
  name += std::to_string(number);
  return name;
}

// A branch answered by a sweep instead of a join: the pre-aggregate's rows and each statement's two ends of its
// range on one column (the sweep column, the material) sorted together within each partition, a running sum
// over them, and a statement's value the running sum at its high end less the one at its low end. One sort for
// all the shapes of a table that partition alike, instead of every statement against every row. The partitions
// are the shape's other columns: the literal compared with, each value of the column within a range of its own
// (the month up to the period), the companies of the units the dictionary gives. The sweep orders values
// itself, so every column it orders or partitions by must be plain text (Database::IsPlainTextColumn).
struct Sweep {
  const ShapeCondition* low = nullptr;   // the sweep column's ">="
  const ShapeCondition* high = nullptr;  // and "<="
  std::string column;
  enum class Kind { kValue, kEachValue, kUnit };
  struct Part {
    std::string column;
    Kind kind;
    std::vector<const ShapeCondition*> conditions;
  };
  std::vector<Part> parts;  // in the order the shape's conditions name their columns
};

// The sweep of `shape`, or nullopt when it has none (no range, or a column of another kind); `plain` tells
// whether a column of the table ("YEB.BLDAT") is plain text.
std::optional<Sweep> SweepOf(const KnownShape& shape, const std::function<bool(const std::string&)>& plain) {
  std::vector<std::string> columns;
  for (const ShapeCondition& c : shape.conditions) PlaceOf(columns, c.column);
  const auto on = [&shape](const std::string& column) {
    std::vector<const ShapeCondition*> out;
    for (const ShapeCondition& c : shape.conditions) {
      if (c.column == column) out.push_back(&c);
    }
    return out;
  };
  const auto isRange = [](const std::vector<const ShapeCondition*>& conditions) {
    return conditions.size() == 2 && conditions[0]->op == ShapeCondition::Op::kAtLeast &&
           conditions[1]->op == ShapeCondition::Op::kAtMost;
  };
  Sweep sweep;
  // The material when it is a range, else the first column that is.
  if (isRange(on("YEB.MATNR"))) sweep.column = "YEB.MATNR";
  for (const std::string& column : columns) {
    if (sweep.column.empty() && isRange(on(column))) sweep.column = column;
  }
  if (sweep.column.empty() || !plain(on(sweep.column)[0]->reads)) return std::nullopt;
  sweep.low = on(sweep.column)[0];
  sweep.high = on(sweep.column)[1];
  for (const std::string& column : columns) {
    if (column == sweep.column) continue;
    const auto conditions = on(column);
    bool equal = true, bounds = true;
    for (const ShapeCondition* c : conditions) {
      equal = equal && c->op == ShapeCondition::Op::kEqual;
      bounds = bounds && (c->op == ShapeCondition::Op::kAtLeast || c->op == ShapeCondition::Op::kAtMost);
    }
    if (equal && conditions.size() == 1) {
      sweep.parts.push_back({column, Sweep::Kind::kValue, conditions});
    } else if (bounds) {
      sweep.parts.push_back({column, Sweep::Kind::kEachValue, conditions});
    } else {
      return std::nullopt;
    }
    if (!plain(conditions[0]->reads)) return std::nullopt;
  }
  if (shape.unitJoin) {
    if (std::find(columns.begin(), columns.end(), "YEB.BUKRS") != columns.end()) return std::nullopt;
    if (!plain("YEB.BUKRS") || !plain("DWZD.DWZD_SAPCODE")) return std::nullopt;
    std::vector<const ShapeCondition*> conditions;
    for (const ShapeCondition& c : shape.unitConditions) conditions.push_back(&c);
    sweep.parts.push_back({"YEB.BUKRS", Sweep::Kind::kUnit, conditions});
  }
  return sweep;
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
  const Key key{database, statement.size(), WordHash(statement), std::hash<std::string_view>{}(statement)};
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

std::vector<std::string_view> ReportPlan::LiteralsOf(const Statement& s) const {
  std::vector<std::string_view> out;
  LiteralsOf(s, &out);
  return out;
}

void ReportPlan::LiteralsOf(const Statement& s, std::vector<std::string_view>* out) const {
  out->clear();
  const std::string_view all = s.literals;
  std::size_t from = 0;
  while (from < all.size()) {
    const std::size_t end = all.find('\0', from);
    out->push_back(all.substr(from, end - from));
    from = end + 1;
  }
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
    // Shape by shape, so that each shape's prepared statement serves all of its statements in a row.
    std::vector<std::size_t> direct;
    for (std::size_t id : ids) {
      if (!statements_[id].answered) direct.push_back(id);
    }
    std::stable_sort(direct.begin(), direct.end(),
                     [&](std::size_t a, std::size_t b) { return statements_[a].shape < statements_[b].shape; });
    for (std::size_t id : direct) RunDirect(id);
    database->EndSnapshot();
  }
}

void ReportPlan::RunFused(Database* database, const std::vector<std::size_t>& ids) {
  // The known shapes' statements by table, each table's in the order of its shapes.
  std::map<std::string, std::vector<std::size_t>> byTable;
  std::vector<std::size_t> known;
  for (std::size_t id : ids) {
    const Statement& s = statements_[id];
    if (s.shape == kNone || !shapes_[s.shape].known) continue;
    byTable[shapes_[s.shape].known->table].push_back(id);
    known.push_back(id);
  }
  const auto byShape = [&](std::size_t a, std::size_t b) { return statements_[a].shape < statements_[b].shape; };
  companies_.clear();
  FindCompanies(database, known);
  for (auto& [table, tableIds] : byTable) {
    std::vector<std::size_t> rolled, queried;
    std::vector<std::string_view> literals;
    for (std::size_t id : tableIds) (Rollable(database, id, literals) ? rolled : queried).push_back(id);
    if (!rolled.empty() && !RunRollup(database, table, rolled)) {
      if (StopSet()) return;
      queried.insert(queried.end(), rolled.begin(), rolled.end());
    }
    std::stable_sort(queried.begin(), queried.end(), byShape);
    std::vector<std::size_t> chunk;
    std::size_t parameters = 0, branches = 0;
    for (std::size_t id : queried) {
      const std::size_t count = shapes_[statements_[id].shape].literalCount;
      const bool newShape = chunk.empty() || statements_[chunk.back()].shape != statements_[id].shape;
      if (!chunk.empty() && (parameters + count > kMaxParameters || (newShape && branches == kMaxBranches))) {
        if (!RunFusedChunk(database, table, chunk) && StopSet()) return;
        chunk.clear();
        parameters = branches = 0;
      }
      if (chunk.empty() || statements_[chunk.back()].shape != statements_[id].shape) ++branches;
      chunk.push_back(id);
      parameters += count;
    }
    if (!chunk.empty() && !RunFusedChunk(database, table, chunk) && StopSet()) return;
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
  std::set<std::string> distinct;  // the tables of a column's values, made once for every branch
  // The swept branches by sweep column and partition columns: one sort each.
  struct SweepMember {
    std::size_t branch, sum;
    bool negated;
  };
  std::map<std::pair<std::size_t, std::vector<std::size_t>>, std::vector<SweepMember>> sweepGroups;
  for (std::size_t b = 0; b < branches.size(); ++b) {
    const KnownShape& shape = *shapes_[branches[b].shape].known;
    const std::size_t count = shapes_[branches[b].shape].literalCount;
    std::vector<std::vector<std::string_view>> rows;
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
    const std::string l = Name("L", b);
    sql += ", " + l + "(k";
    for (std::size_t v = 0; v < varying; ++v) sql += ", v" + std::to_string(v);
    sql += ") as (values ";
    for (std::size_t r = 0; r < rows.size(); ++r) {
      sql += (r ? ", (" : "(") + std::to_string(r);
      for (std::size_t j = 0; j < count; ++j) {
        if (column[j] == SIZE_MAX) continue;
        sql += ", ?";
        params.emplace_back(rows[r][j]);
      }
      sql += ")";
    }
    sql += ")";
    // A literal as the query reads it: its column of L, or a parameter bound once and kept in `into` (`typed`
    // where nothing beside it tells PostgreSQL its type).
    const auto value = [&](std::size_t literal, bool typed, std::vector<std::string>& into) {
      if (column[literal] != SIZE_MAX) return l + ".v" + std::to_string(column[literal]);
      into.emplace_back(rows.front()[literal]);
      return std::string(typed ? "cast(? as text)" : "?");
    };
    const auto plain = [&](const std::string& read) { return PlainText(database, table, read); };
    if (const auto sweep = SweepOf(shape, plain)) {
      // X: each statement's two ends in each of its partitions; its select list stands before its joins.
      std::vector<std::string> listParams, joinParams;
      // One value() a statement: the order of its parameters is the order of the calls.
      std::string list = "select " + l + ".k, " + value(sweep->low->literal, true, listParams);
      list += ", " + value(sweep->high->literal, true, listParams);
      std::string from = " from " + l;
      std::vector<std::size_t> partition;  // pre-aggregate columns
      std::string es;
      for (std::size_t i = 0; i < sweep->parts.size(); ++i) {
        const Sweep::Part& part = sweep->parts[i];
        const std::size_t g = PlaceOf(groups, part.column);
        partition.push_back(g);
        es += Name(", e", i);
        if (part.kind == Sweep::Kind::kValue) {
          list += ", " + value(part.conditions[0]->literal, true, listParams);
        } else if (part.kind == Sweep::Kind::kEachValue) {
          const std::string d = Name("D", g);
          if (distinct.insert(d).second) {
            sql += ", " + d + " as materialized (select distinct " + Name("g", g) + " as d from P where " +
                   Name("g", g) + " is not null)";
          }
          list += ", " + d + ".d";
          from += " join " + d + " on ";
          for (std::size_t c = 0; c < part.conditions.size(); ++c) {
            from += (c ? " and " : "") + d + ".d" + OperatorOf(part.conditions[c]->op) +
                    value(part.conditions[c]->literal, false, joinParams);
          }
        } else {
          list += ", DWZD.DWZD_SAPCODE";
          from += " join HZDWZD DWZD on DWZD.DWZD_SAPCODE IS NOT NULL";
          for (const ShapeCondition* c : part.conditions) {
            from += " and " + c->column + OperatorOf(c->op);
            if (c->op != ShapeCondition::Op::kNotNull) from += value(c->literal, false, joinParams);
          }
        }
      }
      sql += ", " + Name("X", b) + "(k, lo, hi" + es + ") as (" + list + from + ")";
      params.insert(params.end(), listParams.begin(), listParams.end());
      params.insert(params.end(), joinParams.begin(), joinParams.end());
      sweepGroups[{PlaceOf(groups, sweep->column), partition}].push_back(
          {b, PlaceOf(sums, shape.sumColumn), shape.negated});
      continue;
    }
    selects += selects.empty() ? " select " : " union all select ";
    selects += std::to_string(b) + ", " + l + ".k, " + (shape.negated ? "-sum(P.s" : "sum(P.s") +
               std::to_string(PlaceOf(sums, shape.sumColumn)) + ") from " + l + " join P on ";
    for (std::size_t c = 0; c < shape.conditions.size(); ++c) {
      const ShapeCondition& cond = shape.conditions[c];
      selects += (c ? " and P.g" : "P.g") + std::to_string(PlaceOf(groups, cond.column)) + OperatorOf(cond.op) +
                 value(cond.literal, false, branchParams);
    }
    if (shape.unitJoin) {
      selects += " join HZDWZD DWZD on P.g" + std::to_string(PlaceOf(groups, "YEB.BUKRS")) + " = DWZD.DWZD_SAPCODE";
      for (const ShapeCondition& cond : shape.unitConditions) {
        selects += " and " + cond.column + OperatorOf(cond.op);
        if (cond.op != ShapeCondition::Op::kNotNull) selects += value(cond.literal, false, branchParams);
      }
    }
    selects += " group by " + l + ".k";
  }
  std::size_t w = 0;
  for (const auto& [key, members] : sweepGroups) {
    const auto& [sweep, partition] = key;
    std::string es, ps, all, sumsOver, nulls;
    for (std::size_t i = 0; i < partition.size(); ++i) {
      es += Name(", e", i);
      ps += Name(", g", partition[i]) + Name(" as e", i);
    }
    for (std::size_t j = 0; j < sums.size(); ++j) {
      all += Name(", s", j);
      sumsOver += Name(", sum(s", j) + Name(") over w as c", j);
      nulls += ", null";
    }
    // The pre-aggregate's rows, then each member's two ends; an end of a range that is empty is no end.
    std::string u = "select " + Name("g", sweep) + " as key, 0 as kind, null as b, null as k, null as col, "
                    "null as sgn" + ps + all + " from P where " + Name("g", sweep) + " is not null";
    for (const SweepMember& m : members) {
      const std::string x = Name("X", m.branch), tag = Name(", ", m.branch) + ", k, " + std::to_string(m.sum) +
                                                       (m.negated ? ", -1" : ", 1") + es + nulls;
      u += " union all select lo, -1" + tag + " from " + x + " where lo <= hi";
      u += " union all select hi, 1" + tag + " from " + x + " where lo <= hi";
    }
    std::string chosen = "case col";
    for (std::size_t j = 0; j < sums.size(); ++j) chosen += Name(" when ", j) + Name(" then c", j);
    chosen += " end";
    // Markers of a low end sort before the values equal to it, those of a high end after them.
    sql += ", " + Name("W", w) + " as (select b, k, kind, col, sgn" + sumsOver + " from (" + u + ") " + Name("U", w) +
           " window w as (" + (partition.empty() ? "" : "partition by " + es.substr(2) + " ") +
           "order by key, kind rows unbounded preceding))";
    selects += (selects.empty() ? " select " : " union all select ") +
               std::string("b, k, sum(sgn * kind * ") + chosen + ") from " + Name("W", w) +
               " where kind <> 0 group by b, k";
    ++w;
  }
  sql += selects + ") F";
  params.insert(params.end(), branchParams.begin(), branchParams.end());

  QueryResult result;
  std::string error;
  if (!database->QueryFormula(sql, params, &result, &error)) {
    if (database->lastFailure() == QueryFailure::kInterrupted) {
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

bool ReportPlan::ShapeRollable(Database* database, std::uint32_t id) {
  const auto key = std::make_pair(database, id);
  if (auto it = shapeRollable_.find(key); it != shapeRollable_.end()) return it->second;
  const KnownShape& shape = *shapes_[id].known;
  bool rollable = Rollup::Decides(shape);
  for (const ShapeCondition& c : shape.conditions) rollable = rollable && PlainText(database, shape.table, c.reads);
  // The join's link compares the company with the dictionary's, byte for byte once both are plain text.
  if (shape.unitJoin) {
    rollable = rollable && PlainText(database, shape.table, "YEB.BUKRS") &&
               PlainText(database, shape.table, "DWZD.DWZD_SAPCODE");
  }
  shapeRollable_.emplace(key, rollable);
  return rollable;
}

bool ReportPlan::Rollable(Database* database, std::size_t id, std::vector<std::string_view>& literals) {
  const Statement& s = statements_[id];
  if (!ShapeRollable(database, s.shape)) return false;
  const KnownShape& shape = *shapes_[s.shape].known;
  LiteralsOf(s, &literals);
  // Where the database turns texts into other bytes on the way, a range is decided the same byte for byte only
  // against a literal of ASCII characters: up to the first byte that differs, the value is that literal's.
  if (!database->ComparesTheBytesItReturns()) {
    for (const ShapeCondition& c : shape.conditions) {
      if (c.op == ShapeCondition::Op::kEqual || c.op == ShapeCondition::Op::kNotEqual) continue;
      for (unsigned char ch : literals[c.literal]) {
        if (ch >= 0x80) return false;
      }
    }
  }
  return !shape.unitJoin || companies_.count(UnitKey(shape, literals)) != 0;
}

std::string ReportPlan::UnitKey(const KnownShape& shape, const std::vector<std::string_view>& literals) const {
  std::string key;
  for (const ShapeCondition& c : shape.unitConditions) {
    key += c.column;
    key += OperatorOf(c.op);
    if (c.op != ShapeCondition::Op::kNotNull) key += literals[c.literal];
    key += '\0';
  }
  return key;
}

void ReportPlan::FindCompanies(Database* database, const std::vector<std::size_t>& ids) {
  // The distinct literals of each set of dictionary conditions: one query a set, each literal's row of L.
  struct Ask {
    const KnownShape* shape;
    std::vector<std::vector<std::string>> rows;  // the conditions' literals
    std::vector<std::string> keys;
  };
  std::map<std::string, Ask> asks;  // by the conditions without their literals
  std::set<std::string> seen;
  std::vector<std::string_view> literals;
  for (std::size_t id : ids) {
    const Statement& s = statements_[id];
    const KnownShape& shape = *shapes_[s.shape].known;
    if (!shape.unitJoin || !ShapeRollable(database, s.shape)) continue;
    LiteralsOf(s, &literals);
    std::string key = UnitKey(shape, literals);
    if (!seen.insert(key).second) continue;
    std::string conditions;
    std::vector<std::string> row;
    for (const ShapeCondition& c : shape.unitConditions) {
      conditions += c.column + OperatorOf(c.op) + '\0';
      if (c.op != ShapeCondition::Op::kNotNull) row.emplace_back(literals[c.literal]);
    }
    Ask& ask = asks.try_emplace(conditions, Ask{&shape, {}, {}}).first->second;
    ask.rows.push_back(std::move(row));
    ask.keys.push_back(std::move(key));
  }
  for (auto& [conditions, ask] : asks) {
    for (std::size_t from = 0; from < ask.rows.size();) {
      const std::size_t width = std::max<std::size_t>(ask.rows[from].size(), 1);
      const std::size_t to = std::min(ask.rows.size(), from + std::max<std::size_t>(kMaxParameters / width, 1));
      std::string sql = "select * from (with L(k";
      for (std::size_t v = 0; v < ask.rows[from].size(); ++v) sql += Name(", v", v);
      sql += ") as (values ";
      std::vector<std::string> params;
      for (std::size_t r = from; r < to; ++r) {
        sql += (r > from ? ", (" : "(") + std::to_string(r - from);
        for (const std::string& literal : ask.rows[r]) {
          sql += ", ?";
          params.push_back(literal);
        }
        sql += ")";
      }
      sql += ") select L.k, DWZD.DWZD_SAPCODE, sum(1) from L join HZDWZD DWZD on DWZD.DWZD_SAPCODE IS NOT NULL";
      std::size_t v = 0;
      for (const ShapeCondition& c : ask.shape->unitConditions) {
        sql += " and " + c.column + OperatorOf(c.op);
        if (c.op != ShapeCondition::Op::kNotNull) sql += Name("L.v", v++);
      }
      sql += " group by L.k, DWZD.DWZD_SAPCODE) F";
      QueryResult result;
      std::string error;
      // Without an answer its statements are not rolled up, and meet the database's answer in a fused query.
      if (!database->QueryFormula(sql, params, &result, &error)) {
        if (StopSet()) return;
        from = to;
        continue;
      }
      for (std::size_t r = from; r < to; ++r) companies_.try_emplace(ask.keys[r]);
      for (const Row& row : result.rows) {
        if (row.size() < 3 || !row[0] || !row[1]) continue;
        const std::size_t k = std::strtoul(row[0]->c_str(), nullptr, 10);
        if (from + k < to) companies_[ask.keys[from + k]][*row[1]] += static_cast<std::size_t>(NumberOf(row[2]));
      }
      from = to;
    }
  }
}

bool ReportPlan::RunRollup(Database* database, const std::string& table, const std::vector<std::size_t>& ids) {
  Rollup rollup;
  std::set<std::uint32_t> added;
  for (std::size_t id : ids) {
    if (added.insert(statements_[id].shape).second) rollup.Add(*shapes_[statements_[id].shape].known);
  }
  const std::size_t held = limits_.heldRows;
  // The rows as they are; a table of more, summed by the values read.
  std::string sql;
  QueryResult result;
  for (const bool grouped : {false, true}) {
    sql = rollup.Query(table, held, grouped);
    std::string error;
    if (!database->QueryFormula(sql, {}, &result, &error)) {
      if (database->lastFailure() == QueryFailure::kInterrupted) {
        for (std::size_t id : ids) {
          statements_[id].outcome = {false, 0, error};
          statements_[id].answered = true;
        }
      }
      return false;
    }
    if (result.rows.size() <= held) break;
  }
  if (!rollup.Load(std::move(result), held)) return false;
  const auto query = static_cast<std::uint32_t>(fusedCount_++);
  if (keepTexts_) fusedTexts_.push_back(sql);
  std::vector<std::string_view> literals;
  for (std::size_t id : ids) {
    Statement& s = statements_[id];
    const KnownShape& shape = *shapes_[s.shape].known;
    LiteralsOf(s, &literals);
    const Companies* companies = nullptr;
    if (shape.unitJoin) companies = &companies_.find(UnitKey(shape, literals))->second;
    s.outcome = {true, rollup.Sum(s.shape, shape, literals, companies), ""};
    s.answered = true;
    s.fused = query;
  }
  return true;
}

bool ReportPlan::PlainText(Database* database, const std::string& table, const std::string& column) {
  const std::size_t dot = column.find('.');
  const std::string alias = column.substr(0, dot), name = column.substr(dot + 1);
  const std::string owner = alias == "DWZD" ? "HZDWZD" : table;
  const auto key = std::make_pair(database, owner + "." + name);
  auto it = plainText_.find(key);
  if (it == plainText_.end()) it = plainText_.emplace(key, database->IsPlainTextColumn(owner, name)).first;
  return it->second;
}

void ReportPlan::RunDirect(std::size_t id) {
  Statement& s = statements_[id];
  s.answered = true;
  if (StopSet()) {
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
    const std::vector<std::string_view> views = LiteralsOf(s);
    const std::vector<std::string> literals(views.begin(), views.end());
    if (shape.known) ok = s.database->QueryFormula(shape.text, literals, &rows, &error);
    // A statement that fails runs again as the library wrote it, so that its message is the one for its text.
    if (!ok && (!shape.known || s.database->lastFailure() == QueryFailure::kRefused)) {
      ok = s.database->QueryFormula(JoinLiterals(shape.text, literals), &rows, &error);
    }
  }
  s.outcome = ok ? Outcome{true, SumOfFirstColumn(rows), ""} : Outcome{false, 0, error};
}
