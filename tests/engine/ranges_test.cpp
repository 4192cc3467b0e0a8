// Code ranges, their SQL conditions and the unit join condition.
#include <gtest/gtest.h>

#include "gbk_test_util.h"
#include "test_ffa.h"

namespace {

// An empty low end becomes "0" when a high end follows, and an empty high end after a low one
// becomes "A". A code without a colon serves as both ends.
TEST(MakeRange, BringsEveryCodeFormIntoLowColonHigh) {
  struct Case {
    const char* code;
    // When set, "A" is appended to the high end. In byte order digits sort before "A", so
    // 1001:1001A also takes in 10015.
    bool prefix;
    const char* expected;
  } cases[] = {
      {"1001", true, "1001:1001A"},     {"1001:", true, "1001:A"},       {":1099", true, "0:1099A"},
      {"1001:1099", true, "1001:1099A"}, {":", true, ":A"},               {"", true, ":A"},
      {"1001", false, "1001:1001"},      {":1099", false, "0:1099"},      {"1001:1099", false, "1001:1099"},
      {"1001:", false, "1001:A"},        {"1:2:3", true, "1:2:3A"},       {"", false, ":"},
      // A lone lead byte takes the byte behind it, as the parameter splitter reads it: that ":" splits nothing.
      {"\x81:1099", true, "\x81:1099:\x81:1099A"}, {"\xB2\xC4:1099", true, "\xB2\xC4:1099A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + (c.prefix ? " prefix" : ""));
    TestFFA f;
    EXPECT_BYTES(f.MakeRange(c.code, c.prefix), c.expected);
  }
}

// The split is at the first colon, so 1:2:3 gives 1 and 2:3, and text without one is all high end.
// Equal ends make one equality. Empty ends stay empty here, and quotes are doubled after the
// split.
TEST(RangeCondition, WritesOneEqualityOrTwoComparisonsWithQuotedCodes) {
  struct Case {
    const char* range;
    const char* expected;
  } cases[] = {
      {"1001:1001", "YEB.MATNR='1001' "},
      {"1001:1001A", "YEB.MATNR>='1001' and YEB.MATNR<='1001A' "},
      {"0:1099A", "YEB.MATNR>='0' and YEB.MATNR<='1099A' "},
      {"O'N:O'N", "YEB.MATNR='O''N' "},
      {"1001", "YEB.MATNR>='' and YEB.MATNR<='1001' "},
      {"1:2:3", "YEB.MATNR>='1' and YEB.MATNR<='2:3' "},
      {"1001:", "YEB.MATNR>='1001' and YEB.MATNR<='' "},
      {"'';--:x", "YEB.MATNR>=''''';--' and YEB.MATNR<='x' "},
      {"\x81:1\x81:1", "YEB.MATNR>='' and YEB.MATNR<='\x81:1\x81:1' "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    TestFFA f;
    EXPECT_BYTES(f.RangeCondition("YEB.MATNR", c.range), c.expected);
  }
}

// An empty unit adds no condition. Otherwise the text starts with " and ", so it must follow an
// existing condition, and the "%" is placed after the quoted code's own text.
TEST(UnitCondition, JoinsTheDetailUnitsWhoseNumberBeginsWithTheCode) {
  struct Case {
    const char* unit;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"01", " and YEB.BUKRS = DWZD_SAPCODE and DWZD.DWZD_BH LIKE '01%'   and DWZD.DWZD_MX='1'   and "
             "DWZD.DWZD_SAPCODE IS NOT NULL   "},
      {"O'N", " and YEB.BUKRS = DWZD_SAPCODE and DWZD.DWZD_BH LIKE 'O''N%'   and DWZD.DWZD_MX='1'   and "
              "DWZD.DWZD_SAPCODE IS NOT NULL   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    TestFFA f;
    EXPECT_BYTES(f.UnitCondition(c.unit, "YEB"), c.expected);
  }
}

}  // namespace
