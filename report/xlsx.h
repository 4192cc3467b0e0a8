// A report kept as a workbook (.xlsx): the formula cells that call our families (and those that read them)
// read from every sheet, the header cells of its settings, the other cells' values, and the copy of it in
// which each of those cells holds its value. Only those cells' XML (and the workbook's calculation flag)
// changes; every other byte of the sheets and every other member of the archive stays as it was.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/calc.h"
#include "report/encoding.h"
#include "report/report.h"
#include "report/sheetcalc.h"
#include "report/workbook/package.h"
#include "report/workbook/references.h"

class Workbook {
 public:
  // Reads the workbook `content`, `name` in messages. A file that is no workbook this program reads, or a
  // damaged one (an archive that does not open, a member that cannot be read or inflates past any report's
  // size, XML that does not parse, a sheet the workbook names but the archive lacks) throws WorkbookError
  // with a message naming the member and the fault; out of memory throws std::bad_alloc.
  Workbook(std::string content, std::string name);
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  // The "#KEY=VALUE" cells at the top of column A of the first sheet whose A1 holds one, values in the run's
  // encoding; throws WorkbookError for a "#" cell there that is not KEY=VALUE.
  [[nodiscard]] Report Header(const Edge& edge) const;
  // The formula cells to calculate, sheet by sheet in the workbook's order, each as the library takes it:
  // GBK, upper-cased outside its string constants, without the prefix a spreadsheet adds to functions it does
  // not know. They are the cells whose formula calls one of our families, the text cells that begin with "="
  // and call one (typed after an apostrophe, which keeps a code's leading zeros: as a CSV report's cells, as
  // they stand), and the formula cells that read one of those or a name that calls one. Their sheet is named
  // as a reference names it, in the run's encoding. Once: the texts of the lone calls are handed over.
  [[nodiscard]] std::vector<FormulaCell> TakeFormulaCells(const Edge& edge);
  // The workbook's defined names that call a family or read such a cell, GBK.
  [[nodiscard]] std::vector<NamedFormula> Names() const;
  // The cells' warnings, by their place in FormulaCells(): a family called in lower case (as a spreadsheet
  // stores a function it does not know) whose constants hold letters, whose case is lost. GBK.
  [[nodiscard]] std::vector<std::pair<std::size_t, std::string>> Warnings() const;
  // What the workbook's other cells hold, for the formulas' references.
  [[nodiscard]] const ReportValues& Values() const;
  // Writes to `path` the copy in which each cell of FormulaCells() holds its outcome (a formula that is more
  // than a call alone keeps its formula with each call's value in its place), each name its calls' values,
  // and the workbook is marked to be calculated again when it opens. False with *error when the archive
  // cannot be written.
  bool WriteFilled(const std::string& path, const ReportCalculation& calculated, std::string* error) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};
