// Storage mode: the author's user form checked and turned into the storage form, or refused with its message.
#include <gtest/gtest.h>

#include "gbk_test_util.h"
#include "test_ffa.h"

namespace {

// Feeds written calls to MakeStorageText and compares the resulting storage form and error text
// with the expected bytes. Tables for one family run through RunStorageCases; the tests that vary
// the family or the client's period count drive the object themselves. UseFamily has to come
// before each conversion, as it installs the prefixes, parameter count, item list and client.
// HasCondition is tested by itself because its answer decides whether the last written parameter
// is read as the object expression or as the item.
constexpr char kParamCount[] = "错误的参数个数";
constexpr char kPeriod[] = "错误的财务日期";
constexpr char kItemExpr[] = "错误的取数对象式";
constexpr char kObjectExpr[] = "错误的取数条件";

// Exactly one of the two expectations is non-empty in each case, so a refusal must also leave no
// storage form and a success no message.
struct Case {
  const char* call;
  const char* expectedStore;  // empty when refused
  const char* expectedError;  // empty on success
};

// Each case gets a new client and function object, so no result depends on the cases before it.
void RunStorageCases(const Family& family, const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->call);
    FakeAppClient client;
    TestFFA f;
    UseFamily(f, family, &client);
    // Both outputs start with leftovers, so a case passes only if the conversion overwrites the
    // one it has nothing to say in with an empty text.
    f.asError = "stale";
    f.asStoreText = "stale";
    f.MakeStorageText(c->call);
    // The call is kept as written, blanks included, even when it is refused.
    EXPECT_BYTES(f.asUserText, c->call);
    EXPECT_BYTES(f.asStoreText, c->expectedStore);
    EXPECT_BYTES(f.asError, c->expectedError);
  }
}

// Operators are found as plain substrings, not as words: MOTOR holds "OR" and NOTE holds "NOT".
// The scan steps over a GBK lead byte together with the byte behind it, so in "\xB0OR" only "R" is
// left to compare, and in "\xB0=" the "=" is swallowed.
TEST(HasCondition, FindsTheOperatorsAnywhereCaseSensitivelyOnCharacterBoundaries) {
  struct HasCase {
    const char* text;
    bool expected;
  } cases[] = {
      {"WLJE(1001,DQYE)", false},
      {"WLJE(2005,3,1001,DQYE,WLBH='A1')", true},
      {"WLJE(2005,3,MOTOR,DQYE)", true},  // "OR" inside a code counts
      {"WLJE(1001,DQYE,X AND Y)", true},
      {"WLJE(1001,DQYE,X and Y)", false},
      {"WLJE(1001,DQYE,NOTE)", true},
      {"F(A<B)", true},
      {"F(A>B)", true},
      {"F(LIKE)", true},
      {"F(MX)", true},
      {"F(X IN (1))", true},
      {"F(XIN(1))", false},  // " IN" needs its blank
      {"F(in)", false},
      {"WLFLJE(1,DQYE)", false},
      {"F(\xB0OR)", false},  // "\xB0O" is one character: "OR" would begin on its trail byte
      {"F(\xB0=)", false},
      {"F(物料=1)", true},
      {"", false},
  };
  // No family or client is installed, since the answer depends on the text alone.
  TestFFA f;
  for (const HasCase& c : cases) {
    SCOPED_TRACE(Hex(c.text));
    EXPECT_EQ(f.HasCondition(c.text), c.expected);
  }
}

// Without an operator, a short call first gets "0" as its object expression. If one parameter is
// then still missing, "0" goes into the third place; if two or three are missing, the zeros go in
// front. WLJE(5,1001,DQYE) has three entries, becomes four with the object expression and gets two
// zeros in front: (0,0,5,1001,DQYE,0). WLJE(2005,3,1001,DQYE) becomes five and gets its zero
// third: (2005,3,0,1001,DQYE,0).
TEST(StorageMode, PutsTheOmittedParametersWhereTheTableSays) {
  const Case cases[] = {
      {"WLJE(1001,DQYE)", "WLJE_(0,0,0,1001,DQYE,0)", ""},
      {"WLJE( 2005 , 3 ,0,1001,DQYE)", "WLJE_(2005,3,0,1001,DQYE,0)", ""},
      {"WLJE(2005,3,1001,DQYE,WLBH='A1')", "WLJE_(2005,3,0,1001,DQYE,WLBH='A1')", ""},
      {"WLJE(0,0,1001,DQYE,WLBH='A1')", "WLJE_(0,0,0,1001,DQYE,WLBH='A1')", ""},
      {"WLJE(1001,DQYE,WLBH='A1')", "WLJE_(0,0,0,1001,DQYE,WLBH='A1')", ""},
      {"WLJE(2005,3,5,1001,DQYE,WLBH='A1')", "WLJE_(2005,3,5,1001,DQYE,WLBH='A1')", ""},
      {"WLJE(2005,3,1001,DQYE)", "WLJE_(2005,3,0,1001,DQYE,0)", ""},
      {"WLJE(5,1001,DQYE)", "WLJE_(0,0,5,1001,DQYE,0)", ""},
      {"WLJE(5,1001,DQYE,WLBH='A1')", "WLJE_(0,0,5,1001,DQYE,WLBH='A1')", ""},
      {"WLJE(2005,3,5,1001,DQYE)", "WLJE_(2005,3,5,1001,DQYE,0)", ""},
      {"WLJE(-1,3@,,1001,DQYE)", "WLJE_(-1,3@,0,1001,DQYE,0)", ""},  // an empty parameter is "0"
      {"WLPZJE(1001,DQYE)", "WLJE_(0,0,0,1001,DQYE,0)", ""},         // another family's name keeps its parameters
      {"WLJE(1001,DQYE,GSDM IN ('1000','2000'))", "WLJE_(0,0,0,1001,DQYE,GSDM IN ('1000','2000'))", ""},
      {"WLJE(1001,DQYE/100,WLBH LIKE '10%')", "WLJE_(0,0,0,1001,DQYE/100,WLBH LIKE '10%')", ""},
  };
  RunStorageCases(kPlain, std::begin(cases), std::end(cases));
}

// Six-parameter families accept two to six written parameters, because at most the three leading
// ones and the object expression can be left out.
TEST(StorageMode, RefusesWrongParameterCounts) {
  const Case cases[] = {
      {"WLJE(DQYE)", "", kParamCount},
      {"WLJE(1,2,3,4,5,6,7)", "", kParamCount},
      {"WLJE()", "", kParamCount},
      {"WLJE(1001,DQYE", "", kParamCount},  // no closing bracket, hence no parameters
      {"WLJE", "", kParamCount},
      {"", "", kParamCount},
  };
  RunStorageCases(kPlain, std::begin(cases), std::end(cases));
}

// Year and month are judged after the defaults are in place: WLJE(abc,1,1001,DQYE) becomes
// (abc,1,0,1001,DQYE,0), which puts "abc" in the year's place. Month 13 fails because the fake
// client reports 12 periods.
TEST(StorageMode, RefusesAnUnacceptablePeriod) {
  const Case cases[] = {
      {"WLJE(1900,1,0,1001,DQYE,0)", "", kPeriod},
      {"WLJE(2004,13,0,1001,DQYE,0)", "", kPeriod},
      {"WLJE(-89,1,1001,DQYE)", "", kPeriod},
      {"WLJE(abc,1,1001,DQYE)", "", kPeriod},
      {"WLJE(1900,1,0,1001,ABC,0)", "", kPeriod},  // the period is checked before the item expression
  };
  RunStorageCases(kPlain, std::begin(cases), std::end(cases));
}

// The item is the entry just before the object expression once the defaults are filled in.
// WLJE(2005,3,0,MOTOR,DQYE) counts as having a condition, so only one zero is added, giving
// (2005,3,0,0,MOTOR,DQYE) with MOTOR as the item. WLJE(1001,DQYE,X1) becomes (0,0,1001,DQYE,X1,0),
// with X1 as the item.
TEST(StorageMode, RefusesAnItemExpressionTheFamilyDoesNotOffer) {
  const Case cases[] = {
      {"WLJE(1001,DFFS)", "", kItemExpr},
      {"WLJE(1001,DQYE + 1)", "", kItemExpr},
      {"WLJE(2005,3,0,MOTOR,DQYE)", "", kItemExpr},  // "OR" puts the defaults in front: MOTOR is the item
      {"WLJE(1001,DQYE,X1)", "", kItemExpr},         // no operator: X1 is the item
  };
  RunStorageCases(kPlain, std::begin(cases), std::end(cases));
}

TEST(StorageMode, RefusesAnObjectExpressionThatCouldEscapeItsBrackets) {
  const Case cases[] = {
      {"WLJE(1001,DQYE,X='(') OR (1=1))", "", kObjectExpr},  // the ")" behind the constant closes early
      {"WLJE(1001,DQYE,WLBH='A)')", "", kObjectExpr},       // the call ends inside the constant: left open
      {"WLJE(1001,DQYE,WLBH='A1';DROP TABLE MMYE)", "", kObjectExpr},
      {"WLJE(1001,DQYE,WLBH='A1' --)", "", kObjectExpr},
      {"WLJE(1001,DQYE,WLBH='A1' /* x)", "", kObjectExpr},
      {"WLJE(1001,DQYE,WLBH='A1' */)", "", kObjectExpr},
      {"WLJE(1001,DQYE,WLBH=[A1])", "", kObjectExpr},
      {"WLJE(1001,DQYE,WLBH=`A1`)", "", kObjectExpr},
      {"WLJE(1001,DQYE,WLBH=\"A1)", "", kObjectExpr},
      {"WLJE(1001,DQYE,WLBH=')'  OR ')(' = ')')", "", kObjectExpr},  // the first ")" ends the call
      // Tokens of one database's own: SQLite's parameter with a bracketed suffix, PostgreSQL's dollar quotes.
      {"WLJE(1001,DQYE,WLBH=:1((') OR 1=1) --((' )))", "", kObjectExpr},
      {"WLJE(1001,DQYE,WLBH=$$'($$ OR 1=1) --')", "", kObjectExpr},
      {"WLJE(1001,DQYE,WLBH='1001\\' OR 1=1)", "", kObjectExpr},
      {"WLJE(1001,DQYE,WLBH='A;--/*1' AND GSDM=\"X;Y\")", "WLJE_(0,0,0,1001,DQYE,WLBH='A;--/*1' AND GSDM=\"X;Y\")", ""},
      {"WLJE(1001,DQYE,WLBH='O''Brien')", "WLJE_(0,0,0,1001,DQYE,WLBH='O''Brien')", ""},
  };
  RunStorageCases(kPlain, std::begin(cases), std::end(cases));
}

// Text before the first "(" and behind its matching ")" does not reach the storage form, and the
// name comes from the family's prefix. So "X+" and "*2" vanish from the second case.
TEST(StorageMode, ReadsOnlyTheFirstBracketedPartOfTheCall) {
  const Case cases[] = {
      {"WLJE(1001,DQYE,1=1) OR (2>1)", "WLJE_(0,0,0,1001,DQYE,1=1)", ""},
      {"X+WLJE(1001,DQYE)*2", "WLJE_(0,0,0,1001,DQYE,0)", ""},
  };
  RunStorageCases(kPlain, std::begin(cases), std::end(cases));
}

// Cost centre families have a seventh parameter between code and item, but the defaults go to the
// same places: WLCBJE(2005,3,1001,2001,DFFS) gets its object expression and then one zero in third
// place. The jflj case shows that item names match in either case and are stored as typed.
TEST(StorageMode, WorksForEveryFamilysConfiguration) {
  struct FamilyCase {
    // A reference is enough, because the family constants live as long as the program.
    const Family& family;
    const char* call;
    const char* expectedStore;
    const char* expectedError;
  } cases[] = {
      {kPlain, "WLJE(1001,DQYE)", "WLJE_(0,0,0,1001,DQYE,0)", ""},
      {kPlainSL, "WLSL(2005,3,1001,DQYE)", "WLSL_(2005,3,0,1001,DQYE,0)", ""},
      {kVoucherJE, "WLPZJE(1001,DFFS-JFFS)", "WLPZJE_(0,0,0,1001,DFFS-JFFS,0)", ""},
      {kVoucherJE, "WLPZJE(1001,DQYE)", "", kItemExpr},
      {kVoucherSL, "WLPZSL(1001,jflj,BWART='101')", "WLPZSL_(0,0,0,1001,jflj,BWART='101')", ""},
      {kCostCentreJE, "WLCBJE(1001,2001,DFFS)", "WLCBJE_(0,0,0,1001,2001,DFFS,0)", ""},
      {kCostCentreJE, "WLCBJE(2005,3,1001,2001,DFFS)", "WLCBJE_(2005,3,0,1001,2001,DFFS,0)", ""},
      {kCostCentreJE, "WLCBJE(2005,3,1001,2001,DFFS,CBZX='C1')", "WLCBJE_(2005,3,0,1001,2001,DFFS,CBZX='C1')",
       ""},
      {kCostCentreJE, "WLCBJE(5,1001,2001,DFFS,CBZX='C1')", "WLCBJE_(0,0,5,1001,2001,DFFS,CBZX='C1')", ""},
      {kCostCentreSL, "WLCBSL(1001,2001,JFLJ,CBZX='C1')", "WLCBSL_(0,0,0,1001,2001,JFLJ,CBZX='C1')", ""},
      {kCostCentreSL, "WLCBSL(2001,JFLJ)", "", kParamCount},  // seven parameters: at least three written
      {kCostCentreSL, "WLCBSL(1,2,3,4,5,6,7,8)", "", kParamCount},
      {kCostCentreSL, "WLCBSL(1001,2001,DQYE)", "", kItemExpr},
      {kClassJE, "WLFLJE(1001,DQYE,WLFL='01')", "WLFLJE_(0,0,0,1001,DQYE,WLFL='01')", ""},
      {kClassSL, "WLFLSL(2004,12,0,1001,DQYE,0)", "WLFLSL_(2004,12,0,1001,DQYE,0)", ""},
  };
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.call);
    FakeAppClient client;
    TestFFA f;
    UseFamily(f, c.family, &client);
    f.MakeStorageText(c.call);
    EXPECT_BYTES(f.asStoreText, c.expectedStore);
    EXPECT_BYTES(f.asError, c.expectedError);
  }
}

// The month's upper limit is read from the client at each conversion, not remembered by the
// function object.
TEST(StorageMode, ChecksTheMonthAgainstTheClientsPeriodCount) {
  FakeAppClient client;
  TestFFA f;
  UseFamily(f, kPlain, &client);
  f.MakeStorageText("WLJE(2004,13,1001,DQYE)");
  EXPECT_BYTES(f.asError, kPeriod);
  // Only the client changes here; the same object must now accept month 13 and clear the message
  // of the refused call.
  client.nPeriodCount = 13;
  f.MakeStorageText("WLJE(2004,13,1001,DQYE)");
  EXPECT_BYTES(f.asStoreText, "WLJE_(2004,13,0,1001,DQYE,0)");
  EXPECT_BYTES(f.asError, "");
}

// The pairs \x81\x5B and \x81\x60 end in the byte values of "[" and "`", both refused outside
// quotes. Inside a constant they must pass as character halves, or ordinary Chinese text would be
// refused.
TEST(StorageMode, PassesGbkTextInsideConstantsUntouched) {
  const Case cases[] = {
      {"WLJE(1001,DQYE,WLBH='钢材')", "WLJE_(0,0,0,1001,DQYE,WLBH='钢材')", ""},
      {"WLJE('物料',DQYE,WLBH LIKE '物%' AND GSDM='一厂')", "WLJE_(0,0,0,'物料',DQYE,WLBH LIKE '物%' AND GSDM='一厂')",
       ""},
      {"WLJE(1001,DQYE,WLBH='\x81\x5B\x81\x60')", "WLJE_(0,0,0,1001,DQYE,WLBH='\x81\x5B\x81\x60')", ""},
      {"WLJE(1001,DQYE,WLBH=\x81\x5B)", "", kObjectExpr},  // outside a constant a trail byte "[" counts as "["
  };
  RunStorageCases(kPlain, std::begin(cases), std::end(cases));
}

}  // namespace
