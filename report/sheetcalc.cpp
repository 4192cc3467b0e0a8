// The report's calls gathered into one batch and calculated, then the expressions evaluated on the grid.
#include "report/sheetcalc.h"

#include <algorithm>
#include <map>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>

#include "report/formula/grid.h"

namespace {

std::uint64_t Key(std::int32_t sheet, std::uint32_t row, std::uint32_t column) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(sheet) & 0x7FFF) << 49) |
         (static_cast<std::uint64_t>(row) << 20) | column;
}

Value OutcomeOf(const FormulaCell& cell) {
  if (!cell.ok) return Value::Error(cell.error);
  switch (cell.kind) {
    case FormulaCell::Kind::kText: return Value::Text(cell.error);
    case FormulaCell::Kind::kBool: return Value::Bool(cell.value != 0);
    default: return Value::Number(cell.value);
  }
}

void TakeOutcome(const Value& v, FormulaCell& cell) {
  cell.ok = !v.error();
  cell.kind = FormulaCell::Kind::kNumber;
  cell.value = 0;
  cell.error.clear();
  switch (v.kind) {
    case Value::Kind::kError: cell.error = v.Message(); break;
    case Value::Kind::kText:
      cell.kind = FormulaCell::Kind::kText;
      cell.error = v.text;
      break;
    case Value::Kind::kBool:
      cell.kind = FormulaCell::Kind::kBool;
      cell.value = v.number;
      break;
    default: cell.value = v.number; break;
  }
}

// The report's cells as the grid reads them: the formula cells that are no expression (a lone call, a formula
// that did not compile) by their outcome, every other cell as the report holds it.
class Cells : public GridCells {
 public:
  Cells(const ReportValues& values, const std::vector<FormulaCell>& cells) : values_(values), cells_(cells) {
    for (std::uint32_t i = 0; i < cells.size(); ++i) {
      if (cells[i].expression) continue;
      known_.emplace(Key(cells[i].sheetIndex, cells[i].row, cells[i].column), i);
      byColumn_[{cells[i].sheetIndex, cells[i].column}].emplace_back(cells[i].row, i);
    }
    for (auto& [column, rows] : byColumn_) std::sort(rows.begin(), rows.end());
  }
  Value At(std::int32_t sheet, std::uint32_t row, std::uint32_t column) override {
    if (const auto at = known_.find(Key(sheet, row, column)); at != known_.end()) return OutcomeOf(cells_[at->second]);
    return values_.At(sheet, row, column);
  }
  void Each(const CellRange& range,
            const std::function<bool(std::uint32_t, std::uint32_t, const Value&)>& each) override {
    values_.Each(range, [&](std::uint32_t row, std::uint32_t column, const Value& v) {
      if (known_.count(Key(range.sheet, row, column)) > 0) return true;
      return each(row, column, v);
    });
    // The known formula cells in the range: found through their index by column, not cell by cell.
    for (auto c = byColumn_.lower_bound({range.sheet, range.column1});
         c != byColumn_.end() && c->first.first == range.sheet && c->first.second <= range.column2; ++c) {
      const auto& rows = c->second;
      for (auto at = std::lower_bound(rows.begin(), rows.end(), std::make_pair(range.row1, std::uint32_t{0}));
           at != rows.end() && at->first <= range.row2; ++at) {
        const FormulaCell& cell = cells_[at->second];
        if (!each(cell.row, cell.column, OutcomeOf(cell))) return;
      }
    }
  }
  std::string Name(std::int32_t sheet, std::uint32_t row, std::uint32_t column) const override {
    return values_.Name(sheet, row, column);
  }
  std::optional<std::string> Outside(std::int32_t sheet, std::uint32_t row, std::uint32_t column) const override {
    if (known_.count(Key(sheet, row, column)) > 0) return std::nullopt;
    return values_.Outside(sheet, row, column);
  }

 private:
  const ReportValues& values_;
  const std::vector<FormulaCell>& cells_;
  std::unordered_map<std::uint64_t, std::uint32_t> known_;
  std::map<std::pair<std::int32_t, std::uint32_t>, std::vector<std::pair<std::uint32_t, std::uint32_t>>> byColumn_;
};

}  // namespace

// The report's calls in one batch, so that one plan serves them all: each lone call is its cell, in place; the
// calls inside expressions (and names) follow the cells for the calculation, and are moved into report.calls
// after it. Expressions and cells that failed already are settled: the batch leaves them.
struct SheetCalculation::Parsed {
  // Each expression's program, by its cell (a name's index follows the cells'), and the calls inside them.
  std::vector<std::pair<std::uint32_t, std::unique_ptr<Program>>> programs;
  // A formula that does not parse but begins with a call goes whole to the library, as a lone call did: the
  // library's own refusal is the clearest word on a hostile call. Should the library take it, the cell fails
  // with the syntax error all the same: the text after the call is never dropped.
  std::vector<std::pair<std::uint32_t, std::string>> unparsed;
  std::uint32_t cellCount = 0;
};

SheetCalculation::SheetCalculation(ReportCalculation& report, const ReportValues& values)
    : report_(report), values_(values), parsed_(std::make_unique<Parsed>()) {}

SheetCalculation::~SheetCalculation() = default;

void SheetCalculation::Prepare() {
  ReportCalculation& report = report_;
  const ReportValues& values = values_;
  auto& programs = parsed_->programs;
  auto& unparsed = parsed_->unparsed;
  FormulaSyntax syntax;
  syntax.gbk = true;
  syntax.sheets = values.SheetNames();
  const std::uint32_t cellCount = static_cast<std::uint32_t>(report.cells.size());
  parsed_->cellCount = cellCount;
  std::vector<FormulaCell> calls;
  const auto settle = [&](FormulaCell& cell, std::uint32_t index, bool name) {
    auto program = std::make_unique<Program>();
    std::string error;
    if (!CompileFormula(cell.formula, syntax, program.get(), &error)) {
      const auto found = FindCalls(cell.formula, true);
      const std::size_t first = cell.formula.find_first_not_of(" \t\r\n");
      if (!name && !found.empty() && found.front().begin == first) {
        unparsed.emplace_back(index, std::move(error));
        return;
      }
      cell.settled = true;
      cell.ok = false;
      cell.error = std::move(error);
      return;
    }
    cell.settled = true;
    cell.expression = true;
    cell.firstCall = static_cast<std::uint32_t>(calls.size());
    cell.callCount = static_cast<std::uint32_t>(program->calls.size());
    for (const CallSpan& span : program->calls) {
      FormulaCell& call = calls.emplace_back();
      call.sheet = cell.sheet;
      call.sheetIndex = cell.sheetIndex;
      call.row = cell.row;
      call.column = cell.column;
      call.formula = cell.formula.substr(span.begin, span.size);
    }
    programs.emplace_back(index, std::move(program));
  };
  auto warning = report.warnings.begin();
  for (std::uint32_t i = 0; i < cellCount; ++i) {
    FormulaCell& cell = report.cells[i];
    while (warning != report.warnings.end() && warning->first < i) ++warning;
    if (report.strict && warning != report.warnings.end() && warning->first == i) {
      cell.settled = true;
      cell.ok = false;
      cell.error = warning->second;
    } else if (!report.wholeCells && !IsLoneCall(cell.formula, true)) {
      settle(cell, i, false);
    }
  }
  report.nameCells.clear();
  report.nameCells.resize(report.names.size());
  for (std::uint32_t n = 0; n < report.names.size(); ++n) {
    report.nameCells[n].formula = report.names[n].formula;
    settle(report.nameCells[n], cellCount + n, true);
  }
  report.cells.reserve(report.cells.size() + calls.size());
  for (FormulaCell& call : calls) report.cells.push_back(std::move(call));
  std::vector<FormulaCell>().swap(calls);
}

void SheetCalculation::Finish() {
  ReportCalculation& report = report_;
  auto& programs = parsed_->programs;
  const std::uint32_t cellCount = parsed_->cellCount;
  const auto cellAt = [&report, cellCount](std::uint32_t index) -> FormulaCell& {
    return index < cellCount ? report.cells[index] : report.nameCells[index - cellCount];
  };
  report.calls.assign(std::make_move_iterator(report.cells.begin() + cellCount),
                      std::make_move_iterator(report.cells.end()));
  report.cells.resize(cellCount);
  for (auto& [index, error] : parsed_->unparsed) {
    FormulaCell& cell = report.cells[index];
    if (!cell.ok) continue;
    cell.ok = false;
    cell.error = std::move(error);
  }
  if (programs.empty()) return;
  std::vector<GridFormula> grid(programs.size());
  for (std::size_t k = 0; k < programs.size(); ++k) {
    const FormulaCell& cell = cellAt(programs[k].first);
    GridFormula& g = grid[k];
    g.sheet = cell.sheetIndex;
    g.row = cell.row;
    g.column = cell.column;
    if (programs[k].first >= cellCount) g.name = report.names[programs[k].first - cellCount].name;
    g.program = programs[k].second.get();
    for (std::uint32_t c = 0; c < cell.callCount; ++c) g.calls.push_back(OutcomeOf(report.calls[cell.firstCall + c]));
  }
  Cells cells(values_, report.cells);
  EvaluateGrid(grid, cells);
  for (std::size_t k = 0; k < programs.size(); ++k) TakeOutcome(grid[k].value, cellAt(programs[k].first));
}

void CalculateReportCells(Library& library, CliAppClient& client, const HostContext& context,
                          const ReportSettings& settings, ReportCalculation& report, const CalcChoices& choices,
                          const std::function<void(std::size_t, std::size_t)>& progress,
                          std::vector<std::string>* fusedQueries, const ReportValues& values) {
  SheetCalculation sheet(report, values);
  sheet.Prepare();
  CalculationBatch batch(library, client, choices, fusedQueries);
  batch.Add(context, settings, report.cells, progress);
  batch.Run();
  sheet.Finish();
}

std::string ShownValue(const FormulaCell& cell) {
  if (!cell.ok) return "#ERROR: " + cell.error;
  switch (cell.kind) {
    case FormulaCell::Kind::kText: return cell.error;
    case FormulaCell::Kind::kBool: return cell.value != 0 ? "TRUE" : "FALSE";
    default: return FormatValue(cell.value);
  }
}
