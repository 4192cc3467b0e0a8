// The companies of the units: one query for each set of dictionary conditions, each distinct set of their
// literals a row of a values table joined with the dictionary.
#include "report/plan/companies.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "report/plan/plan.h"

namespace {

// The statements of one set of dictionary conditions: each distinct key's literals, one row of L.
struct Ask {
  const KnownShape* shape;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> keys;
};

// The query of rows [from, to) of `ask`: "select L.k, DWZD.DWZD_SAPCODE, sum(1) ...", its parameters in `params`.
std::string CompaniesQuery(const Ask& ask, std::size_t from, std::size_t to, std::vector<std::string>* params) {
  std::string sql = "select * from (with L(k";
  for (std::size_t v = 0; v < ask.rows[from].size(); ++v) sql += ", v" + std::to_string(v);
  sql += ") as (values ";
  for (std::size_t r = from; r < to; ++r) {
    sql += (r > from ? ", (" : "(") + std::to_string(r - from);
    for (const std::string& literal : ask.rows[r]) {
      sql += ", ?";
      params->push_back(literal);
    }
    sql += ")";
  }
  sql += ") select L.k, DWZD.DWZD_SAPCODE, sum(1) from L join HZDWZD DWZD on DWZD.DWZD_SAPCODE IS NOT NULL";
  std::size_t v = 0;
  for (const ShapeCondition& c : ask.shape->unitConditions) {
    sql += " and " + c.column + SqlOf(c.op);
    if (c.op != ShapeCondition::Op::kNotNull) sql += "L.v" + std::to_string(v++);
  }
  return sql + " group by L.k, DWZD.DWZD_SAPCODE) F";
}

}  // namespace

std::string UnitKey(const KnownShape& shape, const std::vector<std::string_view>& literals) {
  std::string key;
  for (const ShapeCondition& c : shape.unitConditions) {
    key += c.column;
    key += SqlOf(c.op);
    if (c.op != ShapeCondition::Op::kNotNull) key += literals[c.literal];
    key += '\0';
  }
  return key;
}

void FindCompanies(Database* database, const StatementSet& statements, const std::vector<std::size_t>& ids,
                   const StopFlag* stop, CompaniesByKey* out) {
  std::map<std::string, Ask> asks;  // by the conditions without their literals
  std::set<std::string> seen;
  std::vector<std::string_view> literals;
  for (std::size_t id : ids) {
    const KnownShape& shape = *statements.KnownOf(id);
    statements.LiteralsOf(id, &literals);
    std::string key = UnitKey(shape, literals);
    if (!seen.insert(key).second) continue;
    std::string conditions;
    std::vector<std::string> row;
    for (const ShapeCondition& c : shape.unitConditions) {
      conditions += c.column + SqlOf(c.op) + '\0';
      if (c.op != ShapeCondition::Op::kNotNull) row.emplace_back(literals[c.literal]);
    }
    Ask& ask = asks.try_emplace(conditions, Ask{&shape, {}, {}}).first->second;
    ask.rows.push_back(std::move(row));
    ask.keys.push_back(std::move(key));
  }
  for (const auto& [conditions, ask] : asks) {
    for (std::size_t from = 0; from < ask.rows.size();) {
      const std::size_t width = std::max<std::size_t>(ask.rows[from].size(), 1);
      const std::size_t to = std::min(ask.rows.size(), from + std::max<std::size_t>(kMaxParameters / width, 1));
      std::vector<std::string> params;
      const std::string sql = CompaniesQuery(ask, from, to, &params);
      QueryResult result;
      std::string error;
      // Without an answer its statements are not the program's, and meet the database's answer in a fused query.
      if (!database->QueryFormula(sql, params, &result, &error)) {
        if (stop != nullptr && stop->load()) return;
        from = to;
        continue;
      }
      for (std::size_t r = from; r < to; ++r) out->try_emplace(ask.keys[r]);
      for (const Row& row : result.rows) {
        if (row.size() < 3 || !row[0] || !row[1]) continue;
        const std::size_t k = std::strtoul(row[0]->c_str(), nullptr, 10);
        if (from + k < to) (*out)[ask.keys[from + k]][*row[1]] += static_cast<std::size_t>(NumberOf(row[2]));
      }
      from = to;
    }
  }
}
