// Megabyte formulas with a hundred thousand constants, identifiers or hits, on a 256 KB stack: every text
// utility must walk them in a loop and still give the right answer.
#include <gtest/gtest.h>

#include <string>

#include "pubfunc/pubfunc.h"
#include "gbk_test_util.h"
#include "small_stack.h"

namespace {

constexpr std::size_t kStack = 256 * 1024;
// With this many items on kStack, a function that recursed once per item would have under 3 bytes
// of stack for each call.
constexpr int kItems = 100000;

TEST(LongInput, ScannersWalkManyConstantsAndIdentifiers) {
  const std::string constants = Repeat("'ab' + ", kItems);           // 700 KB of single-quoted constants
  const std::string identifiers = Repeat("abc + ", kItems);           // 600 KB of identifiers
  ASSERT_TRUE(RunWithStack(kStack, [&] {
    int pos = 0, len = 0;
    std::string f = constants + "X";
    EXPECT_EQ(GetTokenID(f, 1, &pos, &len), "X");
    EXPECT_EQ(pos, static_cast<int>(f.size()));
    // "abd" differs from "abc" only in its last byte, so each identifier has to be compared and
    // rejected before the search can report 0.
    EXPECT_EQ(SeekTokenID(identifiers, "abd"), 0);
    EXPECT_EQ(SeekTokenID(identifiers + "abd", "abd"), static_cast<int>(identifiers.size() + 1));
    EXPECT_EQ(SeekFuncID(identifiers + "F (1)", "F("), static_cast<int>(identifiers.size() + 1));
    EXPECT_EQ(GetFuncID(constants + "G(", 1, &pos, &len), "G(");

    std::string upper = Repeat("'ab' + cd + \"ef\" + ", kItems / 2);
    UpperCaseFormula(upper);
    EXPECT_EQ(upper, Repeat("'ab' + CD + \"ef\" + ", kItems / 2));
  }));
}

TEST(LongInput, SplittersAndReplacersStayLinear) {
  ASSERT_TRUE(RunWithStack(kStack, [&] {
    TStringList list;
    SplitParams("F(" + Repeat("G(1,'a,b'),", kItems) + "x)", &list);
    // The commas inside each G(1,'a,b') must not split, so each call is one parameter and the
    // final "x" makes one more. ASSERT_EQ leaves the lambda on a wrong count, so the indexing
    // below does not run on a short list.
    ASSERT_EQ(list.Count(), kItems + 1);
    EXPECT_EQ(list[kItems - 1], "G(1,'a,b')");
    EXPECT_EQ(list[kItems], "x");

    EXPECT_EQ(asReplaceID(Repeat("ab+", kItems), "AB", "x", false), Repeat("x+", kItems));
    EXPECT_EQ(asReplaceID(Repeat("中a", kItems), "a", "b", true), Repeat("中b", kItems));
    // The repeated part takes 3 * kItems bytes and "+" one more, so the first "AB" without a
    // letter before it starts at 3 * kItems + 2.
    EXPECT_EQ(PosWith(Repeat("XAB", kItems) + "+AB", "AB", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 3 * kItems + 2);
    EXPECT_EQ(AnalyzeString(Repeat("f$", kItems) + "last", "$", kItems + 1), "last");

    std::string deep = Repeat("(", kItems * 5) + Repeat(")", kItems * 5);
    EXPECT_EQ(nRightBracket(deep, 1), static_cast<int>(deep.size()));
    EXPECT_TRUE(bCheckBrackets(deep));
    EXPECT_EQ(ApartFunc("F" + deep, 1).size(), deep.size() + 1);

    std::string nines(1 << 20, '9');
    // The leading 1 gives the carry somewhere to end: it runs through 1048575 nines and turns the
    // 1 into 2, so the width holds. With nines alone the number would overflow to "*".
    nines[0] = '1';
    std::string next(1 << 20, '0');
    next[0] = '2';
    EXPECT_EQ(asNextNo(nines, 10, false), next);

    AnsiString expr = Repeat("a = 1 and ", kItems) + "ZTBH = 001";
    EXPECT_EQ(asRightValue(expr, "ZTBH", "=", "2>1"), "001");
  }));
}

}  // namespace
