// Periods relative to a base period, comparing and rounding to decimals, their factors, and the current date
// and time texts.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>

#include "gbk_test_util.h"
#include "pubfunc/pubfunc.h"

namespace {

// Checks period arithmetic, decimal comparison and rounding, and the texts for the current date
// and time. The period tests hand their tables to one helper, which calls RelToAbsYM and compares
// the bytes. The rounding tests belong together: GetGene gives a power of ten, ConversionGene
// divides 5 by such a factor to give half a unit of the last decimal, and the ROUND cases show
// that half being added before the digits are cut. The clock tests bracket each call with two
// readings of the time, so a tick during the call does not fail them.
struct PeriodCase {
  int year;
  int month;
  const char* base;
  int periodsPerYear;
  const char* expected;
};

// Takes a half-open pair of pointers so that tables of different lengths can share it. The base is
// traced in hex because some bases are not readable text.
void ExpectPeriods(const PeriodCase* begin, const PeriodCase* end) {
  for (const PeriodCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::to_string(c->year) + ", " + std::to_string(c->month) + " on " + Hex(c->base) + " / " +
                 std::to_string(c->periodsPerYear));
    EXPECT_BYTES(RelToAbsYM(c->year, c->month, c->base, c->periodsPerYear), c->expected);
  }
}

TEST(RelToAbsYM, ResolvesRelativeYearsAndMonthsAgainstTheBase) {
  // A year of 0 or less counts from the base year and a month of 0 or less from the base month;
  // positive values are absolute. For 0, -3 on 200503 the month is 3 - 3 = 0, so one year is
  // borrowed: 0 + 12 = 12 in 2004. With 13 periods a year, -1 from period 01 gives period 13 of
  // the year before. Bytes after the sixth are ignored.
  const PeriodCase cases[] = {
      {0, 0, "200503", 12, "200503"},
      {0, -3, "200503", 12, "200412"},
      {2004, -1, "200503", 12, "200402"},
      {-1, 11, "200503", 12, "200411"},
      {2006, 7, "200503", 12, "200607"},
      {0, -2, "200503", 12, "200501"},
      {0, 12, "200503", 12, "200512"},
      {0, -14, "200503", 12, "200401"},
      {-10, 1, "200503", 12, "199501"},
      // The month is written as given when absolute, even beyond the periods of a year.
      {0, 15, "200503", 12, "200515"},
      {1999, 100, "200503", 12, "1999100"},
      {0, -1, "200501", 13, "200413"},
      {0, 0, "200512x", 12, "200512"},
  };
  ExpectPeriods(std::begin(cases), std::end(cases));
}

TEST(RelToAbsYM, FallsBackToYear9999AndMonth12ForAnUnreadableBase) {
  // The first four bytes and the next two are read separately, and each falls back alone: "2005ab"
  // keeps its year and takes month 12, while four unreadable bytes before "03" give 9999 and month
  // 3.
  const PeriodCase cases[] = {
      {0, 0, "", 12, "999912"},
      {0, 0, "2005", 12, "200512"},
      {0, 0, "abcdxy", 12, "999912"},
      {0, 0, "2005ab", 12, "200512"},
      {0, -1, "2005", 12, "200511"},
      {-1, 0, "", 12, "999812"},
      {2001, 0, "20x5", 12, "200112"},
      {0, 0,
       "\xD6\xD0\xB9\xFA"
       "03",
       12, "999903"},
      // The platform's integer reading skips leading blanks.
      {0, 0, " 200 3", 12, "20003"},
  };
  ExpectPeriods(std::begin(cases), std::end(cases));
}

TEST(RelToAbsYM, BorrowsOneYearOnlyAndWritesWhateverMonthRemains) {
  // One borrow is all there is: 3 - 20 + 12 is -5 and stays negative. A month below 10 gets a "0"
  // in front, sign or not, which gives "20040-5". With 0 periods a year the borrow adds nothing,
  // and the month is written as "00".
  const PeriodCase cases[] = {
      {0, -20, "200503", 12, "20040-5"},
      {0, -3, "200503", 0, "200400"},
      {0, -3, "200503", -12, "20040-12"},
      // The borrow applies to an absolute year as well.
      {2010, -5, "200503", 12, "200910"},
  };
  ExpectPeriods(std::begin(cases), std::end(cases));
}

TEST(RelToAbsYM, KeepsTheArithmeticExactAtTheEdgesOfInt) {
  // The sums need more than 32 bits. In the first row the year is 2005 - 2147483648 - 1 =
  // -2147481644 and the month is 3 - 2147483648 - 2147483648 = -4294967293. In the fourth, 99 -
  // 2147483648 + 2147483647 comes back to 98.
  const PeriodCase cases[] = {
      {INT_MIN, INT_MIN, "200503", INT_MIN, "-21474816440-4294967293"},
      {INT_MIN, 1, "-999", 12, "-214748464701"},
      {INT_MAX, INT_MAX, "200503", 12, "21474836472147483647"},
      {0, INT_MIN, "200599", INT_MAX, "200498"},
      {0, INT_MIN, "2005-9", 12, "20040-2147483645"},
      {0, -5, "200503", INT_MAX, "20042147483645"},
  };
  ExpectPeriods(std::begin(cases), std::end(cases));
}

TEST(FltCmp, GivesTheSignOfTheDifferenceAfterRounding) {
  struct Case {
    long double x;
    long double y;
    int decimals;
    int expected;
  };
  // Both values are rounded before they are compared, so 2.5 equals 3 at no decimals, and 1.23456
  // equals 1.23457 at four, where both are 1.2346. The pairs of 10 and 9 would come out wrong if
  // the rounded texts were compared as text without regard to their length.
  const Case cases[] = {
      {1.004L, 1.001L, 2, 0},
      {1.006L, 1.001L, 2, 1},
      {1.001L, 1.006L, 2, -1},
      {-3, 2, 0, -1},
      {2, -3, 0, 1},
      {2.5L, 3, 0, 0},
      {-2.5L, -3, 0, 0},
      {2.4L, 3, 0, -1},
      {-1, 1, 2, -1},
      {1, -1, 2, 1},
      {-1, -1, 2, 0},
      {-2, -1, 0, -1},
      {-1, -2, 0, 1},
      {10, 9, 0, 1},
      {9, 10, 0, -1},
      {-10, -9, 0, -1},
      {-9, -10, 0, 1},
      {123.456L, 123.456L, 3, 0},
      {1.23456L, 1.23457L, 5, -1},
      {1.23456L, 1.23457L, 4, 0},
      {0.125L, 0.13L, 2, 0},
      {1e20L, 1e19L, 2, 1},
      // Decimals below 1 compare whole numbers.
      {1.5L, 1.4L, -3, 1},
      {1.4L, 1.3L, INT_MIN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<double>(c.x)) + " vs " + std::to_string(static_cast<double>(c.y)) + " to " +
                 std::to_string(c.decimals));
    EXPECT_EQ(FltCmp(c.x, c.y, c.decimals), c.expected);
  }
}

// A negative value that rounds to zero keeps its minus sign, as in "-0.00", and so ranks below a
// plain zero. Two such values are equal to each other.
TEST(FltCmp, PutsANegativeValueRoundedToZeroBelowZero) {
  EXPECT_EQ(FltCmp(-0.001L, 0, 2), -1);
  EXPECT_EQ(FltCmp(0, -0.001L, 2), 1);
  EXPECT_EQ(FltCmp(-0.001L, -0.002L, 2), 0);
  EXPECT_EQ(FltCmp(0.001L, 0.002L, 2), 0);
}

TEST(FltCmp, ComparesToAnyNumberOfDecimalsWithoutGrowingTheText) {
  // The smallest positive value has its first nonzero digit hundreds of decimals or more behind
  // the point, so it differs from 0 only if the comparison really goes that far. Writing out
  // INT_MAX decimals to get there would take about two gigabytes for each text.
  const long double tiny = std::numeric_limits<long double>::denorm_min();
  EXPECT_EQ(FltCmp(tiny, 0, INT_MAX), 1);
  EXPECT_EQ(FltCmp(0, tiny, INT_MAX), -1);
  EXPECT_EQ(FltCmp(-tiny, 0, INT_MAX), -1);
  EXPECT_EQ(FltCmp(tiny, tiny, INT_MAX), 0);
  EXPECT_EQ(FltCmp(1, 1, INT_MAX), 0);
  EXPECT_EQ(FltCmp(1.5L, 1.25L, INT_MAX), 1);
}

TEST(ROUND, RoundsHalvesAwayFromZero) {
  struct Case {
    double x;
    int decimals;
    double expected;
  };
  // Half a unit is added away from zero, the sum is written with 15 significant digits, and the
  // text is cut. For 2.675 the sum is 2.68 even though the stored double is not exactly 2.675. For
  // 0.0000014 at six decimals it is 0.0000019, cut to 0.000001.
  const Case cases[] = {
      {2.675, 2, 2.68},
      {2.674, 2, 2.67},
      {-2.345, 2, -2.35},
      {-2.344, 2, -2.34},
      {1.005, 2, 1.01},
      {2.4, 0, 2},
      {2.5, 0, 3},
      {-2.5, 0, -3},
      {-2.4, 0, -2},
      {0.5, 0, 1},
      {1.23456, 4, 1.2346},
      {7, 3, 7},
      {-7, 3, -7},
      {100, 2, 100},
      {1e20, 2, 1e20},
      // Tiny values are cut in plain digits, never in exponent form.
      {0.0000014, 6, 0.000001},
      {0.0000015, 6, 0.000002},
      {-0.0000015, 6, -0.000002},
      {0.00000049, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " to " + std::to_string(c.decimals));
    // Compared exactly and not within a tolerance: the result must be the same double as the
    // literal.
    EXPECT_EQ(ROUND(c.x, c.decimals), c.expected);
  }
}

TEST(ROUND, GivesZeroForZeroAtAnyDecimals) {
  for (int d = 0; d <= 4; ++d) {
    SCOPED_TRACE(d);
    // With nothing but the half unit in the sum, such as 0.005 at two decimals, the cut must
    // remove all of it.
    EXPECT_EQ(ROUND(0, d), 0);
  }
}

TEST(ROUND, CutsIntoTheIntegerDigitsForNegativeDecimals) {
  struct Case {
    double x;
    int decimals;
    double expected;
  };
  // The half unit stays 0.5 for all negative decimals, and only the cut moves. 123.4 becomes
  // 123.9; -1 keeps "123" and -2 keeps "12", without zeros to fill the lost places. The 2.5
  // becomes 3, written without a point, so it is returned whole.
  const Case cases[] = {
      // -1 adds half a unit and cuts before the point.
      {124.4, -1, 124},
      {124.5, -1, 125},
      {-124.5, -1, -125},
      {0.4, -1, 0},
      // -2 and below also drop integer digits behind the half unit of 0.5.
      {123.4, -2, 12},
      {123.6, -2, 12},
      {98765.4, -3, 987},
      {-123.4, -2, -12},
      // A sum without a point has nothing to cut.
      {2.5, -5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " to " + std::to_string(c.decimals));
    EXPECT_EQ(ROUND(c.x, c.decimals), c.expected);
  }
}

TEST(ROUND, KeepsTheSumWhenTheCutLeavesNothingReadable) {
  // "-0.9" cut to one byte is "-".
  EXPECT_EQ(ROUND(-0.4, -2), -0.9);
  // A cut to nothing leaves the sum too.
  EXPECT_EQ(ROUND(2.675, INT_MIN), 3.175);
}

TEST(ROUND, StaysFiniteAndCalmAtTheEdgesOfDouble) {
  // So many decimals that the half unit vanishes: only the 15 significant digits of the text remain.
  EXPECT_EQ(ROUND(2.675, INT_MAX), 2.675);
  // The factor for 400 decimals is beyond the range of a double and becomes infinite, so the half
  // unit is 5 divided by infinity, which is 0.
  EXPECT_EQ(ROUND(1.0 / 3.0, 400), 0.333333333333333);
  // At 15 significant digits DBL_MAX would be written as 1.79769313486232E308, which lies above
  // the largest double, so the value cannot come back through its text.
  EXPECT_EQ(ROUND(DBL_MAX, 2), DBL_MAX);
  EXPECT_EQ(ROUND(-DBL_MAX, 2), -DBL_MAX);
  EXPECT_EQ(ROUND(std::numeric_limits<double>::infinity(), 2), std::numeric_limits<double>::infinity());
  // NaN is unequal even to itself, so it needs isnan where the infinity above can be compared
  // directly.
  EXPECT_TRUE(std::isnan(ROUND(std::numeric_limits<double>::quiet_NaN(), 2)));
  // DBL_MIN disappears in the half unit of 0.005, and the cut to two decimals leaves 0.
  EXPECT_EQ(ROUND(DBL_MIN, 2), 0);
}

TEST(GetGene, RaisesTenToDecimalsPlusOne) {
  struct Case {
    int decimals;
    long double expected;
  };
  // The exponent is one more than the decimals, which makes 5 divided by the factor half a unit:
  // for two decimals, 5 / 1000 = 0.005. Negative decimals stay at 10.
  const Case cases[] = {
      {0, 10},
      {1, 100},
      {2, 1000},
      {5, 1e6L},
      {-1, 10},
      {-3, 10},
      {INT_MIN, 10},
      // Each product is kept as a double: 10^23 is the double nearest to it, not the extended one.
      {22, static_cast<long double>(1e23)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decimals);
    EXPECT_EQ(GetGene(c.decimals), c.expected);
  }
}

TEST(GetGene, OverflowsToInfinityLikeADouble) {
  // 307 decimals ask for 10^308, still below the largest double of about 1.8 * 10^308; one more
  // gives 10^309 and so infinity.
  EXPECT_TRUE(std::isfinite(GetGene(307)));
  EXPECT_TRUE(std::isinf(GetGene(308)));
  EXPECT_TRUE(std::isinf(GetGene(INT_MAX)));
}

TEST(ConversionGene, DividesFiveByTheFactorInDoublePrecision) {
  struct Case {
    double factor;
    bool positive;
    long double expected;
  };
  // The flag sets the sign of the 5 and not of the result, so a factor of -10 with a true flag
  // gives -0.5. A factor of 0 follows floating-point division and gives an infinity with the sign
  // of the flag.
  const Case cases[] = {
      {1000, true, static_cast<long double>(0.005)},
      {1000, false, static_cast<long double>(-0.005)},
      {10, true, 0.5L},
      {10, false, -0.5L},
      {0.5, true, 10},
      {-10, true, -0.5L},
      {std::numeric_limits<double>::infinity(), true, 0},
      {0, true, std::numeric_limits<long double>::infinity()},
      {0, false, -std::numeric_limits<long double>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.factor) + (c.positive ? " +" : " -"));
    EXPECT_EQ(ConversionGene(c.factor, c.positive), c.expected);
  }
  const long double third = ConversionGene(3, true);
  // Where long double is wider than double, the quotient must still carry no more than double
  // precision; passing it through a double must not change it.
  EXPECT_EQ(third, static_cast<long double>(static_cast<double>(third)));
  EXPECT_NEAR(static_cast<double>(third), 5.0 / 3.0, 1e-15);
}

// The two platform calls take their arguments in opposite order. Both fill a structure owned by
// the caller, so the two times compared in ExpectNow do not share a buffer.
std::tm LocalTm(std::time_t t) {
  std::tm r{};
#if defined(_WIN32)
  localtime_s(&r, &t);
#else
  localtime_r(&t, &r);
#endif
  return r;
}

// Numbers are not padded, so 7 March 2005 is "2005-3-7", and "200537" with an empty separator.
std::string Three(int a, int b, int c, const std::string& separator) {
  return std::to_string(a) + separator + std::to_string(b) + separator + std::to_string(c);
}

// The text must match the clock either just before or just after the call (the second may tick between).
template <typename Render>
void ExpectNow(AnsiString (*call)(long), long kind, Render render) {
  const std::time_t before = std::time(nullptr);
  const AnsiString text = call(kind);
  const std::time_t after = std::time(nullptr);
  const std::string early = render(LocalTm(before));
  const std::string late = render(LocalTm(after));
  EXPECT_TRUE(text == early || text == late) << Hex(text) << " is neither " << early << " nor " << late;
}

TEST(GetCurrDate, WritesTodayWithoutLeadingZeros) {
  struct Case {
    long kind;
    const char* separator;
  };
  // Kinds other than 1 and 2 join the numbers without a separator and are not an error, right up
  // to the ends of the long range.
  const Case cases[] = {{1, "-"}, {2, "/"}, {0, ""}, {3, ""}, {-1, ""}, {LONG_MAX, ""}, {LONG_MIN, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ExpectNow(GetCurrDate, c.kind,
              [&](const std::tm& t) { return Three(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, c.separator); });
  }
}

TEST(GetCurrTime, WritesNowWithoutLeadingZeros) {
  struct Case {
    long kind;
    const char* separator;
  };
  // The kinds do not mean the same as for dates: 1 is ":" here and "-" there, and 2 is "-" here
  // and "/" there. Five past nine and three seconds is "9:5:3" for kind 1.
  const Case cases[] = {{1, ":"}, {2, "-"}, {0, ""}, {3, ""}, {-1, ""}, {LONG_MAX, ""}, {LONG_MIN, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ExpectNow(GetCurrTime, c.kind, [&](const std::tm& t) { return Three(t.tm_hour, t.tm_min, t.tm_sec, c.separator); });
  }
}

}  // namespace
