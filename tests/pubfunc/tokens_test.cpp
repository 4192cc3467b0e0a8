// Identifiers, constants, call names, brackets, the upper-caser, the token cutter and the code counter.
#include <gtest/gtest.h>

#include "gbk_test_util.h"
#include "pubfunc/pubfunc.h"

namespace {

// The source is cut in place, so each row works on its own copy and checks both halves. Without a
// delimiter in the text the whole source is the token and nothing remains. An empty token does not
// mean the end: ",x" gives one and still leaves "x".
TEST(AsGetToken, CutsTheFirstTokenAndItsDelimiter) {
  struct Case {
    const char* source;
    const char* delimiter;
    const char* token;
    const char* rest;
  } cases[] = {
      {"a,b,c", ",", "a", "b,c"},
      {"abc", ",", "abc", ""},
      {"abc", "", "abc", ""},
      {"a||b", "||", "a", "b"},
      {",x", ",", "", "x"},
      {"", ",", "", ""},
      // the delimiter's first byte as the trail byte of a Chinese character does not count
      {"\xB0\x7C" "a|b", "|", "\xB0\x7C" "a", "b"},
      {"中文,x", ",", "中文", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.source));
    AnsiString source = c.source;
    EXPECT_BYTES(asGetToken(source, c.delimiter), c.token);
    EXPECT_BYTES(source, c.rest);
  }
}

// Both arguments name the same object, so a delimiter held by reference would change as soon as
// the source is cut. Its length has to be settled before that. The match is at the first byte,
// which leaves an empty token and an empty rest.
TEST(AsGetToken, SourceUsedAsItsOwnDelimiterEmptiesIt) {
  AnsiString s = "ab";
  EXPECT_EQ(asGetToken(s, s), "");
  EXPECT_EQ(s, "");
}

// Only the two totals matter: ")(" has one of each and passes. A true result therefore does not
// promise that nRightBracket will find a match.
TEST(BCheckBrackets, CountsWithoutLookingAtOrder) {
  EXPECT_TRUE(bCheckBrackets(""));
  EXPECT_TRUE(bCheckBrackets(")("));
  EXPECT_TRUE(bCheckBrackets("F(A(B)C)"));
  EXPECT_FALSE(bCheckBrackets("(("));
  EXPECT_TRUE(bCheckBrackets("'(' )"));  // quotes are not considered
}

// The start has to be on a "(" itself. Position 1 of "F(A(B)C)" is the "F" and gives 0, as do
// positions outside the text and a bracket that is never closed.
TEST(NRightBracket, FindsTheMatchOrZero) {
  struct Case {
    const char* formula;
    int pos;
    int expected;
  } cases[] = {
      {"F(A(B)C)", 2, 8}, {"F(A(B)C)", 4, 6}, {"F(A", 2, 0}, {"F(A(B)C)", 1, 0},
      {"F(A(B)C)", 0, 0}, {"F(A(B)C)", -5, 0}, {"F(A(B)C)", 9, 0}, {"", 1, 0},
      {"(')')", 1, 3},  // a bracket inside a constant counts like any other
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.formula) + " @" + std::to_string(c.pos));
    EXPECT_EQ(nRightBracket(c.formula, c.pos), c.expected);
  }
}

// The carry runs from the right: in "1Z" with radix 36 the Z turns to 0 and the 1 to 2. "*" means
// the next number would need another digit, and "?" an empty number or a byte that is no digit in
// the radix. Radix 1 and 37 count as 10 here. The validated flag changes the outcome: an empty
// number gives "*" instead of "?", and "a" becomes "b" in lower case, where the unvalidated "a9"
// comes back as "AA".
TEST(AsNextNo, CountsUpKeepingTheWidth) {
  struct Case {
    const char* number;
    int radix;
    bool validated;
    const char* expected;
  } cases[] = {
      {"0099", 10, false, "0100"}, {"19", 10, false, "20"},    {"99", 10, false, "*"},
      {"", 10, false, "?"},        {"12X", 10, false, "?"},    {"a9", 16, false, "AA"},
      {"1Z", 36, false, "20"},     {"0F", 16, false, "10"},    {"FF", 16, false, "*"},
      {"101", 2, false, "110"},    {"102", 2, false, "?"},     {"19", 1, false, "20"},
      {"19", 37, false, "20"},     {"", 10, true, "*"},        {"9", 16, true, "A"},
      {"9", 10, true, "*"},        {"a", 16, true, "b"},       {"\xB0", 36, false, "?"},
      {"-1", 10, false, "?"},      {"0", 10, false, "1"},      {"A9", 10, false, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.number) + " radix " + std::to_string(c.radix) + (c.validated ? " validated" : ""));
    EXPECT_BYTES(asNextNo(c.number, c.radix, c.validated), c.expected);
  }
}

// When no quote is found the position is one past the text and the length is 1, as "x=ab" shows
// with 5 and 1. A caller has to test the returned string, since the length is not 0 on a miss.
TEST(GetCharConst, FindsAConstantWithItsQuotes) {
  struct Case {
    const char* formula;
    int start;
    char quote;
    const char* expected;
    int position;
    int length;
  } cases[] = {
      {"x='ab'+1", 1, '\'', "'ab'", 3, 4},
      {"x='ab'+'c'", 4, '\'', "'+'", 6, 3},  // from inside a constant, its closing quote opens the next
      {"x=\"ab\"", 1, '"', "\"ab\"", 3, 4},
      {"x='ab", 1, '\'', "'ab", 3, 4},  // unclosed: runs to the end, length counts one past it
      {"x=ab", 1, '\'', "", 5, 1},
      {"'a'", 0, '\'', "'a'", 1, 3},  // a start below 1 is read as 1
      {"'a'", 9, '\'', "", 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    // No row expects -1, so an output the function fails to write shows up as a mismatch.
    int position = -1, length = -1;
    EXPECT_BYTES(GetCharConst(c.formula, c.start, &position, &length, c.quote), c.expected);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(length, c.length);
  }
}

// Leading digits are not part of an identifier, so "12AB" gives "AB" at 3. The start is taken as
// it is and not moved back to the beginning of a word: "AB CD" from 2 gives "B".
TEST(GetTokenID, FindsTheFirstIdentifierOutsideSingleQuotes) {
  struct Case {
    const char* formula;
    int start;
    const char* expected;
    int position;
    int length;
  } cases[] = {
      {"12+ABC_1*2", 1, "ABC_1", 4, 5},
      {"'abc' + X", 1, "X", 9, 1},
      {"A'x'", 1, "A", 1, 1},
      {"12AB", 1, "AB", 3, 2},
      {"_x1", 1, "_x1", 1, 3},
      {"AB CD", 2, "B", 2, 1},
      {"AB CD", 3, "CD", 4, 2},
      {"\"abc\"", 1, "abc", 2, 3},  // double quotes are scanned like other text
      {"'abc", 1, "", 0, 0},        // an unclosed constant hides the rest
      {"'a' 'b' c", 1, "c", 9, 1},
      {"1+2*(3)", 1, "", 0, 0},
      {"", 1, "", 0, 0},
      {"xy", -3, "xy", 1, 2},
      {"中A", 1, "A", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    int position = -1, length = -1;
    EXPECT_BYTES(GetTokenID(c.formula, c.start, &position, &length), c.expected);
    EXPECT_EQ(length, c.length);
    // A row that finds nothing has length 0, and the test then leaves open what position holds.
    if (c.length > 0) {
      EXPECT_EQ(position, c.position);
    }
  }
}

// The length covers the text in the formula, blanks included, while the returned name has them
// removed. "SUM (" runs from 5 to 9 and has length 5, though "SUM(" has only four bytes. Code that
// replaces the call name must use the length and not the size of the result.
TEST(GetFuncID, FindsTheNextCallNameWithItsBracket) {
  struct Case {
    const char* formula;
    int start;
    const char* expected;
    int position;
    int length;
  } cases[] = {
      {"A + SUM (B)", 1, "SUM(", 5, 5},
      {"WLJE(1)", 1, "WLJE(", 1, 5},
      {"A + B", 1, "", 0, 0},
      {"'F(' + G(1)", 1, "G(", 8, 2},
      {"F(1)+G(2)", 2, "G(", 6, 2},
      {"12F\t(x)", 1, "F(", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    int position = -1, length = -1;
    EXPECT_BYTES(GetFuncID(c.formula, c.start, &position, &length), c.expected);
    if (*c.expected) {
      EXPECT_EQ(position, c.position);
      EXPECT_EQ(length, c.length);
    }
  }
}

TEST(SeekTokenID, FindsWholeIdentifiersOnly) {
  EXPECT_EQ(SeekTokenID("ABC+AB", "AB"), 5);
  EXPECT_EQ(SeekTokenID("ABC+ab", "AB"), 0);
  EXPECT_EQ(SeekTokenID("'AB'+AB", "AB"), 6);
  EXPECT_EQ(SeekTokenID("'AB'", "AB"), 0);
  EXPECT_EQ(SeekTokenID("X", ""), 0);
  EXPECT_EQ(SeekTokenID("ZTBH = 1", "ZTBH"), 1);
}

// Names are compared as GetFuncID returns them, with the bracket and without blanks, so "WLJE("
// matches "WLJE (" and a bare "WLJE" finds nothing. In "XWLJE(1)+WLJE(2)" the first call has a
// longer name, so the hit is at 10.
TEST(SeekFuncID, FindsCallNamesOutsideConstants) {
  EXPECT_EQ(SeekFuncID("A+WLJE (1,2)", "WLJE("), 3);
  EXPECT_EQ(SeekFuncID("'WLJE(1)'", "WLJE("), 0);
  EXPECT_EQ(SeekFuncID("WLJE(1)", "wlje("), 0);
  EXPECT_EQ(SeekFuncID("WLJE(1)", "WLJE"), 0);  // the name is searched with its bracket
  EXPECT_EQ(SeekFuncID("XWLJE(1)+WLJE(2)", "WLJE("), 10);
  EXPECT_EQ(SeekFuncID("WLJE_(1)", "WLJE_("), 1);
}

TEST(UpperCaseFormula, LeavesConstantsAlone) {
  struct Case {
    const char* formula;
    const char* expected;
  } cases[] = {
      {"wlje('abc',x)", "WLJE('abc',X)"},
      {"a'b'c", "A'b'C"},
      {"a\"b\"c", "A\"b\"C"},
      {"abc", "ABC"},
      {"a'b", "A'b"},
      {"a\"x'y\" c", "A\"x'y\" c"},  // the apostrophe opens an unclosed constant
      {"a\"x\"b'c'd\"e\"f", "A\"x\"B'c'D\"e\"F"},
      {"a\"x'c'y", "A\"x'c'Y"},  // an unclosed double quote ends at the single-quoted constant
      {"中a\xB0" "a" "b", "中A\xB0" "aB"},  // the trail byte 0x61 of a double-byte character stays
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.formula));
    AnsiString f = c.formula;
    AnsiString& r = UpperCaseFormula(f);
    // The addresses are compared because the result must be the argument itself, changed in place,
    // and not a copy with equal text.
    EXPECT_EQ(&r, &f);
    EXPECT_BYTES(f, c.expected);
  }
}

}  // namespace
