// The codes of the calls that gave 0, read from the statements the library builds for them (the planner's
// shapes: the material and cost-centre ranges, the unit's LIKE, an author's class equality) and each looked for
// once, as the statement would match it, with the code bound as a parameter.
#include "report/codes.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "report/family.h"
#include "report/formula/expression.h"
#include "report/plan/shape.h"

namespace {

constexpr std::string_view kFailureMarker = VORNIX_TRACE_FAILURE;

// A result object that keeps the statement IniResult would run and the database it would run on, and runs
// nothing: the value is known already, only the statement's codes are wanted.
class StatementOnly {
 public:
  explicit StatementOnly(CliAppClient& client) : client_(&client) {
    handle_.owner = this;
    handle_.self.ops = &kOps;
    handle_.self.pDataSet = &dataSet_;
  }
  StatementOnly(const StatementOnly&) = delete;
  StatementOnly& operator=(const StatementOnly&) = delete;

  [[nodiscard]] VornixResult* host() { return &handle_.self; }
  [[nodiscard]] bool made() const { return made_; }
  [[nodiscard]] const std::string& statement() const { return statement_; }
  [[nodiscard]] Database* database() const { return database_; }

 private:
  struct Handle {
    VornixResult self;  // first: the library's pointer is a pointer to the handle
    StatementOnly* owner;
  };
  static const VornixResultOps kOps;
  static const VornixDataSetOps kDataSetOps;

  int IniResult() {
    statement_ = client_->batchStatement();
    database_ = client_->batchDatabase();
    made_ = database_ != nullptr;
    return made_ ? 1 : 0;
  }

  Handle handle_{};
  CliAppClient* client_;
  VornixDataSet dataSet_{&kDataSetOps};
  bool made_ = false;
  std::string statement_;
  Database* database_ = nullptr;
};

const VornixResultOps StatementOnly::kOps = {
    [](VornixResult* self) { return reinterpret_cast<Handle*>(self)->owner->IniResult(); },
};
// The data set's binding is the calculation's business; here it changes nothing.
const VornixDataSetOps StatementOnly::kDataSetOps = {
    [](VornixDataSet*, int) {},
    [](VornixDataSet*, VornixClient*) {},
    [](VornixDataSet*, const char*) {},
};

// The kinds of code, each with the column its table holds it in. One table, one message style for all.
enum class Kind : std::uint8_t { kUnit, kMaterial, kCostCentre, kClass };
struct KindEntry {
  const char* word;    // in the message
  const char* column;  // the column a row holds the code in
};
constexpr KindEntry kKinds[] = {
    {"unit", "DWZD_BH"},
    {"material", "MATNR"},
    {"cost centre", "KOSTL"},
    {"class", "WLFL"},
};

// One code of a statement: how the statement compares its column, with the literals bound in that order.
struct Code {
  Kind kind;
  std::string table;      // "HZDWZD", "MMYE200403", "PSMMCBPZ"
  ShapeCondition::Op op;  // kLike, kEqual, or kAtLeast for a range (low, high)
  std::vector<std::string> values;
  // The client the statement reads (its MANDT equality), empty for none: the code is looked for among that
  // client's rows, as the statement matches it, and through the table's (MANDT, MATNR) index.
  std::string client;
  // As the author wrote it: "101", "9999", "1:3" (a range "1:3A" the library made of "1:3").
  [[nodiscard]] std::string Shown() const {
    if (op == ShapeCondition::Op::kLike) {
      const std::string& v = values[0];
      return !v.empty() && v.back() == '%' ? v.substr(0, v.size() - 1) : v;
    }
    if (op == ShapeCondition::Op::kEqual) return values[0];
    const std::string &low = values[0], &high = values[1];
    if (high == low + "A") return low;  // a code and every code that begins with it
    const bool sentinel = !high.empty() && high.back() == 'A';
    return low + ":" + (sentinel ? high.substr(0, high.size() - 1) : high);
  }
  [[nodiscard]] std::string Query() const {
    const std::string column = kKinds[static_cast<int>(kind)].column;
    std::string where;
    switch (op) {
      case ShapeCondition::Op::kLike: where = column + " LIKE ?"; break;
      case ShapeCondition::Op::kEqual: where = column + "=?"; break;
      default: where = column + ">=? and " + column + "<=?"; break;
    }
    return "select 1 from " + table + " where " + (client.empty() ? "" : "MANDT=? and ") + where + " limit 1";
  }
  [[nodiscard]] std::vector<std::string> Params() const {
    std::vector<std::string> params;
    if (!client.empty()) params.push_back(client);
    params.insert(params.end(), values.begin(), values.end());
    return params;
  }
  // "unit '101' matches no row of HZDWZD", "material '9999' matches no row of MMYE200403 for client 000".
  [[nodiscard]] std::string Unmatched() const {
    return What() + " matches no row of " + table + (client.empty() ? "" : " for client " + client);
  }
  [[nodiscard]] std::string What() const {
    return std::string(kKinds[static_cast<int>(kind)].word) + " '" + Shown() + "'";
  }
  [[nodiscard]] auto Key() const { return std::tie(kind, table, op, values, client); }
};

// The range on `column` at conditions[*at] (one equality, or ">=" then "<="), stepped past; nullopt when the
// statement has none there.
std::optional<Code> RangeAt(const KnownShape& shape, const std::vector<std::string>& literals, std::size_t* at,
                            std::string_view column, Kind kind) {
  const auto& c = shape.conditions;
  if (*at >= c.size() || c[*at].column != column) return std::nullopt;
  Code code{kind, shape.table, c[*at].op, {literals[c[*at].literal]}, {}};
  if (c[*at].op == ShapeCondition::Op::kEqual) {
    ++*at;
    return code;
  }
  if (c[*at].op != ShapeCondition::Op::kAtLeast || *at + 1 >= c.size() || c[*at + 1].column != column ||
      c[*at + 1].op != ShapeCondition::Op::kAtMost) {
    return std::nullopt;
  }
  code.values.push_back(literals[c[*at + 1].literal]);
  *at += 2;
  return code;
}

// The codes a statement names: the unit it joins by LIKE, the material range the library writes first, the cost
// centre's after it (its table's), and a class an author's condition asks for by equality (WLFL='1001').
// None when the statement is of no shape the planner reads: its codes are not told apart from the rest.
std::vector<Code> CodesOf(const std::string& statement) {
  std::vector<Code> codes;
  const auto split = SplitLiterals(statement);
  if (!split) return codes;
  const auto shape = ParseShape(split->shape, split->literals.size());
  if (!shape) return codes;
  const auto& literals = split->literals;
  // The library's client condition comes after an author's: the last equality on the client is the statement's.
  std::string client;
  for (const ShapeCondition& c : shape->conditions) {
    if (c.column == "YEB.MANDT" && c.op == ShapeCondition::Op::kEqual) client = literals[c.literal];
  }
  std::size_t at = 0;
  auto material = RangeAt(*shape, literals, &at, "YEB.MATNR", Kind::kMaterial);
  if (!material) return codes;
  // In the order of the call's parameters: the unit, the material, the cost centre, the author's class.
  for (const ShapeCondition& c : shape->unitConditions) {
    if (c.column == "DWZD.DWZD_BH" && c.op == ShapeCondition::Op::kLike) {
      codes.push_back({Kind::kUnit, "HZDWZD", c.op, {literals[c.literal]}, {}});
    }
  }
  material->client = client;
  codes.push_back(std::move(*material));
  if (shape->table == "PSMMCBPZ") {
    if (auto cost = RangeAt(*shape, literals, &at, "YEB.KOSTL", Kind::kCostCentre)) {
      cost->client = client;
      codes.push_back(std::move(*cost));
    }
  }
  if (shape->table.rfind("MMFL", 0) == 0) {
    for (; at < shape->conditions.size(); ++at) {
      const ShapeCondition& c = shape->conditions[at];
      if (c.column == "YEB.WLFL" && c.op == ShapeCondition::Op::kEqual) {
        codes.push_back({Kind::kClass, shape->table, c.op, {literals[c.literal]}, client});
      }
    }
  }
  return codes;
}

// A call to look at again: the cell it belongs to and its formula.
struct Zero {
  std::uint32_t cell;
  std::string_view call;
};

}  // namespace

CodeCheck::CodeCheck(const std::vector<FormulaCell>& cells) {
  std::size_t bytes = 0, count = 0;
  for (const FormulaCell& cell : cells) {
    if (!IsLoneCall(cell.formula, true)) continue;
    bytes += cell.formula.size();
    ++count;
  }
  formulas_.reserve(bytes);
  kept_.reserve(count);
  for (std::uint32_t i = 0; i < cells.size(); ++i) {
    if (!IsLoneCall(cells[i].formula, true)) continue;
    kept_.push_back({i, formulas_.size(), cells[i].formula.size()});
    formulas_ += cells[i].formula;
  }
}

void CodeCheck::Run(Library& library, CliAppClient& client, const HostContext& context, const ReportSettings& settings,
                    ReportCalculation& report) {
  const auto zero = [](const FormulaCell& call) {
    return call.ok && call.kind == FormulaCell::Kind::kNumber && call.value == 0;
  };
  std::vector<Zero> zeros;
  for (const Kept& k : kept_) {
    if (k.cell >= report.cells.size()) break;
    const FormulaCell& cell = report.cells[k.cell];
    if (!cell.expression && zero(cell)) zeros.push_back({k.cell, std::string_view(formulas_).substr(k.begin, k.size)});
  }
  for (std::uint32_t i = 0; i < report.cells.size(); ++i) {
    const FormulaCell& cell = report.cells[i];
    if (!cell.expression || !cell.ok) continue;
    bool any = false;
    for (std::uint32_t c = 0; c < cell.callCount && !any; ++c) any = zero(report.calls[cell.firstCall + c]);
    if (!any) continue;
    const std::vector<CallSpan> spans = FindCalls(cell.formula, true);
    if (spans.size() != cell.callCount) continue;  // not the calls the calculation found: nothing to tell
    for (std::uint32_t c = 0; c < cell.callCount; ++c) {
      if (zero(report.calls[cell.firstCall + c])) {
        zeros.push_back({i, std::string_view(cell.formula).substr(spans[c].begin, spans[c].size)});
      }
    }
  }
  if (zeros.empty()) return;
  // Stable: an expression's calls stay in their order.
  std::stable_sort(zeros.begin(), zeros.end(), [](const Zero& a, const Zero& b) { return a.cell < b.cell; });

  const std::string empty;
  VornixReport reportContext = ReportContextOf(context, settings, empty);
  VornixModeRequest storing{};
  storing.pClient = client.host();
  storing.pReport = &reportContext;
  std::set<std::string> initialised;
  // Each distinct code on each database once: its warning, empty when it matched.
  std::map<
      std::pair<Database*, std::tuple<Kind, std::string, ShapeCondition::Op, std::vector<std::string>, std::string>>,
      std::string>
      looked;
  std::vector<std::pair<std::size_t, std::string>> found;
  const auto exitFamilies = [&] {
    if (!initialised.empty()) {
      if (EntryPoint exit = library.Find(*initialised.begin(), "IFExit")) exit(nullptr);
    }
  };
  // The codes of a call's statement and the database it runs on, once for each call text (a report repeats
  // its formulas); none when the library makes no statement of it.
  std::map<std::string, std::pair<Database*, std::vector<Code>>, std::less<>> made;
  const auto Made = [&](std::string_view text) -> std::pair<Database*, std::vector<Code>> {
    const std::string call(text);
    const auto family = FamilyOfFormula(call);
    if (!family) return {};
    if (initialised.insert(*family).second) library.Require(*family, "IFInit")(nullptr);
    const ModeAnswer stored = StoredForm(library, *family, storing, call, call);
    if (stored.code != 0) return {};
    StatementOnly result(client);
    VornixCalcRequest r{};
    r.pClient = client.host();
    r.pszFormula = stored.text.c_str();
    r.pReport = &reportContext;
    r.pResult = result.host();
    r.pszFurther = "";
    library.Require(*family, "Calculate")(&r);
    client.ThrowIfFailed();
    if (!result.made() || client.trace().find(kFailureMarker) != std::string_view::npos) return {};
    return {result.database(), CodesOf(result.statement())};
  };
  try {
    for (const Zero& z : zeros) {
      auto statement = made.find(z.call);
      if (statement == made.end()) statement = made.emplace(std::string(z.call), Made(z.call)).first;
      Database* database = statement->second.first;
      for (const Code& code : statement->second.second) {
        auto [at, fresh] = looked.try_emplace({database, code.Key()});
        if (fresh) {
          QueryResult rows;
          std::string error;
          if (!database->QueryFormula(code.Query(), code.Params(), &rows, &error)) {
            at->second = "could not look for " + code.What() + " in " + code.table + ": " + error;
          } else if (rows.rows.empty()) {
            at->second = code.Unmatched();
          }
        }
        // A cell that names one lost code in several calls is told of it once.
        // (The zeros are in cell order: this cell's warnings are the last ones.)
        bool told = at->second.empty();
        for (auto f = found.rbegin(); !told && f != found.rend() && f->first == z.cell; ++f) {
          told = f->second == at->second;
        }
        if (!told) found.emplace_back(z.cell, at->second);
      }
    }
  } catch (...) {
    exitFamilies();
    throw;
  }
  exitFamilies();
  if (found.empty()) return;
  if (report.strict) {
    for (auto& [cell, warning] : found) {
      FormulaCell& failed = report.cells[cell];
      if (!failed.ok) continue;  // its first lost code says why
      failed.ok = false;
      failed.kind = FormulaCell::Kind::kNumber;
      failed.value = 0;
      failed.error = std::move(warning);
    }
    return;
  }
  std::vector<std::pair<std::size_t, std::string>> merged;
  merged.reserve(report.warnings.size() + found.size());
  std::merge(std::make_move_iterator(report.warnings.begin()), std::make_move_iterator(report.warnings.end()),
             std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()), std::back_inserter(merged),
             [](const auto& a, const auto& b) { return a.first < b.first; });
  report.warnings = std::move(merged);
}
