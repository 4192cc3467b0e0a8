// A report kept as a workbook (.xlsx): the formula cells of our families read from every sheet, the header
// cells of its settings, and the copy of it in which each of those cells holds its value. Only those cells'
// XML changes; every other byte of the sheets and every other member of the archive stays as it was.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "report/calc.h"
#include "report/encoding.h"
#include "report/report.h"

// A workbook by its content (a zip archive: "PK\x03\x04") or by its name (.xlsx, .xlsm, any case).
[[nodiscard]] bool LooksLikeWorkbook(std::string_view path, std::string_view content);
// Whether `path` names a workbook file: IsWorkbookName("out.XLSX") is true, IsWorkbookName("out.csv") false.
[[nodiscard]] bool IsWorkbookName(std::string_view path);

// How a spreadsheet names a sheet in a reference: as it is when it is a plain word, else in single quotes
// with a quote doubled: SheetReference("demo") == "demo", SheetReference("My Sheet") == "'My Sheet'",
// SheetReference("A1") == "'A1'" (it would read as a cell), SheetReference("物料") == "物料". UTF-8 in and out.
[[nodiscard]] std::string SheetReference(std::string_view name);

// A workbook the program cannot read: its message names the member and the fault.
struct WorkbookError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Workbook {
 public:
  // Reads the workbook `content`, `name` in messages. A damaged workbook (an archive that does not open, a
  // member that cannot be read, XML that does not parse, a sheet the workbook names but the archive lacks)
  // throws WorkbookError with a message naming the member and the fault.
  Workbook(std::string content, std::string name);
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  // The "#KEY=VALUE" cells at the top of column A of the first sheet whose A1 holds one, values in the run's
  // encoding; throws WorkbookError for a "#" cell there that is not KEY=VALUE.
  [[nodiscard]] Report Header(const Edge& edge) const;
  // The formula cells of our families, sheet by sheet in the workbook's order, each as the library takes it:
  // GBK, upper-cased outside its string constants, without the prefix a spreadsheet adds to functions it does
  // not know; and the text cells that begin with "=" and call one (typed after an apostrophe, which keeps a
  // code's leading zeros), as a CSV report's cells, as they stand. Their sheet is named as a reference names
  // it, in the run's encoding.
  [[nodiscard]] std::vector<FormulaCell> FormulaCells(const Edge& edge) const;
  // Writes to `path` the copy in which each cell of FormulaCells() holds its value or "#ERROR: message";
  // `calculated` are those cells in their order. False with *error when the archive cannot be written.
  bool WriteFilled(const std::string& path, const std::vector<FormulaCell>& calculated, std::string* error) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};
