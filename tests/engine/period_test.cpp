// The period check of storage mode and the period resolution of the statement builder.
#include <gtest/gtest.h>

#include "gbk_test_util.h"
#include "test_ffa.h"

namespace {

// The relative parts are added to the report date's year and month, while a positive parameter
// such as 2002 or 11 replaces them. A month below 1 then borrows one year and gains the period
// count once: 3-20 is -17, plus 12 gives -5, written "0-5" in 2003. In the last row the year is
// 2004-2147483648-1 = -2147481645, so the borrow shows there too. An unreadable date counts as
// year 2100, and a missing or unreadable month as 12.
TEST(ResolvePeriod, ResolvesRelativeAndAbsoluteParametersAgainstTheReportDate) {
  struct Case {
    const char* reportDate;
    const char* year;
    const char* month;
    // When set, a month that wraps into an earlier year yields the year 9999 instead of the
    // borrowed one.
    bool atMark;
    // This is the amount a wrap adds: with 13 periods, 3-3 = 0 becomes period 13 of 2003, while
    // 3-2 = 1 needs no wrap.
    int periods;
    const char* expectedYear;
    const char* expectedMonth;
  } cases[] = {
      {"200403", "0", "0", false, 12, "2004", "03"},
      {"200403", "-1", "-2", false, 12, "2003", "01"},
      {"200403", "0", "-3", false, 12, "2003", "12"},
      {"200403", "0", "-3", true, 12, "9999", "12"},
      {"200403", "2002", "11", false, 12, "2002", "11"},
      {"200403", "0", "-20", false, 12, "2003", "0-5"},  // one wrap only
      {"200403", "0", "-2", false, 13, "2004", "01"},
      {"200403", "0", "-3", false, 13, "2003", "13"},
      {"", "0", "0", false, 12, "2100", "12"},
      {"2004", "0", "0", false, 12, "2004", "12"},
      {"20040315", "0", "0", false, 12, "2004", "03"},
      {"abcdef", "-1", "0", false, 12, "2099", "12"},
      {"200403", "2004", "14", false, 12, "2004", "14"},  // never wrapped forward
      {"200403", "x", "y", false, 12, "2004", "03"},      // unreadable parameters count as 0
      {"200400", "0", "0", false, 12, "2003", "12"},
      {"200403", "-2147483648", "-2147483648", false, 12, "-2147481645", "0-2147483633"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reportDate) + " " + c.year + " " + c.month);
    FakeAppClient client;
    client.nPeriodCount = c.periods;
    TestFFA f;
    f.pClient = &client;
    f.asReportDate = c.reportDate;
    f.CaDate.bAtMark = c.atMark;
    f.ResolvePeriod(c.year, c.month);
    EXPECT_BYTES(f.CaDate.asYear, c.expectedYear);
    EXPECT_BYTES(f.CaDate.asMonth, c.expectedMonth);
  }
}

// The resolved year is compared with the current year the client reports. The flag
// kAnotherAccountSet selects which account set is asked, GetSysDate(4) instead of GetSysDate(0),
// and other bits such as 1 do not change that choice.
TEST(ResolvePeriod, TableYearIsEmptyOnlyForTheAccountSetsCurrentYear) {
  struct Case {
    const char* year;
    std::uint32_t flags;
    const char* expectedTableYear;
    const char* expectedCall;
  } cases[] = {
      {"2004", 0, "", "GetSysDate(0)"},
      {"2003", 0, "2003", "GetSysDate(0)"},
      {"2004", TFFA::kAnotherAccountSet, "2004", "GetSysDate(4)"},  // the other account set is in 2002
      {"2002", TFFA::kAnotherAccountSet | 1, "", "GetSysDate(4)"},
      {"2002", 1, "2002", "GetSysDate(0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.year) + " flags " + std::to_string(c.flags));
    FakeAppClient client;
    client.sysDate = "2004";
    client.otherSysDate = "2002";
    TestFFA f;
    f.pClient = &client;
    f.asReportDate = "200403";
    f.nFlags = c.flags;
    f.ResolvePeriod(c.year, "3");
    EXPECT_BYTES(f.CaDate.asTableYear, c.expectedTableYear);
    // Comparing the whole call log also fails on a second query, not just on a wrong argument.
    EXPECT_EQ(client.calls, std::vector<std::string>{c.expectedCall});
  }
}

TEST(ResolvePeriod, ComparesTheCurrentYearByteForByte) {
  FakeAppClient client;
  // The trailing space makes this differ from the resolved "2004", so the table year is kept
  // rather than emptied.
  client.sysDate = "2004 ";
  TestFFA f;
  f.pClient = &client;
  f.asReportDate = "200403";
  f.ResolvePeriod("0", "0");
  EXPECT_BYTES(f.CaDate.asTableYear, "2004");
  client.sysDate = "";  // an empty answer is no year at all
  f.ResolvePeriod("0", "0");
  EXPECT_BYTES(f.CaDate.asTableYear, "2004");
}

// Relative years run from -88 to 0 and absolute ones from 1918 to 9998. A month may not exceed the
// period count in either direction, and may end in one "@", which a year may not.
TEST(CheckPeriod, AcceptsRelativeAndAbsoluteYearsAndMonthsWithinThePeriodCount) {
  struct Case {
    const char* year;
    const char* month;
    int periods;
    bool expected;
  } cases[] = {
      {"0", "3@", 12, true},  {"0", "0", 12, true},      {"-88", "-12", 12, true},  {"1918", "12", 12, true},
      {"9998", "1", 12, true}, {"1917", "1", 12, false},  {"9999", "1", 12, false},  {"-89", "1", 12, false},
      {"1", "1", 12, false},  {"2004", "13", 12, false}, {"2004", "13", 13, true},  {"2004", "-13", 12, false},
      {"", "1", 12, false},   {"2004", "abc", 12, false}, {"2004", "", 12, false},   {"2004", "@", 12, false},
      {"2004", "3@@", 12, false}, {"2004@", "3", 12, false}, {" 2004", "3", 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.year) + "," + c.month + " of " + std::to_string(c.periods));
    FakeAppClient client;
    client.nPeriodCount = c.periods;
    TestFFA f;
    f.pClient = &client;
    EXPECT_EQ(f.CheckPeriod(c.year, c.month), c.expected);
  }
}

// The same object must change its answer once the client's count rises to 13, so the count cannot
// be cached.
TEST(CheckPeriod, ReadsThePeriodCountAtEachCall) {
  FakeAppClient client;
  TestFFA f;
  f.pClient = &client;
  EXPECT_FALSE(f.CheckPeriod("2004", "13"));
  client.nPeriodCount = 13;
  EXPECT_TRUE(f.CheckPeriod("2004", "13"));
}

}  // namespace
