// Links the shared library itself, not the test archive: every text utility must be reachable as an export
// of vornix.dll / libvornix.so, and answer a worked example through it.
#include <gtest/gtest.h>

#include "pubfunc/pubfunc.h"

namespace {

TEST(Exports, TokensAndBrackets) {
  AnsiString list = "a,b";
  EXPECT_EQ(asGetToken(list, ","), "a");
  EXPECT_TRUE(bCheckBrackets("(x)"));
  // The walk starts on the outer "(" at 2, goes one deeper at 4, comes back at 6 and closes at 8,
  // so the match is the last byte and not the first ")".
  EXPECT_EQ(nRightBracket("F(A(B)C)", 2), 8);
  EXPECT_EQ(asNextNo("0099", 10, false), "0100");
  int pos = 0, len = 0;
  EXPECT_EQ(GetCharConst("x='a'", 1, &pos, &len, '\''), "'a'");
  EXPECT_EQ(GetTokenID("12+ABC", 1, &pos, &len), "ABC");
  EXPECT_EQ(GetFuncID("A + SUM (B)", 1, &pos, &len), "SUM(");
  EXPECT_EQ(SeekTokenID("ABC+AB", "AB"), 5);
  EXPECT_EQ(SeekFuncID("A+WLJE (1,2)", "WLJE("), 3);
  AnsiString f = "wlje('abc',x)";
  EXPECT_EQ(UpperCaseFormula(f), "WLJE('abc',X)");
}

TEST(Exports, ParameterLists) {
  TStringList params;
  SplitParams("WLJE(1, F(2,3), 'a,b', , X)", &params);
  EXPECT_EQ(params.Count(), 5);
  EXPECT_EQ(GetFuncParamList("F(a,(b))+c"), "a,(b)");
  EXPECT_EQ(ApartFunc("X+F(a,(b))+c", 3), "F(a,(b))");
  EXPECT_EQ(asRight("abcdef", 2), "ef");
  EXPECT_EQ(asRightThis("abcdef", 3), "cdef");
  AnsiString e = "ZTBH = 001 and X=1";
  // The expression has to be a named variable because the call writes to it: the value "001" is
  // returned and the clause it came from is replaced by "2>1".
  EXPECT_EQ(asRightValue(e, "ZTBH", "=", "2>1"), "001");
  EXPECT_EQ(asReplaceID("a+A+b", "a", "x", false), "x+x+b");
  EXPECT_EQ(AnalyzeString("a$b$c", "$", 2), "b");
  EXPECT_EQ(PosWith("XAB+AB", "AB", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 5);
}

TEST(Exports, CellsGradesDatesAndNumbers) {
  EXPECT_EQ(ColumnID(27), "AA");
  EXPECT_EQ(CellID(3, 2), "B3");
  int row = 0, col = 0;
  EXPECT_TRUE(CellRowCol(" b12 ", &row, &col));
  long lrow = 0, lcol = 0;
  // An int* does not convert to a long*, so this call binds to a different function from the one
  // above, and each must be exported on its own. CellRange is called both ways below for the same
  // reason.
  EXPECT_TRUE(CellRowCol("AB10", &lrow, &lcol));
  AnsiString first, last;
  int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  EXPECT_TRUE(CellRange("A1:C5", first, last, &r1, &c1, &r2, &c2));
  long l1 = 0, m1 = 0, l2 = 0, m2 = 0;
  EXPECT_TRUE(CellRange("A1:C5", first, last, &l1, &m1, &l2, &m2));
  EXPECT_EQ(AnsiCode(12, 4), "0012");
  EXPECT_EQ(PosOfGrade("3343", 3), 7);
  EXPECT_EQ(LengthOfGrade("3343", 3), 4);
  EXPECT_EQ(LengthToGrade("2A2", 2), 12);
  EXPECT_EQ(LenToGrade("2A2", 2), 2);
  EXPECT_EQ(InWhichGrade("2222", "1001"), 2);
  EXPECT_EQ(RelToAbsYM(0, -3, "200503", 12), "200412");
  EXPECT_EQ(FltCmp(1.006L, 1.001L, 2), 1);
  // The double nearest to 2.675 lies slightly below it, so rounding the stored value exactly would
  // give 2.67. The expected 2.68 means ROUND has to allow for that error.
  EXPECT_DOUBLE_EQ(ROUND(2.675, 2), 2.68);
  EXPECT_EQ(GetGene(2), 1000.0L);
  EXPECT_DOUBLE_EQ(static_cast<double>(ConversionGene(1000, true)), 0.005);
  EXPECT_FALSE(GetCurrDate(1).empty());
  EXPECT_FALSE(GetCurrTime(1).empty());
}

}  // namespace
