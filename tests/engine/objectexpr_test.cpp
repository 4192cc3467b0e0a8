// The object-expression check: what may stand inside the brackets of a statement's condition.
#include <gtest/gtest.h>

#include "engine/objectexpr.h"
#include "gbk_test_util.h"

namespace {

TEST(CheckObjectExpr, AcceptsConditionsThatStayInsideTheirBrackets) {
  const char* cases[] = {
      "0",
      "",
      "WLBH='A1'",
      "WLBH LIKE '1001%' AND GSDM='1000'",
      "(WLBH='A' OR WLBH='B') AND NOT (GSDM IN ('1','2'))",
      "WLBH='O''Brien'",              // a doubled quote stays inside the constant
      "WLBH=''''",                    // a constant holding one quote
      "WLBH='a;b--c/*d*/e[f]g`h'",    // anything goes inside a constant
      "\"Col;--[x]\"=1",              // and inside a quoted name
      "\"A\"\"B\"=1",                 // a doubled double quote closes and reopens the name
      "WLBH='(' AND GSDM=')'",
      "A-B>-1",
      "A/B*C>1",
      "WLBH='物料' AND GSDM='\x81\x5B\x81\x5D\x81\x60'",  // trail bytes "[", "]", "`" inside a constant
      "WLBH=物料",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(Hex(c));
    EXPECT_TRUE(CheckObjectExpr(c));
  }
}

TEST(CheckObjectExpr, RefusesWhatCouldEscapeTheStatementsRestrictions) {
  const char* cases[] = {
      "1=1) OR (2>1",        // closes the bracket early
      ")",
      "X='(') OR (1=1",      // the bracket inside the constant does not count
      "(1=1",                // left open
      "((A)",
      "WLBH='A1'; DELETE FROM MMYE",
      "WLBH='A1' --",
      "A--B",
      "WLBH='A1' /* rest",
      "A */ B",
      "A/*/B",
      "[WLBH]=1",
      "WLBH=]",
      "`WLBH`=1",
      "WLBH='A1",            // constant never closed
      "WLBH='O''",           // the doubled quote keeps it open
      "\"WLBH=1",            // quoted name never closed
      "WLBH=\x81\x5B",       // a trail byte "[" outside a constant counts as "["
      "WLBH=\x81\x5D",
      "WLBH=\x81\x60",
      "'a'')",               // the doubled quote keeps the constant open to the end
  };
  for (const char* c : cases) {
    SCOPED_TRACE(Hex(c));
    EXPECT_FALSE(CheckObjectExpr(c));
  }
}

}  // namespace
