// Positional binding of a stored call, the item-expression check and the expression walk.
#include <gtest/gtest.h>

#include <array>

#include "gbk_test_util.h"
#include "test_ffa.h"

namespace {

// Exactly one trailing mark is cut off: "3@@" leaves "3@", and a lone "@" leaves an empty month,
// not "0".
TEST(BindParams, MovesTheAtMarkOfTheMonthIntoThePeriod) {
  struct Case {
    const char* call;
    const char* expectedMonth;
    bool expectedAtMark;
  } cases[] = {
      {"WLJE_(2004,3@,0,1001,DQYE,0)", "3", true},
      {"WLJE_(2004,3,0,1001,DQYE,0)", "3", false},
      {"WLJE_(2004,-1@,0,1001,DQYE,0)", "-1", true},
      {"WLJE_(2004,@,0)", "", true},
      {"WLJE_(2004,3@@,0)", "3@", true},
      {"WLJE_(2004)", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    TestFFA f;
    // The flag starts as the opposite of the expected value, so BindParams has to write it in both
    // directions, even for "WLJE_(2004)", which has no month at all.
    f.CaDate.bAtMark = !c.expectedAtMark;
    AnsiString code, item, cond;
    f.BindParams(c.call, {&f.asParYear, &f.asParMonth, &f.asParUnit, &code, &item, &cond, nullptr, nullptr,
                          nullptr});
    EXPECT_BYTES(f.asParMonth, c.expectedMonth);
    EXPECT_EQ(f.CaDate.bAtMark, c.expectedAtMark);
  }
}

TEST(BindParams, BindsByPositionAndEmptiesWhatTheCallDoesNotHave) {
  TestFFA f;
  std::array<AnsiString, 9> out;
  // Old text in every output shows that BindParams overwrites positions the call lacks instead of
  // skipping them.
  out.fill("stale");
  // The pointers lead to the same nine strings each time, so the values of one call are the stale
  // content for the next.
  auto pointers = [&out] {
    std::array<AnsiString*, 9> p;
    for (std::size_t i = 0; i < 9; ++i) p[i] = &out[i];
    return p;
  };
  f.BindParams("WLJE_(2004,,0,1001)", pointers());
  // The empty second parameter arrives as "0", while positions five to nine, which the call does
  // not have, become empty.
  EXPECT_EQ(out, (std::array<AnsiString, 9>{"2004", "0", "0", "1001", "", "", "", "", ""}));

  f.BindParams("F(1,2,3,4,5,6,7,8,9,10,11)", pointers());
  EXPECT_EQ(out, (std::array<AnsiString, 9>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
  EXPECT_EQ(f.slParams.Count(), 11);  // the tenth and eleventh stay in the list
  EXPECT_BYTES(f.slParams[10], "11");

  // Text without brackets must also clear the eleven entries left in slParams by the call before.
  f.BindParams("no brackets", pointers());
  EXPECT_EQ(out, (std::array<AnsiString, 9>{}));
  EXPECT_EQ(f.slParams.Count(), 0);
}

// The call text is passed from asStoreText, which is also the first output. Writing "2004" there
// must not disturb the later positions, so the parameters have to be separated before the first
// output is written. Null pointers skip a position: DQYE still lands in the fifth.
TEST(BindParams, ReadsACallTextThatIsItselfAnOutput) {
  TestFFA f;
  f.asStoreText = "WLJE_(2004,3,0,1001,DQYE,0)";
  AnsiString item, cond;
  f.BindParams(f.asStoreText, {&f.asStoreText, &f.asParMonth, nullptr, nullptr, &item, &cond, nullptr, nullptr,
                               nullptr});
  EXPECT_BYTES(f.asStoreText, "2004");
  EXPECT_BYTES(f.asParMonth, "3");
  EXPECT_BYTES(item, "DQYE");
}

// An expression passes when it has at least one identifier, each identifier is in the item list in
// any letter case, and no other sign is refused. Identifiers are taken whole, so "DQYE1" is not
// DQYE followed by a digit, whereas "1DQYE" is a digit followed by DQYE.
TEST(CheckItemExpr, AcceptsOnlyTheFamilysItemsJoinedByArithmetic) {
  struct Case {
    const char* expression;
    bool expected;
  } cases[] = {
      {"DQYE", true},
      {"dffs-JFFS", true},
      {"(DFFS+JFFS)*2", true},
      {"DQYE/100.5", true},
      {"DQYE,DFFS", true},
      {"DQYE + 1", false},  // the blank is not allowed
      {"ABC", false},
      {"123", false},  // no identifier at all
      {"", false},
      {"ABS(DQYE)", false},  // a function name is an identifier like any other
      {"ROUND(DQYE,2)", false},
      {"round", false},
      {"DQYE1", false},
      {"1DQYE", true},  // the digit stays, the identifier begins at the letter
      {"DQYE%2", false},
      {"DQYE'DFFS'", false},
      {"DQYE='A'", false},
      {"DQYE-'", false},  // an open constant ends the identifiers and its quote is not allowed
      {"DQYE\xB0\xA1", false},
      {"DQYE;DROP", false},
  };
  TestFFA f;
  // The verdicts below depend on this list: "ABC" fails only because it is not named here.
  f.SetItemList("DQYE,DFFS,JFFS");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(f.CheckItemExpr(c.expression), c.expected);
  }
}

// The prefix in the expected text marks what was offered. Words such as AND and LIKE are offered
// too, numbers are not, and a doubled quote does not end a constant, so the s in 'it''s' stays
// untouched.
TEST(TranslateText, OffersEveryIdentifierOutsideConstantsToTranslateToken) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"DFFS-JFFS", "YEB.DFFS-YEB.JFFS"},
      {"WLBH='A01' and X>1", "YEB.WLBH='A01' YEB.and YEB.X>1"},
      {"2>1", "2>1"},
      {"", ""},
      {"(DQYE + 12.5) * _X1", "(YEB.DQYE + 12.5) * YEB._X1"},
      {"WLBH LIKE '物料%' AND GSDM='一厂'", "YEB.WLBH YEB.LIKE '物料%' YEB.AND YEB.GSDM='一厂'"},
      {"A='it''s' OR B", "YEB.A='it''s' YEB.OR YEB.B"},
      {"A='open", "YEB.A='open"},  // nothing is offered behind a constant that is never closed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestFFA f;
    EXPECT_BYTES(f.TranslateText("YEB.", "", c.text, false), c.expected);
  }
}

// Going backwards, a replacement that changes the length leaves the positions of the identifiers
// still to come valid.
TEST(TranslateText, OffersTheIdentifiersFromTheLastToTheFirst) {
  TestFFA f;
  // With an empty prefix the text comes back unchanged, so only the recorded order matters here.
  EXPECT_BYTES(f.TranslateText("", "", "A+B*C", false), "A+B*C");
  EXPECT_EQ(f.offered, (std::vector<std::string>{"C", "B", "A"}));
}

}  // namespace
