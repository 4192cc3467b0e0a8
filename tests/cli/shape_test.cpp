// The planner's reading of statements: a statement split at its literals comes back byte for byte, anything a
// placeholder could change the meaning of is not split, and only the shapes the library writes are known.
#include "report/plan/shape.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(SplitLiterals, TakesOutEachLiteralAndGivesTheStatementBack) {
  struct Case {
    std::string statement;
    std::string shape;
    std::vector<std::string> literals;
  };
  const Case cases[] = {
      {" select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A' ",
       " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>=? and YEB.MATNR<=? ", {"1001", "1001A"}},
      {"x='O''N' and y=''", "x=? and y=?", {"O'N", ""}},
      {"select 1", "select 1", {}},
      // A quoted name is copied whole, a quote inside it included.
      {"select \"a'b\" from T where c='1'", "select \"a'b\" from T where c=?", {"1"}},
      // GBK inside and outside literals: a trail byte is not syntax.
      {"x='\xD4\xB2\xB8\xD6%' and \xB1\xED='1'", "x=? and \xB1\xED=?", {"\xD4\xB2\xB8\xD6%", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const auto split = SplitLiterals(c.statement);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->shape, c.shape);
    EXPECT_EQ(split->literals, c.literals);
    EXPECT_EQ(JoinLiterals(split->shape, split->literals), c.statement);
  }
}

TEST(SplitLiterals, LeavesWholeWhatAPlaceholderCouldChange) {
  const char* cases[] = {
      "x='open",                 // an open quote
      "x=\"open",                // an open name
      "x=? and y='1'",           // a parameter already
      "x=:1((') and y='1'",      // a named parameter, the way an escape hides code
      "x=@a", "x=$1",            // other parameter signs
      "x='1' -- and y='2'",      // comments
      "x='1' /* y='2' */",
      "x=E'\\x41'", "x=X'41'",   // a literal glued to a word: another kind of literal
      "x='1' and \x81'",         // a lead byte before ASCII: not GBK, read as SQL reads it
  };
  for (const char* statement : cases) {
    SCOPED_TRACE(statement);
    EXPECT_FALSE(SplitLiterals(statement).has_value());
  }
}

std::optional<KnownShape> ShapeOf(const std::string& statement) {
  const auto split = SplitLiterals(statement);
  if (!split) return std::nullopt;
  return ParseShape(split->shape, split->literals.size());
}

TEST(ParseShape, KnowsTheShapesTheLibraryWrites) {
  using Op = ShapeCondition::Op;
  struct Case {
    std::string statement;
    std::string table;
    bool negated;
    std::string sum;
    std::vector<std::pair<std::string, Op>> conditions;
    bool unitJoin;
  };
  const Case cases[] = {
      {" select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
       "YEB.MANDT='000'  group by  YEB.MATNR",
       "MMYE200403", false, "YEB.SALK3",
       {{"YEB.MATNR", Op::kAtLeast}, {"YEB.MATNR", Op::kAtMost}, {"YEB.MANDT", Op::kEqual}}, false},
      {" select -sum(YEB.JE) from   PSMMCBPZ YEB  where  YEB.MATNR='1' and YEB.KOSTL>='100010' and "
       "YEB.KOSTL<='100010A'  and YEB.GJAHR='2004'  and substr(YEB.BLDAT,5,2)<='03' and YEB.SHKZG='H'  and    "
       "YEB.MANDT='000'  group by  YEB.MATNR,YEB.KOSTL",
       "PSMMCBPZ", true, "YEB.JE",
       {{"YEB.MATNR", Op::kEqual}, {"YEB.KOSTL", Op::kAtLeast}, {"YEB.KOSTL", Op::kAtMost},
        {"YEB.GJAHR", Op::kEqual}, {"substr(YEB.BLDAT,5,2)", Op::kAtMost}, {"YEB.SHKZG", Op::kEqual},
        {"YEB.MANDT", Op::kEqual}},
       false},
      {" select sum(YEB.LBKUM) from   MMFL200403 YEB  ,HZDWZD DWZD  where  YEB.MATNR>='1' and YEB.MATNR<='3A'  "
       "and    YEB.MANDT='000'  and YEB.BUKRS = DWZD_SAPCODE and DWZD.DWZD_BH LIKE '01%'   and DWZD.DWZD_MX='1'  "
       " and DWZD.DWZD_SAPCODE IS NOT NULL    group by  YEB.MATNR",
       "MMFL200403", false, "YEB.LBKUM",
       {{"YEB.MATNR", Op::kAtLeast}, {"YEB.MATNR", Op::kAtMost}, {"YEB.MANDT", Op::kEqual}}, true},
      // Authors' conditions joined by "and": their brackets group nothing.
      {" select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR='1'  and    (YEB.MANDT='000' AND "
       "YEB.BUKRS>='1000') and    ((YEB.BUKRS<>'2000') and YEB.WERKS!='9')  group by  YEB.MATNR",
       "MMYE200403", false, "YEB.SALK3",
       {{"YEB.MATNR", Op::kEqual}, {"YEB.MANDT", Op::kEqual}, {"YEB.BUKRS", Op::kAtLeast},
        {"YEB.BUKRS", Op::kNotEqual}, {"YEB.WERKS", Op::kNotEqual}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const auto shape = ShapeOf(c.statement);
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->table, c.table);
    EXPECT_EQ(shape->negated, c.negated);
    EXPECT_EQ(shape->sumColumn, c.sum);
    ASSERT_EQ(shape->conditions.size(), c.conditions.size());
    for (std::size_t i = 0; i < c.conditions.size(); ++i) {
      EXPECT_EQ(shape->conditions[i].column, c.conditions[i].first);
      EXPECT_EQ(shape->conditions[i].op, c.conditions[i].second);
    }
    for (const ShapeCondition& condition : shape->conditions) {
      EXPECT_EQ(condition.reads, condition.column.rfind("substr(", 0) == 0 ? "YEB.BLDAT" : condition.column);
    }
    EXPECT_EQ(shape->unitJoin, c.unitJoin);
    EXPECT_EQ(shape->unitConditions.size(), c.unitJoin ? 3u : 0u);
  }
}

TEST(ParseShape, LeavesEveryOtherStatementToRunAsItStands) {
  const std::string head = " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR='1' ";
  const std::string tail = " group by  YEB.MATNR";
  const std::string cases[] = {
      head + " and    (YEB.WLMC LIKE 'a%') and    YEB.MANDT='000' " + tail,  // an author's condition
      head + " and    ( 2>1 ) " + tail,                                        // what ZTBH leaves
      head + " or YEB.MANDT='000' " + tail,
      head + " and    (YEB.MANDT='000' OR YEB.BUKRS>='1000') " + tail,         // "or" in an author's condition
      head + " and    (YEB.MANDT='000' " + tail,                             // an open bracket
      head + " and    YEB.MANDT='000') " + tail,                             // a close bracket too many
      head + " and    NOT (YEB.MANDT='000') " + tail,
      head + " and YEB.MANDT<'000' " + tail,
      head + " and YEB.MANDT=YEB.BUKRS " + tail,
      " select sum(YEB.SALK3*2) from   MMYE200403 YEB  where  YEB.MATNR='1' " + tail,  // an item expression
      " select sum(YEB.SALK3) from   SECRET YEB  where  YEB.MATNR='1' " + tail,          // not a material table
      " select sum(YEB.SALK3) from   MMYE200403 YEB, MMFL200403 X  where  YEB.MATNR='1' " + tail,
      " select sum(YEB.SALK3) from   MMYE200403 YEB  ,HZDWZD DWZD  where  YEB.MATNR='1' " + tail,  // no link
      head + " and DWZD.DWZD_MX='1' " + tail,                                  // the dictionary not joined
      head + tail + " limit 1",
      head,                                                                    // no grouping
      "select distinct 8 from LSCONF where 2<1",                               // the no-rows statement
  };
  for (const std::string& statement : cases) {
    SCOPED_TRACE(statement);
    EXPECT_FALSE(ShapeOf(statement).has_value());
  }
}

}  // namespace
