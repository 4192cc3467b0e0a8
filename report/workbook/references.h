// References as a spreadsheet writes them in a workbook's formulas: cell names, sheet names, and a filled-down
// formula's text moved to the cell that shows it. UTF-8 in and out; nothing here knows the workbook's archive.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The largest sheet a spreadsheet addresses.
inline constexpr std::size_t kMaxSheetRows = 1048576, kMaxSheetColumns = 16384;

constexpr bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// "B7" -> row 6, column 1 (0-based); false when `ref` is no plain cell name.
bool ParseCellName(std::string_view ref, std::size_t* row, std::size_t* column);

// The prefixes a spreadsheet writes before a function it does not know dropped wherever they begin a name
// outside quotes: "_xludf.WLJE(1001,DQYE)" -> "WLJE(1001,DQYE)".
[[nodiscard]] std::string WithoutUnknownFunctionPrefixes(std::string_view formula);

// A shared formula's text for a follower `rows` and `columns` away from its master: the master's text with its
// relative references moved, as the spreadsheet shows the follower ("WLJE(1:1,DQYE)" one row down is
// "WLJE(2:2,DQYE)"); nullopt when a reference would leave the sheet (the spreadsheet shows #REF! there).
[[nodiscard]] std::optional<std::string> MovedFormula(std::string_view master, long rows, long columns);

// How a spreadsheet names a sheet in a reference: as it is when it is a plain word, else in single quotes
// with a quote doubled: SheetReference("demo") == "demo", SheetReference("My Sheet") == "'My Sheet'",
// SheetReference("A1") == "'A1'" (it would read as a cell), SheetReference("物料") == "物料". UTF-8 in and out.
[[nodiscard]] std::string SheetReference(std::string_view name);
