// A report's formula cells calculated as a spreadsheet shows them: every family call inside them through the
// library (CalculateFormulas: stored, planned and fused as a lone call is), then each formula that is more
// than one call alone evaluated on the grid, in the order its references ask for. All texts are GBK.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/calc.h"
#include "report/formula/evaluate.h"

// What the report's other cells hold: those that are none of its formula cells.
class ReportValues {
 public:
  virtual ~ReportValues() = default;
  [[nodiscard]] virtual Value At(std::int32_t sheet, std::uint32_t row, std::uint32_t column) const = 0;
  // Every cell of `range` that holds something; stops when `each` answers false.
  virtual void Each(const CellRange& range,
                    const std::function<bool(std::uint32_t row, std::uint32_t column, const Value&)>& each) const = 0;
  // Why a reference to the cell is none ("reference outside the sheet: Z99999"), or nullopt.
  [[nodiscard]] virtual std::optional<std::string> Outside(std::int32_t sheet, std::uint32_t row,
                                                           std::uint32_t column) const = 0;
  // How a message names the cell: "B3", "demo!B3".
  [[nodiscard]] virtual std::string Name(std::int32_t sheet, std::uint32_t row, std::uint32_t column) const = 0;
  // The sheets a reference may name, as written unquoted; null: the report is one sheet without a name.
  [[nodiscard]] virtual const std::vector<std::string>* SheetNames() const = 0;
};

// A defined name of a workbook that cells read by its name: its formula, GBK, without the leading "=".
struct NamedFormula {
  std::string name;  // upper case
  std::string formula;
};

struct ReportCalculation {
  std::vector<FormulaCell> cells;  // the report's formula cells
  std::vector<FormulaCell> calls;  // the calls inside its expressions: each cell's firstCall.. of them
  std::vector<NamedFormula> names;
  std::vector<FormulaCell> nameCells;  // each name's outcome, as a cell's (its row and column unused)
  // Warnings on cells (GBK), by the cell's place in `cells`, in that order; with `strict` each such cell
  // fails with its warning instead of being calculated.
  std::vector<std::pair<std::size_t, std::string>> warnings;
  bool strict = false;
  // Every formula cell goes whole to the library as a lone call, without the formula parser: for the tests of
  // a database's guards alone, which hand an unchecked library statements no spreadsheet formula spells.
  bool wholeCells = false;
};

// A report's calculation in the two steps around its calls' batch, so that several reports' calls share one
// batch and one plan: Prepare gathers the calls into report.cells (each lone call is its cell, in place; the
// calls inside expressions and names follow), the batch calculates them, Finish moves the inner calls into
// report.calls and evaluates the expressions on the grid. `report` and `values` must outlive this.
class SheetCalculation {
 public:
  SheetCalculation(ReportCalculation& report, const ReportValues& values);
  ~SheetCalculation();
  SheetCalculation(const SheetCalculation&) = delete;
  SheetCalculation& operator=(const SheetCalculation&) = delete;

  void Prepare();
  void Finish();

 private:
  struct Parsed;
  ReportCalculation& report_;
  const ReportValues& values_;
  std::unique_ptr<Parsed> parsed_;
};

// Calculates `report`: each formula cell's outcome, and each call's. `progress` is told of the calls.
void CalculateReportCells(Library& library, CliAppClient& client, const HostContext& context,
                          const ReportSettings& settings, ReportCalculation& report, const CalcChoices& choices,
                          const std::function<void(std::size_t done, std::size_t total)>& progress,
                          std::vector<std::string>* fusedQueries, const ReportValues& values);

// A cell's value as the table shows it: "2388792.66", a text, "TRUE"; a failure is "#ERROR: " and its message.
[[nodiscard]] std::string ShownValue(const FormulaCell& cell);
