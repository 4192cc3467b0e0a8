// Cell references: column letters, reading cells and ranges, and the zero-padded number text.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "gbk_test_util.h"
#include "pubfunc/pubfunc.h"

namespace {

// What a caller had in its outputs before the call; an output left alone still holds it.
constexpr int kUntouched = -777;

TEST(ColumnID, NamesColumnsUpToZZ) {
  struct Case {
    long column;
    const char* expected;
  };
  // The letters have no zero digit, so multiples of 26 are the edge cases. Counted from zero,
  // column 52 is 51 = 1 * 26 + 25, which gives "A" and "Z"; column 53 is 52 = 2 * 26 + 0, which
  // gives "B" and "A".
  const Case cases[] = {{1, "A"},   {2, "B"},   {26, "Z"},   {27, "AA"},  {28, "AB"},
                        {52, "AZ"}, {53, "BA"}, {676, "YZ"}, {677, "ZA"}, {702, "ZZ"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_BYTES(ColumnID(c.column), c.expected);
  }
}

TEST(ColumnID, RunsPastTheLettersOutsideOneTo702) {
  struct Case {
    long column;
    // A std::string and not a char pointer, because column -64 is expected to give a single zero
    // byte, which a C string could not hold.
    std::string expected;
  };
  // Letters are reached by adding to "@", the byte before "A", with no range check. Column 703 is
  // 702 = 27 * 26 + 0 counted from zero, so its first byte is "@" + 27 = "[". Column -64 lands on
  // byte 0, and -65 wraps to 0xFF.
  const Case cases[] = {
      {703, "[A"},
      {704, "[B"},
      {0, "@"},
      {-1, "?"},
      {-64, std::string(1, '\0')},
      {-65, "\xFF"},
      // LONG_MIN is a multiple of 256, so it wraps to the byte of column 0.
      {LONG_MIN, "@"},
      // 32-bit long: 2147483646 / 26 = 82595524 (byte 4 after wrapping), remainder 22 ("W"); 64-bit long:
      // byte 44 (","), remainder 6 ("G").
      {LONG_MAX, sizeof(long) == 4 ? std::string("\x04W") : std::string(",G")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_BYTES(ColumnID(c.column), c.expected);
  }
}

TEST(CellID, JoinsColumnLettersAndRow) {
  struct Case {
    long row;
    long column;
    const char* expected;
  };
  // The row is the first argument although it stands last in the text. Neither number is checked:
  // a row of -1 or 0 is written as it is, and column 703 brings its "[" along.
  const Case cases[] = {{3, 2, "B3"}, {10, 28, "AB10"}, {1, 702, "ZZ1"}, {-1, 2, "B-1"}, {0, 1, "A0"}, {5, 703, "[A5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_BYTES(CellID(c.row, c.column), c.expected);
  }
}

// The letters are read as a base-26 number with A as 1, so "AAA" is (1 * 26 + 1) * 26 + 1 = 703.
// The rest is read as an integer, which lets in a sign or a blank between letters and digits.
TEST(CellRowCol, ReadsCellReferencesIgnoringBlanksAndCase) {
  struct Case {
    const char* cell;
    int row;
    int column;
  };
  const Case cases[] = {
      {" b12 ", 12, 2}, {"B12", 12, 2}, {"AAA1", 1, 703}, {"zz702", 702, 702},           {"\t\r\nC3\x01", 3, 3},
      {"B-1", -1, 2},   {"A+7", 7, 1},  {"AB 9", 9, 28},  {"Az2147483647", INT_MAX, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    // Starting from a value that no row expects shows that a successful call wrote both outputs.
    int row = kUntouched, column = kUntouched;
    EXPECT_TRUE(CellRowCol(c.cell, &row, &column));
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(column, c.column);
  }
}

// Which outputs a false result writes: none when there are no letters or nothing behind them, only the row (as
// 0) when what follows the letters is not a row other than 0.
struct RejectCase {
  const char* cell;
  bool rowWritten;
};
// The rows fall into two groups. Texts such as "12" or "B" stop before a row is read and write
// nothing. In the others the letters are followed by something that reads as 0 or not at all:
// "B-0" is zero, "B2147483648" is one past INT_MAX, and "B0x1A" is not decimal.
const RejectCase kRejected[] = {
    {"12", false},
    {"B", false},
    {"", false},
    {"   ", false},
    {"\xD6\xD0"
     "1",
     false},
    {"1B2", false},
    {"B0", true},
    {"B1X", true},
    {"B-0", true},
    {"B1.5", true},
    {"B0x1A", true},
    {"B+", true},
    {"B2147483648", true},
    {"B\xD6\xD0", true},
};

TEST(CellRowCol, RejectsTextsThatAreNotCells) {
  for (const RejectCase& c : kRejected) {
    SCOPED_TRACE(Hex(c.cell));
    int row = kUntouched, column = kUntouched;
    EXPECT_FALSE(CellRowCol(c.cell, &row, &column));
    EXPECT_EQ(row, c.rowWritten ? 0 : kUntouched);
    EXPECT_EQ(column, kUntouched);
  }
}

// Runs the same rejects through the long overload, because a version that reads into local
// variables and copies them out could overwrite outputs the int form leaves alone.
TEST(CellRowCol, LongFormWritesExactlyWhatTheIntFormWrites) {
  for (const RejectCase& c : kRejected) {
    SCOPED_TRACE(Hex(c.cell));
    long row = kUntouched, column = kUntouched;
    EXPECT_FALSE(CellRowCol(c.cell, &row, &column));
    EXPECT_EQ(row, c.rowWritten ? 0 : kUntouched);
    EXPECT_EQ(column, kUntouched);
  }
  long row = kUntouched, column = kUntouched;
  EXPECT_TRUE(CellRowCol(" ab-3 ", &row, &column));
  EXPECT_EQ(row, -3);
  EXPECT_EQ(column, 28);
}

TEST(CellRowCol, WrapsLongLetterRunsModulo32Bits) {
  struct Case {
    std::string cell;
    int column;
  };
  // "FXSHRXW" is column 2147483647, so the next one no longer fits and wraps to INT_MIN. The run
  // of 1000 letters shows that the length of the text is not limited and the value simply keeps
  // its low 32 bits.
  const Case cases[] = {
      {"FXSHRXW1", INT_MAX},  // 2^31 - 1
      {"FXSHRXX1", INT_MIN},  // 2^31
      {std::string(1000, 'A') + "1", 1030792151},
  };
  for (const Case& c : cases) {
    // Only the start of the text is traced, to keep the long run of letters out of a failure
    // message.
    SCOPED_TRACE(c.cell.substr(0, 10));
    int row = 0, column = 0;
    EXPECT_TRUE(CellRowCol(c.cell, &row, &column));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, c.column);
    long longColumn = 0;
    long longRow = 0;
    EXPECT_TRUE(CellRowCol(c.cell, &longRow, &longColumn));
    // The long form gives the wrapped 32-bit value even where long has 64 bits, so both overloads
    // agree on all platforms.
    EXPECT_EQ(longColumn, c.column);
  }
}

TEST(CellRowCol, SkipsNullOutputs) {
  int column = kUntouched;
  // The pointer that is not null selects the overload: int here, long in the call below.
  EXPECT_TRUE(CellRowCol("C4", nullptr, &column));
  EXPECT_EQ(column, 3);
  long row = kUntouched;
  EXPECT_TRUE(CellRowCol("C4", &row, nullptr));
  EXPECT_EQ(row, 4);
}

// The four numbers of a range, kUntouched where CellRowCol leaves an output alone.
struct RangeCase {
  const char* range;
  const char* first;
  const char* last;
  int firstRow, firstColumn, lastRow, lastColumn;
  // True only when both cells can be read and the first is neither below nor to the right of the
  // last. The numbers are written even when the order is wrong.
  bool ok;
};
// A missing side takes the text of the other, so "A1:" is the range from A1 to A1. The cut is made
// at the first colon: "A1:B2:C3" leaves "B2:C3" as the last cell, whose letter is followed by no
// readable row, so its row becomes 0 and its column is left alone. "A5:C1" and "C1:A5" each fail
// on one axis only.
const RangeCase kRanges[] = {
    {"A1:C5", "A1", "C5", 1, 1, 5, 3, true},
    {"C5:A1", "C5", "A1", 5, 3, 1, 1, false},
    {"A5:C1", "A5", "C1", 5, 1, 1, 3, false},
    {"C1:A5", "C1", "A5", 1, 3, 5, 1, false},
    {"B7", "B7", "B7", 7, 2, 7, 2, true},
    {"B7:B7", "B7", "B7", 7, 2, 7, 2, true},
    {"A1:", "A1", "A1", 1, 1, 1, 1, true},
    {":A1", "A1", "A1", 1, 1, 1, 1, true},
    // Cut as found, neither trimmed nor upper-cased.
    {" a1 : c5 ", " a1 ", " c5 ", 1, 1, 5, 3, true},
    {"A1:B2:C3", "A1", "B2:C3", 1, 1, 0, kUntouched, false},
    {"X:A1", "X", "A1", kUntouched, kUntouched, 1, 1, false},
    {":", "", "", kUntouched, kUntouched, kUntouched, kUntouched, false},
    {"", "", "", kUntouched, kUntouched, kUntouched, kUntouched, false},
    // After a lead byte the ":" is the second byte of a character, so there is no colon to cut at.
    {"A1\x81:B2", "A1\x81:B2", "A1\x81:B2", 0, kUntouched, 0, kUntouched, false},
    {"\xD6\xD0:A1", "\xD6\xD0", "A1", kUntouched, kUntouched, 1, 1, false},
};

TEST(CellRange, SplitsRangeIntoTwoCellsInOrder) {
  for (const RangeCase& c : kRanges) {
    SCOPED_TRACE(Hex(c.range));
    // The placeholder shows that the texts are overwritten even when the result is empty, as for
    // ":".
    AnsiString first = "?", last = "?";
    int n[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(CellRange(c.range, first, last, &n[0], &n[1], &n[2], &n[3]), c.ok);
    EXPECT_BYTES(first, c.first);
    EXPECT_BYTES(last, c.last);
    EXPECT_EQ(n[0], c.firstRow);
    EXPECT_EQ(n[1], c.firstColumn);
    EXPECT_EQ(n[2], c.lastRow);
    EXPECT_EQ(n[3], c.lastColumn);
  }
}

TEST(CellRange, LongFormGivesTheSameCellsAndNumbers) {
  for (const RangeCase& c : kRanges) {
    SCOPED_TRACE(Hex(c.range));
    AnsiString first = "?", last = "?";
    long n[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(CellRange(c.range, first, last, &n[0], &n[1], &n[2], &n[3]), c.ok);
    EXPECT_BYTES(first, c.first);
    EXPECT_BYTES(last, c.last);
    EXPECT_EQ(n[0], c.firstRow);
    EXPECT_EQ(n[1], c.firstColumn);
    EXPECT_EQ(n[2], c.lastRow);
    EXPECT_EQ(n[3], c.lastColumn);
  }
}

// In the int form a null last-column pointer turns off all four numbers, even where the other
// three pointers are valid. The cells are still read, since "C5:A1" is reported as out of order.
TEST(CellRange, IntFormWithoutLastColumnWritesOnlyTheCellTexts) {
  struct Case {
    const char* range;
    bool ok;
  };
  const Case cases[] = {{"A1:C5", true}, {"C5:A1", false}, {"B2", true}, {"1:2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    AnsiString first, last;
    int n[3] = {kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(CellRange(c.range, first, last, &n[0], &n[1], &n[2], nullptr), c.ok);
    EXPECT_EQ(n[0], kUntouched);
    EXPECT_EQ(n[1], kUntouched);
    EXPECT_EQ(n[2], kUntouched);
  }
  AnsiString first, last;
  // The cast picks the int overload; with four bare nullptr arguments the call would be ambiguous.
  EXPECT_TRUE(CellRange("A1:C5", first, last, static_cast<int*>(nullptr), nullptr, nullptr, nullptr));
  EXPECT_BYTES(first, "A1");
  EXPECT_BYTES(last, "C5");
}

TEST(CellRange, LongFormSkipsEachNullPointer) {
  AnsiString first, last;
  long firstColumn = kUntouched, lastRow = kUntouched;
  // The long form treats each pointer separately, unlike the int form: the two numbers asked for
  // are written although their neighbours are null.
  EXPECT_TRUE(CellRange("B2:D9", first, last, nullptr, &firstColumn, &lastRow, nullptr));
  EXPECT_EQ(firstColumn, 2);
  EXPECT_EQ(lastRow, 9);
  EXPECT_FALSE(CellRange("D9:B2", first, last, static_cast<long*>(nullptr), nullptr, nullptr, nullptr));
  EXPECT_BYTES(first, "D9");
  EXPECT_BYTES(last, "B2");
}

TEST(CellRange, AcceptsTheRangeItselfAsACellText) {
  AnsiString text = "A1:C5";
  AnsiString other;
  int n[4] = {};
  // The range is also the output for the first cell. If "A1" were stored before the last cell was
  // cut, the colon and "C5" would already be gone. The second call checks the same for the other
  // output.
  EXPECT_TRUE(CellRange(text, text, other, &n[0], &n[1], &n[2], &n[3]));
  EXPECT_BYTES(text, "A1");
  EXPECT_BYTES(other, "C5");
  AnsiString again = "B2:D4";
  EXPECT_TRUE(CellRange(again, other, again, &n[0], &n[1], &n[2], &n[3]));
  EXPECT_BYTES(other, "B2");
  EXPECT_BYTES(again, "D4");
}

TEST(AnsiCode, PadsTheDecimalTextWithZerosInFront) {
  struct Case {
    int number;
    int width;
    const char* expected;
  };
  // The minus sign counts towards the width and the zeros go in front of it, so -5 at width 4 is
  // "00-5". A text that is already wide enough is never cut. For the width INT_MIN, subtracting
  // the length of "-7" would leave the int range, yet no zeros may be added.
  const Case cases[] = {
      {12, 4, "0012"},
      {12345, 4, "12345"},
      {1234, 4, "1234"},
      {-5, 4, "00-5"},
      {0, 3, "000"},
      {7, 0, "7"},
      {7, -3, "7"},
      {-7, INT_MIN, "-7"},
      {INT_MIN, 12, "0-2147483648"},
      {INT_MAX, 1, "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_BYTES(AnsiCode(c.number, c.width), c.expected);
  }
}

}  // namespace
