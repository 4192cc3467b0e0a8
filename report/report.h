// A report as the command line reads and writes it: a CSV table, optionally after a few header lines that set
// the report's own values ("#unit-kind=10"). Cells are byte strings; nothing here knows their encoding beyond
// the display width of the aligned table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using Table = std::vector<std::vector<std::string>>;

struct Report {
  // "#KEY=VALUE" lines before the first row, in file order, with the line each came from.
  struct HeaderLine {
    std::size_t line;
    std::string key, value;
    std::string where;  // a workbook's cell, as a reference names it ("demo!A3"); empty: the line says where
  };
  std::vector<HeaderLine> header;
  Table cells;
};

// Parses `text`: header lines while lines begin with "#", then RFC 4180 CSV (quoted cells may hold commas,
// doubled quotes and line breaks; CRLF or LF), where an unquoted cell that begins with "=" keeps the commas
// inside its brackets and single-quoted texts (=WLJE(1001,DQYE) is one cell). False with *error ("line 3: ...") for a quoted cell that is not
// closed or a header line without "=". Example: "#unit-kind=10\na,\"b,c\"\n" gives header {unit-kind: 10} and
// cells {{"a", "b,c"}}.
bool ParseReport(std::string_view text, Report* out, std::string* error);

// The table as CSV, a cell quoted only when it must be; every row ends with "\n".
[[nodiscard]] std::string CsvText(const Table& rows);

// The table in aligned columns for a terminal: numbers right-aligned, other cells left-aligned, two blanks
// between columns. `gbk`: cells are GBK (a byte a column) rather than UTF-8 (East Asian wide characters take
// two columns).
[[nodiscard]] std::string AlignedTable(const Table& rows, bool gbk);

// The spreadsheet name of a cell, 0-based row and column: CellName(2, 1) == "B3", CellName(0, 26) == "AA1".
[[nodiscard]] std::string CellName(std::size_t row, std::size_t column);
// The same after its sheet's name and "!" when `sheet` (as a reference writes it) is not empty:
// CellName("demo", 2, 1) == "demo!B3", CellName("", 2, 1) == "B3".
[[nodiscard]] std::string CellName(std::string_view sheet, std::size_t row, std::size_t column);
