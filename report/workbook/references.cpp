// Cell and sheet references of a workbook's formulas, and the moving of a filled-down formula.
#include "report/workbook/references.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

constexpr std::size_t kMaxRows = kMaxSheetRows, kMaxColumns = kMaxSheetColumns;
// What a spreadsheet writes before a function it does not know; the formula is read without it.
constexpr std::string_view kUnknownFunctionPrefixes[] = {"_xludf."};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsAsciiLetterOrDigit(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }
bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

bool StartsWithNoCase(std::string_view text, std::string_view head) {
  if (text.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (Lower(text[i]) != Lower(head[i])) return false;
  }
  return true;
}

// One part of an A1 reference: "$B$7", "B7", "$7", "B" (the parts a row or column range is made of).
struct ReferencePart {
  bool columnFixed = false, rowFixed = false;
  std::size_t column = 0, row = 0;  // 1-based; 0: the part has none
};

std::optional<ReferencePart> ParseReferencePart(std::string_view text) {
  ReferencePart p;
  std::size_t i = 0;
  const bool firstFixed = !text.empty() && text[0] == '$';
  if (firstFixed) ++i;
  std::size_t letters = 0;
  for (; i < text.size() && IsAsciiLetter(text[i]) && letters <= 3; ++i, ++letters) {
    p.column = p.column * 26 + static_cast<std::size_t>(Upper(text[i]) - 'A' + 1);
  }
  if (letters > 3 || p.column > kMaxColumns) return std::nullopt;
  // "$B7" fixes the column, "$7" the row.
  (letters > 0 ? p.columnFixed : p.rowFixed) = firstFixed;
  if (letters > 0 && i < text.size() && text[i] == '$') {
    p.rowFixed = true;
    ++i;
  }
  std::size_t digits = 0;
  for (; i < text.size() && IsAsciiDigit(text[i]) && p.row <= kMaxRows; ++i, ++digits) {
    p.row = p.row * 10 + static_cast<std::size_t>(text[i] - '0');
  }
  if (i != text.size() || (letters == 0 && digits == 0) || p.row > kMaxRows || (digits > 0 && p.row == 0)) {
    return std::nullopt;
  }
  return p;
}

std::string ColumnLetters(std::size_t column) {
  std::string letters;
  for (std::size_t n = column; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), char('A' + (n - 1) % 26));
  return letters;
}

// A name-like run of a formula moved as a spreadsheet moves it for a cell `rows` and `columns` away, when the
// spreadsheet reads it as a relative reference (B7, B7:C9, rows 1:3, columns B:C); anything else as it is.
// False when the reference would leave the sheet.
bool MoveRun(std::string_view run, long rows, long columns, std::string* out) {
  const std::size_t colon = run.find(':');
  std::vector<ReferencePart> parts;
  std::vector<std::string_view> pieces = {run.substr(0, colon)};
  if (colon != std::string_view::npos) pieces.push_back(run.substr(colon + 1));
  for (std::string_view piece : pieces) {
    if (auto p = ParseReferencePart(piece)) parts.push_back(*p);
  }
  // A lone number or word is a code or a name; a cell alone, or two parts of one kind, is a reference.
  const auto kind = [](const ReferencePart& p) { return (p.column > 0 ? 1 : 0) + (p.row > 0 ? 2 : 0); };
  const bool reference = parts.size() == pieces.size() && ((parts.size() == 1 && kind(parts[0]) == 3) ||
                                                           (parts.size() == 2 && kind(parts[0]) == kind(parts[1])));
  if (!reference || (rows == 0 && columns == 0)) {
    *out += run;
    return true;
  }
  for (std::size_t k = 0; k < parts.size(); ++k) {
    ReferencePart& p = parts[k];
    if (p.column > 0 && !p.columnFixed) {
      const long moved = static_cast<long>(p.column) + columns;
      if (moved < 1 || moved > static_cast<long>(kMaxColumns)) return false;
      p.column = static_cast<std::size_t>(moved);
    }
    if (p.row > 0 && !p.rowFixed) {
      const long moved = static_cast<long>(p.row) + rows;
      if (moved < 1 || moved > static_cast<long>(kMaxRows)) return false;
      p.row = static_cast<std::size_t>(moved);
    }
    if (k > 0) *out += ':';
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) of "$" + a temporary string.
    if (p.column > 0) {
      if (p.columnFixed) *out += '$';
      *out += ColumnLetters(p.column);
    }
    if (p.row > 0) {
      if (p.rowFixed) *out += '$';
      *out += std::to_string(p.row);
    }
  }
  return true;
}

}  // namespace

// "B7" -> row 6, column 1 (0-based); false when `ref` is no plain cell name.
bool ParseCellName(std::string_view ref, std::size_t* row, std::size_t* column) {
  std::size_t i = 0, col = 0, r = 0;
  for (; i < ref.size() && IsAsciiLetter(ref[i]) && i < 3; ++i) col = col * 26 + (Upper(ref[i]) - 'A' + 1);
  if (i == 0 || i == ref.size()) return false;
  for (std::size_t j = i; j < ref.size(); ++j) {
    if (!IsAsciiDigit(ref[j]) || r > kMaxRows) return false;
    r = r * 10 + static_cast<std::size_t>(ref[j] - '0');
  }
  if (r == 0 || r > kMaxRows || col > kMaxColumns) return false;
  *row = r - 1;
  *column = col - 1;
  return true;
}

// The prefixes of kUnknownFunctionPrefixes dropped wherever they begin a name outside quotes:
// "_xludf.WLJE(1001,DQYE)" -> "WLJE(1001,DQYE)". UTF-8: an ASCII byte is always a character of its own.
std::string WithoutUnknownFunctionPrefixes(std::string_view formula) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < formula.size();) {
    const char c = formula[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (i == 0 || !(IsAsciiLetterOrDigit(formula[i - 1]) || formula[i - 1] == '_' || formula[i - 1] == '.' ||
                           IsHigh(formula[i - 1]))) {
      const auto* prefix = std::find_if(std::begin(kUnknownFunctionPrefixes), std::end(kUnknownFunctionPrefixes),
                                        [&](std::string_view p) { return StartsWithNoCase(formula.substr(i), p); });
      if (prefix != std::end(kUnknownFunctionPrefixes)) {
        i += prefix->size();
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

// A shared formula's text for a follower `rows` and `columns` away from its master: the master's text with its
// relative references moved, as the spreadsheet shows the follower. Our formulas refer to no cells, but a
// spreadsheet reads some of their parameters as references (the code range 1:3 as rows 1 to 3) and moves
// those as it fills a formula down or across; everything else (codes, items, names, constants) stays, so a
// follower of a master without such parameters gets the master's text as it is. Nullopt when a reference
// would leave the sheet (the spreadsheet shows #REF! there).
std::optional<std::string> MovedFormula(std::string_view master, long rows, long columns) {
  std::string out;
  const auto isRunByte = [](char c) {
    return IsAsciiLetterOrDigit(c) || c == '_' || c == '$' || c == '.' || c == ':' || IsHigh(c);
  };
  for (std::size_t i = 0; i < master.size();) {
    const char c = master[i];
    if (c == '\'' || c == '"') {
      std::size_t close = master.find(c, i + 1);
      close = close == std::string_view::npos ? master.size() : close + 1;
      out += master.substr(i, close - i);
      i = close;
      continue;
    }
    if (!isRunByte(c)) {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < master.size() && isRunByte(master[end])) ++end;
    const std::string_view run = master.substr(i, end - i);
    // A function's name, or a sheet's before "!", is no reference.
    if (end < master.size() && (master[end] == '(' || master[end] == '!')) {
      out += run;
    } else if (!MoveRun(run, rows, columns, &out)) {
      return std::nullopt;
    }
    i = end;
  }
  return out;
}

std::string SheetReference(std::string_view name) {
  // A plain word: letters (any script), digits and "_" or ".", not beginning with a digit or ".", and not a
  // cell's name (which the spreadsheet would read instead).
  bool plain = !name.empty() && !IsAsciiDigit(name[0]) && name[0] != '.';
  for (char c : name) plain = plain && (IsAsciiLetterOrDigit(c) || c == '_' || c == '.' || IsHigh(c));
  std::size_t row = 0, column = 0;
  if (plain && ParseCellName(name, &row, &column)) plain = false;
  if (plain) return std::string(name);
  std::string quoted = "'";
  for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}
