// Megabyte expressions on a small stack: the expression walks of the engine are loops, not recursion, and
// still give the right answer.
#include <gtest/gtest.h>

#include <string>

#include "engine/objectexpr.h"
#include "gbk_test_util.h"
#include "small_stack.h"
#include "test_ffa.h"

namespace {

constexpr std::size_t kStack = 256 * 1024;
constexpr int kItems = 100000;

TEST(LongInput, ExpressionWalksHandleAHundredThousandIdentifiers) {
  ASSERT_TRUE(RunWithStack(kStack, [] {
    TestFFA f;
    f.SetItemList("DFFS,JFFS");
    const std::string items = Repeat("DFFS+", kItems) + "JFFS";
    EXPECT_TRUE(f.CheckItemExpr(items));
    EXPECT_FALSE(f.CheckItemExpr(items + "+DQYE"));

    const std::string cond = Repeat("A='x' AND ", kItems) + "B=1";
    EXPECT_EQ(f.TranslateText("YEB.", "", cond, false), Repeat("YEB.A='x' YEB.AND ", kItems) + "YEB.B=1");

    const std::string deep = Repeat("(", kItems * 5) + "A=1" + Repeat(")", kItems * 5);
    EXPECT_TRUE(CheckObjectExpr(deep));
    EXPECT_FALSE(CheckObjectExpr(deep + ")"));
  }));
}

}  // namespace
