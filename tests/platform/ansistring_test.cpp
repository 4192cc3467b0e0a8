// The byte-string platform: substring rule, double-byte-aware search, upper-casing, trimming, conversions.
#include <gtest/gtest.h>

#include <climits>

#include "gbk_test_util.h"
#include "platform/ansistring.h"

namespace {

// Pins down the text helpers at the level of single bytes: cutting, searching, upper-casing,
// trimming, number conversion and replacing. The larger tests walk a local table and open a
// SCOPED_TRACE for each row, so a failure names its input; the smaller ones call the helper
// directly. Positions count bytes from 1, and 0 means nothing was found. Bytes above 0x7F are
// written as escapes, and a literal is split after an escape where the next letter would otherwise
// be read as another hex digit. The tests share no state and can run in any order.
TEST(SubView, FollowsTheSubstringRule) {
  struct Case {
    const char* s;
    long long pos, count;
    const char* expected;
  } cases[] = {
      {"abcdef", 3, 2, "cd"}, {"ab", 0, 5, "ab"}, {"ab", -9, 1, "a"},  {"ab", 3, 1, ""},
      {"ab", 1, 0, ""},       {"ab", 1, -1, ""},  {"ab", 2, LLONG_MAX, "b"}, {"", 1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " " + std::to_string(c.pos) + "," + std::to_string(c.count));
    // A start below 1 is moved to 1 without shortening the count, so ("ab", -9, 1) still gives
    // "a". A start past the end or a count of 0 or less gives an empty text. With LLONG_MAX as the
    // count, start plus count would overflow, so the count has to be limited by what is left of
    // the text.
    EXPECT_EQ(SubView(c.s, c.pos, c.count), c.expected);
  }
}

// The result is a byte position even though the search moves by characters: "文" is the second
// character of its row but is found at 3, because the one before it takes two bytes.
TEST(AnsiFind, SkipsOccurrencesThatBeginOnATrailByte) {
  struct Case {
    const char* hay;
    const char* needle;
    int expected;
  } cases[] = {
      {"abc", "bc", 2},
      {"abc", "", 0},
      {"", "a", 0},
      {"\xB0" "AA", "A", 3},          // the first "A" is the trail byte of 0xB0 0x41
      {"\xB0\xB0\xB0" "A", "\xB0" "A", 3},  // characters B0B0, B0A: only the second pair is one
      {"\xB0\xB0" "\xB0" "A", "\xB0\xB0", 1},
      {"中文中", "文", 3},
      {"\xD6\xD0\xCE", "\xD0\xCE", 0},  // straddles two characters
      {"x\xB0", "\xB0", 2},           // a lone lead byte at the end is a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.hay) + " / " + Hex(c.needle));
    EXPECT_EQ(AnsiFind(c.hay, c.needle), c.expected);
  }
  // The plain byte search is the counterpart: it accepts the trail byte at 2 that AnsiFind passes
  // over to reach 3.
  EXPECT_EQ(ByteFind("\xB0" "AA", "A"), 2);
  EXPECT_EQ(ByteFind("abc", ""), 0);
}

TEST(AnsiUpperCase, KeepsDoubleByteCharactersWhole) {
  EXPECT_BYTES(AnsiUpperCase("abc-xyz_09"), "ABC-XYZ_09");
  // The "a" after 0xB0 is the second half of a character and stays, while the "b" behind it is a
  // letter of its own. Changing the trail byte would turn the character into a different one.
  EXPECT_BYTES(AnsiUpperCase("\xB0" "ab"), "\xB0" "aB");
  EXPECT_BYTES(AnsiUpperCase("中a文b"), "中A文B");
  EXPECT_BYTES(AnsiUpperCase("a\xFE" "a"), "A\xFE" "a");
  EXPECT_BYTES(AnsiUpperCase("a\xFF" "a"), "A\xFF" "A");  // 0xFF is no lead byte
  EXPECT_BYTES(AnsiUpperCase("a\x80" "a"), "A\x80" "A");  // 0x80 is no lead byte
}

TEST(Trim, RemovesBlanksAndControlBytesAtBothEnds) {
  EXPECT_EQ(Trim(" \t\r\n a b \x01\x1F"), "a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_BYTES(Trim("\xA1\xA1" "x\xA1\xA1"), "\xA1\xA1" "x\xA1\xA1");  // the ideographic space stays
}

// The default of -1 marks a rejected text. Leading spaces and a sign are accepted, but a leading
// tab, a trailing space, hex notation and values outside the int range are not.
TEST(StrToIntDef, ReadsDecimalIntegersOnly) {
  struct Case {
    const char* s;
    int expected;
  } cases[] = {
      {"12", 12},           {"  -7", -7},         {"+5", 5},         {"0012", 12},
      {"", -1},             {" ", -1},            {"-", -1},         {"12 ", -1},
      {"1x", -1},           {"$FF", -1},          {"0x10", -1},      {"2147483647", 2147483647},
      {"-2147483648", INT_MIN}, {"2147483648", -1}, {"-2147483649", -1}, {"99999999999999999999", -1},
      {"\t5", -1},          {"1.5", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(StrToIntDef(c.s, -1), c.expected);
  }
}

// Unlike the integer reader, this one accepts a trailing blank, as in " -0.5 ". Words such as
// "inf" and "nan" give the default of -99.
TEST(StrToFloatDef, ReadsPlainAndExponentNumbers) {
  struct Case {
    const char* s;
    double expected;
  } cases[] = {
      {"2.68", 2.68}, {" -0.5 ", -0.5}, {"3.", 3.0}, {".5", 0.5}, {"1E-6", 1e-6}, {"+7", 7.0},
      {"", -99},      {"-", -99},       {"1x", -99}, {"inf", -99}, {"nan", -99}, {"0x10", -99}, {"--1", -99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_DOUBLE_EQ(StrToFloatDef(c.s, -99), c.expected);
  }
}

// Rounding to 15 digits hides binary noise, so 0.1 + 0.2 reads "0.3". A sixteen-digit value loses
// its last digit: 1234567890123456 becomes 1.23456789012346E15, or 1234567890123460 in the plain
// form, which never uses an exponent.
TEST(FloatToStr, WritesFifteenSignificantDigits) {
  struct Case {
    double v;
    const char* general;
    const char* plain;
  } cases[] = {
      {2.68, "2.68", "2.68"},
      {2.675 + 0.005, "2.68", "2.68"},
      {0.1 + 0.2, "0.3", "0.3"},
      {-2.35, "-2.35", "-2.35"},
      {100, "100", "100"},
      {0, "0", "0"},
      {1.5e-6, "1.5E-6", "0.0000015"},
      {0.00001, "0.00001", "0.00001"},
      {1e20, "1E20", "100000000000000000000"},
      {123456789012345.0, "123456789012345", "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15", "1234567890123460"},
      {2.9, "2.9", "2.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.general);
    EXPECT_EQ(FloatToStr(c.v), c.general);
    EXPECT_EQ(FloatToStrPlain(c.v), c.plain);
  }
}

TEST(FormatFloat, RoundsHalfAwayFromZero) {
  struct Case {
    const char* pattern;
    long double v;
    const char* expected;
  } cases[] = {
      {"0.00", 1.004L, "1.00"}, {"0.00", 1.006L, "1.01"}, {"0", 2.5L, "3"},     {"0", -2.5L, "-3"},
      {"0", 3.0L, "3"},         {"0.00", 0.125L, "0.13"}, {"0.0", 9.96L, "10.0"}, {"0.00", 0, "0.00"},
      {"0.00", -0.001L, "-0.00"}, {"0", 0.4L, "0"},     {"0.000", 12345.6789L, "12345.679"},
      {"0", 1e20L, "100000000000000000000"}, {"0.00", 1e-30L, "0.00"}, {"0", 999.5L, "1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(static_cast<double>(c.v)));
    EXPECT_EQ(FormatFloat(c.pattern, c.v), c.expected);
  }
}

TEST(StringReplaceAll, StopsOnceTheResultPassesItsCap) {
  const std::string many(1000, 'x');
  // Within the cap the result is whole; past it, the work stops soon after the cap, long before the whole.
  EXPECT_EQ(StringReplaceAll("a.b.c", ".", "::", false, 7), "a::b::c");
  // The whole result would be 1000 * 1000 bytes. With pieces of 1000, the fifth reaches the cap of
  // 5000 exactly and the sixth passes it, hence the upper bound of 6000.
  const AnsiString cut = StringReplaceAll(many, "x", std::string(1000, 'y'), false, 5000);
  EXPECT_GT(cut.size(), 5000u);
  EXPECT_LE(cut.size(), 6000u);
}

TEST(StringReplaceAll, ReplacesLeftToRight) {
  EXPECT_EQ(StringReplaceAll("a.b.c", ".", "::"), "a::b::c");
  // An empty pattern matches nowhere and returns the text as it was.
  EXPECT_EQ(StringReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(StringReplaceAll("aBAb", "ab", "-", true), "--");
  EXPECT_EQ(StringReplaceAll("aBAb", "ab", "-", false), "aBAb");
}

}  // namespace
