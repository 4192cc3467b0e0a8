// Parameter lists, call splitting, clause values, replacement, fields, whole-word search and tails.
#include <gtest/gtest.h>

#include <vector>

#include "gbk_test_util.h"
#include "pubfunc/pubfunc.h"

namespace {

std::vector<std::string> Split(const AnsiString& call) {
  TStringList list;
  list.Add("stale entry");
  SplitParams(call, &list);
  std::vector<std::string> r;
  for (int i = 0; i < list.Count(); ++i) r.push_back(list[i]);
  return r;
}

TEST(SplitParams, SplitsAtTopLevelCommasOnly) {
  struct Case {
    const char* call;
    std::vector<std::string> expected;
  } cases[] = {
      {"WLJE(1, F(2,3), 'a,b', , X)", {"1", "F(2,3)", "'a,b'", "0", "X"}},
      {"F()", {}},
      {"no bracket", {}},
      {"F(a,)", {"a", "0"}},
      {"F( a ,b )", {"a", "b"}},
      {"F(a,G(b,c)", {}},                  // the first "(" is never closed
      {"F(a,'x)y',b)", {"a", "'x"}},       // brackets are matched before quotes are seen
      {"F(\"a,b\",c)", {"\"a,b\"", "c"}},
      {"F(a,'b,c)", {"a", "'b", "c"}},     // an unclosed quote masks nothing
      {"F(',\",',\",')", {"',\",'", "\"", "'"}},  // the quotes left over are never closed
      {"F((a,b),(c))", {"(a,b)", "(c)"}},
      {"F(\t\n)", {"0"}},
      {"WLJE(中,文)", {"中", "文"}},
      {"F(\xB0,x,y)", {"\xB0,x", "y"}},  // a lead byte takes the comma behind it
      {"X+F(1)+G(2)", {"1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.call));
    EXPECT_EQ(Split(c.call), c.expected);
  }
}

TEST(GetFuncParamList, TakesTheTextInsideTheFirstCall) {
  EXPECT_EQ(GetFuncParamList("F(a,(b))+c"), "a,(b)");
  EXPECT_EQ(GetFuncParamList("F(a"), "");
  EXPECT_EQ(GetFuncParamList("F()"), "");
  EXPECT_EQ(GetFuncParamList("abc"), "");
}

TEST(ApartFunc, TakesTheWholeCallFromTheStart) {
  struct Case {
    const char* formula;
    int start;
    const char* expected;
  } cases[] = {
      {"F(a,(b))", 1, "F(a,(b))"}, {"X+F(a,(b))+c", 3, "F(a,(b))"}, {"F(a,(b))", 6, ""},
      {"F(a,(b)", 1, ""},          {"F(a)", 0, "F(a)"},             {"F(a)", 99, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.formula) + " @" + std::to_string(c.start));
    EXPECT_EQ(ApartFunc(c.formula, c.start), c.expected);
  }
}

TEST(AsRight, TakesTails) {
  EXPECT_EQ(asRight("abcdef", 2), "ef");
  EXPECT_EQ(asRight("ab", 5), "ab");
  EXPECT_EQ(asRight("ab", 0), "");
  EXPECT_EQ(asRight("ab", -1), "");
  EXPECT_EQ(asRightThis("abcdef", 3), "cdef");
  EXPECT_EQ(asRightThis("ab", 5), "");
  EXPECT_EQ(asRightThis("ab", 2), "b");
  EXPECT_EQ(asRightThis("ab", 0), "ab");
  EXPECT_EQ(asRightThis("ab", -7), "ab");
}

TEST(AsRightValue, ReadsAndReplacesAClause) {
  struct Case {
    const char* expression;
    const char* name;
    const char* op;
    const char* clause;
    const char* value;
    const char* after;
  } cases[] = {
      {"ZTBH = 001 and X=1", "ZTBH", "=", "2>1", "001", " 2>1  and X=1"},
      {"ZTBH = 001 and X=1", "ZTBH", "=", "", "001", "ZTBH = 001 and X=1"},
      {"K = (1,2) and X", "K", "=", "", "(1,2)", "K = (1,2) and X"},
      {"K = (1,2) and X", "K", "=", "Y", "(1,2)", " Y  and X"},
      {"'ZTBH=1'", "ZTBH", "=", "2>1", "", "'ZTBH=1'"},
      {"ZTBH<>1 and ZTBH=2", "ZTBH", "=", "2>1", "", "ZTBH<>1 and ZTBH=2"},  // only the first name counts
      {"X=1 and ZTBH=", "ZTBH", "=", "", "", "X=1 and ZTBH="},
      {"ZTBH=,", "ZTBH", "=", "Q", "", " Q ,"},  // an empty value still names the clause
      {"F(ZTBH=7)", "ZTBH", "=", "", "7", "F(ZTBH=7)"},
      {"K=(1,2", "K", "=", "Y", "", "K=(1,2"},
      {"ZTBH", "ZTBH", "=", "", "", "ZTBH"},
      {"A>=5", "A", ">=", "", "5", "A>=5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    AnsiString e = c.expression;
    EXPECT_EQ(asRightValue(e, c.name, c.op, c.clause), c.value);
    EXPECT_EQ(e, c.after);
  }
}

TEST(AsReplaceID, ReplacesEveryOccurrence) {
  struct Case {
    const char* source;
    const char* search;
    const char* replacement;
    bool caseSensitive;
    const char* expected;
  } cases[] = {
      {"a+A+b", "a", "x", false, "x+x+b"},
      {"a+A+b", "a", "x", true, "x+A+b"},
      {"a+b", "", "x", true, ""},
      {"", "a", "x", true, ""},
      {"aaa", "aa", "b", true, "ba"},       // no overlap
      {"aa", "a", "aa", true, "aaaa"},      // a replacement is not searched again
      {"@YYYY@-@YYYY@", "@YYYY@", "2004", true, "2004-2004"},
      {"\xB0" "a" "a", "a", "x", true, "\xB0" "ax"},  // a trail byte is not an occurrence
      {"\xB0" "a" "a", "A", "x", false, "\xB0" "ax"},
      // after "\xB0" the rest begins on a trail byte and is read afresh: its "a" stands alone there
      {"x\xB0" "a", "x\xB0", "-", true, "-a"},
      {"x\xB0" "aa", "X\xB0", "-", false, "-aa"},
      {"x\xB0" "ab\xB0" "a", "\xB0", "-", true, "x-ab-a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.source) + " / " + Hex(c.search));
    EXPECT_BYTES(asReplaceID(c.source, c.search, c.replacement, c.caseSensitive), c.expected);
  }
}

TEST(AsReplaceID, ReadsEachRestAfreshWhenACharacterIsCut) {
  // "\xB0\xB0" found at 1 leaves "\xB0" "a" "a": there "\xB0" takes the first "a", and only the second
  // "a" is an occurrence; upper-casing of that rest must follow the same reading.
  EXPECT_BYTES(asReplaceID("\xB0\xB0\xB0" "aa", "\xB0\xB0", "-", true), "-\xB0" "aa");
  EXPECT_BYTES(asReplaceID("\xB0\xB0\xB0" "aa", "a", "-", true), "\xB0\xB0\xB0" "a-");
  EXPECT_BYTES(asReplaceID("\xB0" "b\xB0" "ba", "\xB0" "b", "", false), "a");
  EXPECT_BYTES(asReplaceID("\xB0\xB0" "a" "\xB0" "A", "\xB0", "", false), "aA");
  // the trail byte "a" cut off its lead begins the rest, is upper-cased there and starts an occurrence
  EXPECT_BYTES(asReplaceID("a\xB0" "a\xB0" "x", "a\xB0", "-", false), "--x");
}

TEST(AnalyzeString, TakesTheNthField) {
  struct Case {
    const char* source;
    const char* separator;
    int n;
    const char* expected;
  } cases[] = {
      {"a$b$c", "$", 1, "a"},  {"a$b$c", "$", 2, "b"},  {"a$b$c", "$", 3, "c"}, {"a$b$c", "$", 4, ""},
      {"a$b$c", "$", 0, "a$b$c"}, {"a$b$c", "$", -3, "a$b$c"}, {"abc", "$", 1, "abc"}, {"abc", "$", 2, ""},
      {"abc", "$", 0, "abc"},  {"ab||cd||ef", "||", 2, "cd"}, {"a$b", "$", 2, "b"}, {"a$b", "$", 3, ""},
      {"$", "$", 2, ""},       {"abc", "", 1, "abc"},   {"abc", "", 2, ""},
      {"\xB0$x$y", "$", 2, "x"},  // plain byte search: the "$" after a lead byte counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " #" + std::to_string(c.n));
    EXPECT_BYTES(AnalyzeString(c.source, c.separator, c.n), c.expected);
  }
}

TEST(PosWith, FindsTheFirstWholeWordOccurrence) {
  const char* upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  struct Case {
    const char* source;
    const char* search;
    const char* word;
    int expected;
  } cases[] = {
      {"XAB+AB", "AB", upper, 5},
      {"XAB+ABY", "AB", upper, 0},
      {"AB", "AB", upper, 1},
      {"AB+", "AB", upper, 1},
      {"ABAB", "AB", upper, 0},
      {"+AB", "AB", "", 2},
      {"xAB", "AB", "", 2},
      {"abc", "", upper, 0},
      {"ABA+AB", "AB", upper, 5},
      // a word byte that is only a trail byte in the word-byte text is no word byte
      {"\x40" "AB", "AB", "\x81\x40", 2},
      {"AB\x81", "AB", "\x81\x40", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.source));
    EXPECT_EQ(PosWith(c.source, c.search, c.word), c.expected);
  }
}

}  // namespace
