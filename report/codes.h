// The codes a report's family calls name (unit, material, cost centre, class) checked against the account set
// after the calculation: a code that matches no row of its table or dictionary (a typo, a unit whose leading
// zero a spreadsheet dropped) gives a zero that looks like a value, so the cell is warned of, or failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/calc.h"
#include "report/sheetcalc.h"

class CodeCheck {
 public:
  // Made before the calculation, which lets the lone calls' formulas go: keeps a copy of them, packed in one
  // text (the calls inside expressions are found again in their cell's formula, which the calculation keeps).
  explicit CodeCheck(const std::vector<FormulaCell>& cells);

  // After the calculation: every call of `report`'s cells that gave 0 is made again without running its
  // statement, and each distinct code its statement names is looked for once on the database it ran on. A
  // code that matches nothing is a warning on its cell ("unit '101' matches no row of HZDWZD", GBK), kept in
  // report.warnings in cell order; with report.strict the cell fails with it instead. A nonzero value cannot
  // rest on an unmatched code alone (the code's own rows are all a statement sums), so only zeros are checked:
  // a report of values pays nothing. Throws LookupError as the calculation does when a lookup fails the run.
  void Run(Library& library, CliAppClient& client, const HostContext& context, const ReportSettings& settings,
           ReportCalculation& report);

 private:
  std::string formulas_;  // the lone calls' formulas, one after the other
  struct Kept {
    std::uint32_t cell;
    std::size_t begin, size;  // in formulas_
  };
  std::vector<Kept> kept_;  // in cell order
};
