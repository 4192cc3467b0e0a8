// Cell references of the host's spreadsheets: column letters and numbers, reading "B12" and "A1:C5", and the
// zero-padded number text. Exported for the host; the function objects do not use them.
#include "pubfunc/pubfunc.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

// The byte with the given code, taken modulo 256 as a char conversion would, in unsigned arithmetic so that no
// long overflows on the way.
[[nodiscard]] char ByteOf(unsigned long long code) {
  return static_cast<char>(static_cast<unsigned char>(code & 0xFFu));
}

// What reading a cell text found. Letters with something behind them always give a row (0 when it is not a
// number); only a row other than 0 goes on to give the column, and only then is the text a cell.
struct CellReading {
  bool hasRow = false;
  int row = 0;
  bool isCell = false;
  int column = 0;
};

[[nodiscard]] CellReading ReadCell(std::string_view cell) {
  CellReading r;
  const AnsiString text = AnsiUpperCase(TrimView(cell));
  std::size_t letters = 0;
  while (letters < text.size() && IsAsciiLetter(text[letters])) ++letters;
  if (letters == 0 || letters == text.size()) return r;
  r.hasRow = true;
  r.row = StrToIntDef(std::string_view(text).substr(letters), 0);
  if (r.row == 0) return r;
  // Base 26 with A = 1. A long run of letters wraps modulo 2^32, as the 32-bit column always has, rather than
  // overflowing: "FXSHRXX" is 2^31 and reads as INT_MIN.
  std::uint32_t column = 0;
  for (std::size_t i = 0; i < letters; ++i) column = column * 26u + static_cast<std::uint32_t>(text[i] - 'A' + 1);
  r.column = static_cast<int>(column);
  r.isCell = true;
  return r;
}

// Writes what the reading produced; anything it did not produce, and any null pointer, is left alone.
template <typename Int>
bool WriteCell(const CellReading& r, Int* row, Int* column) {
  if (r.hasRow && row) *row = r.row;
  if (r.isCell && column) *column = r.column;
  return r.isCell;
}

// The two cell texts of a range, cut at its first ":" (found character by character). A colon at either end
// leaves a one-cell range: "A1:" and ":A1" both give "A1" twice; "A1:B2:C3" gives "A1" and "B2:C3".
struct RangeCells {
  AnsiString first;
  AnsiString last;
};

[[nodiscard]] RangeCells SplitRange(std::string_view range) {
  const long long p = AnsiFind(range, ":");
  const long long size = static_cast<long long>(range.size());
  if (p <= 0) return {AnsiString(range), AnsiString(range)};
  if (p == 1) return {AnsiString(TailView(range, 2)), AnsiString(TailView(range, 2))};
  if (p == size) return {SubStr(range, 1, size - 1), SubStr(range, 1, size - 1)};
  return {SubStr(range, 1, p - 1), AnsiString(TailView(range, p + 1))};
}

template <typename Int>
bool WriteRange(const AnsiString& range, AnsiString& firstCell, AnsiString& lastCell, Int* firstRow, Int* firstColumn,
                Int* lastRow, Int* lastColumn) {
  // Cut before writing: the caller may pass the range itself as one of the cell texts.
  RangeCells cells = SplitRange(range);
  const CellReading first = ReadCell(cells.first);
  const CellReading last = ReadCell(cells.last);
  firstCell = std::move(cells.first);
  lastCell = std::move(cells.last);
  const bool firstOk = WriteCell(first, firstRow, firstColumn);
  const bool lastOk = WriteCell(last, lastRow, lastColumn);
  return firstOk && lastOk && first.row <= last.row && first.column <= last.column;
}

}  // namespace

AnsiString ColumnID(long column) {
  if (column <= 26) return AnsiString(1, ByteOf(static_cast<unsigned long long>(column) + ('A' - 1)));
  // Two bytes from here on; past 702 the first one runs beyond "Z" in byte order (703 gives "[A").
  const unsigned long long c = static_cast<unsigned long long>(column) - 1;
  return {ByteOf('A' - 1 + c / 26), ByteOf('A' + c % 26)};
}

AnsiString CellID(long row, long column) { return ColumnID(column) + IntToStr(row); }

bool CellRowCol(const AnsiString& cell, int* row, int* column) { return WriteCell(ReadCell(cell), row, column); }

bool CellRowCol(const AnsiString& cell, long* row, long* column) { return WriteCell(ReadCell(cell), row, column); }

bool CellRange(const AnsiString& range, AnsiString& firstCell, AnsiString& lastCell, int* firstRow, int* firstColumn,
               int* lastRow, int* lastColumn) {
  // This form has always taken a missing last column to mean "only the cell texts are wanted".
  if (!lastColumn) return WriteRange<int>(range, firstCell, lastCell, nullptr, nullptr, nullptr, nullptr);
  return WriteRange(range, firstCell, lastCell, firstRow, firstColumn, lastRow, lastColumn);
}

bool CellRange(const AnsiString& range, AnsiString& firstCell, AnsiString& lastCell, long* firstRow, long* firstColumn,
               long* lastRow, long* lastColumn) {
  return WriteRange(range, firstCell, lastCell, firstRow, firstColumn, lastRow, lastColumn);
}

AnsiString AnsiCode(int number, int width) {
  AnsiString digits = IntToStr(number);
  if (width <= 0 || digits.size() >= static_cast<std::size_t>(width)) return digits;
  return AnsiString(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
}
