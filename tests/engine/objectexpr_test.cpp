// The object-expression check: what may stand inside the brackets of a statement's condition or item.
#include <gtest/gtest.h>

#include <string>

#include "engine/objectexpr.h"
#include "gbk_test_util.h"

namespace {

TEST(CheckObjectExpr, AcceptsWhatReportAuthorsWrite) {
  const char* cases[] = {
      "0",
      "",
      "DQYE",
      "(DFFS+JFFS)*2",
      "round(DQYE/100.5,2)",
      "WLBH='A1'",
      "WLBH LIKE '1001%' AND GSDM='1000'",
      "(WLBH='A' OR WLBH='B') AND NOT (GSDM IN ('1','2'))",
      "WLBH<>'1001' AND GSDM!='2' AND X>=1 AND Y<=2 AND Z%2=0",
      "WLBH='O''Brien'",              // a doubled quote stays inside the constant
      "WLBH=''''",                    // a constant holding one quote
      "WLBH='a;b--c/*d*/e[f]g`h$$:1@2#3?{|}~^&'",  // anything but a backslash goes inside a constant
      "\"Col;--[x]\"=1",              // and inside a quoted name
      "\"A\"\"B\"=1",                 // a doubled double quote stays inside the name
      "WLBH='(' AND GSDM=')'",
      "A-B>-1",
      "A/B*C>1",
      "WLBH='A'\r\n\tAND GSDM='1'",
      "WLMC LIKE '圆钢%' AND WLBH='物料'",
      "WLBH='物料' AND GSDM='\x81\x5B\x81\x5D\x81\x60\x81\x40\x81\x7B'",  // refused trail bytes, inside a constant
      "WLBH=物料",                    // GBK text outside a constant: its trail bytes are letters here
  };
  for (const char* c : cases) {
    SCOPED_TRACE(Hex(c));
    EXPECT_TRUE(CheckObjectExpr(c));
  }
}

TEST(CheckObjectExpr, RefusesWhatCouldEscapeTheStatementsRestrictions) {
  const char* cases[] = {
      // Brackets closed early or left open.
      "1=1) OR (2>1",
      ")",
      "X='(') OR (1=1",      // the bracket inside the constant does not count
      "(1=1",
      "((A)",
      // Comments and statement ends.
      "WLBH='A1'; DELETE FROM MMYE",
      "WLBH='A1' --",
      "A--B",
      "WLBH='A1' /* rest",
      "A */ B",
      "A/*/B",
      "WLBH='A1' # rest",
      // Constants and names left open.
      "WLBH='A1",
      "WLBH='O''",           // the doubled quote keeps it open
      "\"WLBH=1",
      "'a'')",               // the doubled quote keeps the constant open to the end
      // Tokens of one database's dialect: parameters (SQLite reads ":1((')" as one token), dollar quotes.
      "WLBH=:1((') OR 1=1) --((' ))",
      "WLBH=:a",
      "WLBH=@a",
      "WLBH=$a",
      "WLBH=?1",
      "WLBH=?",
      "WLBH=#a",
      "WLBH=$$'($$ OR 1=1",
      "WLBH=$t$'($t$ OR 1=1",
      "WLBH=物:1((') OR 1=1) --((' ))",  // after a GBK character too
      // Backslashes escape quotes in some databases' constants: refused inside constants and names too.
      "WLBH='a\\' OR 1=1 OR '\\'",
      "WLBH=E'\\x27'",
      "\"a\\\"=1",
      "WLBH=\\",
      // Quoting of other dialects, and operators no statement needs.
      "[WLBH]=1",
      "WLBH=]",
      "`WLBH`=1",
      "WLBH={fn x}",
      "A|B", "A||B", "A&B", "A^B", "~A", "A;",
      // Control bytes outside constants.
      "WLBH=\x01",
      "WLBH=\x7F",
      "WLBH=\x0B",
      // GBK characters whose trail byte is refused, outside a constant: SQLite lexes bytes.
      "WLBH=\x81\x40", "WLBH=\x81\x5B", "WLBH=\x81\x5C", "WLBH=\x81\x5D", "WLBH=\x81\x5E", "WLBH=\x81\x60",
      "WLBH=\x81\x7B", "WLBH=\x81\x7C", "WLBH=\x81\x7D", "WLBH=\x81\x7E",
      // A single quote inside a name: the translation would read it as a constant and leave a subquery bare.
      "\"'\"=1 OR 0<(SELECT count(*) FROM SECRET) OR \"'\"=1",
      "\"a'b\"=1",
      "WLBH='\x81\x5C'",    // a backslash trail byte is refused even inside a constant
  };
  for (const char* c : cases) {
    SCOPED_TRACE(Hex(c));
    EXPECT_FALSE(CheckObjectExpr(c));
  }
}

TEST(CheckObjectExpr, ReadsEveryByteOutsideConstantsAgainstTheList) {
  // The list is what may stand; every other byte refuses, whatever it is.
  const std::string allowed =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_ \t\r\n(),.+-*/=<>!%";
  for (int b = 1; b < 0x80; ++b) {
    const char c = static_cast<char>(b);
    // Quotes open a constant or a name, and a bracket alone unbalances: both have tests of their own.
    if (c == '\'' || c == '"' || c == '(' || c == ')') continue;
    std::string e = "X=1";
    e += c;
    e += "1";
    SCOPED_TRACE(Hex(e));
    // "-" and "/" and "*" are allowed alone; here they stand between two digits, never as a comment.
    EXPECT_EQ(CheckObjectExpr(e), allowed.find(c) != std::string::npos);
  }
}

}  // namespace
