// The report macros of batch formulas: every macro of the table, the MACRO call loop and "@BMBH@".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "boundary/entrypoints.h"
#include "boundary/records.h"
#include "engine/macros.h"
#include "fuzz/fuzz_input.h"
#include "host/resultobject.h"
#include "pubfunc/pubfunc.h"
#include "gbk_test_util.h"
#include "host/fake_appclient.h"
#include "host/reportcontext.h"
#include "small_stack.h"

namespace {

using KeysAsked = std::vector<std::string>;
using Config = std::map<std::string, std::string>;

// The GBK bytes of the captions, spelled out so that a wrong source encoding cannot hide.
constexpr const char* kUnitCaption = "\xB1\xE0\xD6\xC6\xB5\xA5\xCE\xBB\xA3\xBA";    // 编制单位：
constexpr const char* kAmountCaption = "\xBD\xF0\xB6\xEE\xB5\xA5\xCE\xBB\xA3\xBA";  // 金额单位：
constexpr const char* kYear = "\xC4\xEA";                                           // 年
constexpr const char* kMonth = "\xD4\xC2";                                          // 月
constexpr const char* kDay = "\xC8\xD5";                                            // 日
constexpr const char* kYuan = "\xD4\xAA";                                           // 元

std::string S(const char* a, const char* b = "", const char* c = "", const char* d = "", const char* e = "",
              const char* f = "", const char* g = "") {
  return std::string(a) + b + c + d + e + f + g;
}

// The report of the worked examples: report date 200403, login date 20040315, unit kind 0, own unit 总公司,
// no configuration. The context's other texts are set as well, so a case shows which one a macro takes.
struct Host {
  FakeAppClient client;
  TReportContext context{};
  std::deque<std::string> texts;  // what the context's members point at

  Host() {
    HostTextAssign(client.pszLoginDate, "20040315");
    HostTextAssign(client.pszOwnUnitName, "总公司");
    HostTextAssign(client.pszOwnUnitCode, "0001");
    Set(context.pszReportDate, "200403");
    Set(context.pszDefUnitCode, "0101");
    Set(context.pszUnitName, "分公司");
    Set(context.pszKind12Name, "集团");
    Set(context.pszCategoryCode, "LB01");
    Set(context.pszCategoryName, "工业");
    Set(context.pszAmountUnitName, "万元");
  }
  void Set(char*& member, const std::string& text) { member = texts.emplace_back(text).data(); }

  std::string Calls(const std::string& formula) {
    AnsiString f = formula;
    EXPECT_TRUE(ExpandMacroCalls(&client, &context, f));
    return f;
  }
  std::string Text(const std::string& call) {
    AnsiString t = call;
    ExpandMacroText(&client, &context, t);
    return t;
  }
};

TEST(MacroText, GivesEveryMacroOfTheTableItsValueAndReadsOnlyItsOwnKey) {
  struct Case {
    const char* call;
    std::string expected;
    KeysAsked asked;
  } cases[] = {
      {"MACRO('@DWMC@')", S("'", kUnitCaption, "\xD7\xDC\xB9\xAB\xCB\xBE'"), {}},  // 总公司
      {"MACRO('@DWBH@')", "'0001'", {}},
      {"MACRO('@YYYY@')", S("'2004", kYear, "'"), {}},
      {"MACRO('@MM@')", S("'03", kMonth, "'"), {}},
      {"MACRO('@DD@')", S("'15", kDay, "'"), {}},
      {"MACRO('@JEDW@')", S("'", kAmountCaption, kYuan, "'"), {"GetLsCfg(BB_JEDW)"}},
      {"MACRO('@YEAR@')", S("'2004", kYear, "'"), {}},
      {"MACRO('@MONTH@')", S("'03", kMonth, "'"), {}},
      {"MACRO('@DAY@')", S("'15", kDay, "'"), {}},
      {"MACRO('@DATE@')", S("'2004", kYear, "03", kMonth, "15", kDay, "'"), {}},
      {"MACRO('@LBMC@')", "''", {}},
      {"MACRO('@LBBH@')", "''", {}},
      {"MACRO('@NY@')", "'2004'", {}},
      {"MACRO('@NM@')", "'03'", {}},
      {"MACRO('@ND@')", "'15'", {}},
      {"MACRO('@NR@')", "'20040315'", {}},
      {"MACRO('@JYDWBH@')", "'2002'", {"GetLsCfg(ZW_JYDWBH)"}},
      {"MACRO('@JYDWLB@')", "'010010'", {"GetLsCfg(ZW_JYDWLB)"}},
      {"MACRO('@JYGSXZ@')", "'0010'", {"GetLsCfg(ZW_JYGSXZ)"}},
      {"MACRO('@JYSSJT@')", "'0010'", {"GetLsCfg(ZW_JYSSJT)"}},
      {"MACRO('@JYSYB@')", "'0013'", {"GetLsCfg(ZW_JYSYB)"}},
      // Each macro that occurs is computed once, however often it is written; the others are never asked.
      {"MACRO('@JYSYB@,@jysyb@,@JYSSJT@')", "'0013,0013,0010'", {"GetLsCfg(ZW_JYSSJT)", "GetLsCfg(ZW_JYSYB)"}},
      {"MACRO('@NY@@NM@')", "'200403'", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Host h;
    EXPECT_BYTES(h.Text(c.call), c.expected);
    EXPECT_EQ(h.client.calls, c.asked);
  }
}

TEST(MacroText, TakesTheUnitCaptionAndCodeFromTheContextByUnitKind) {
  struct Case {
    int kind;
    const char* call;
    std::string expected;
  } cases[] = {
      {10, "MACRO(@DWMC@)", S(kUnitCaption, "\xB7\xD6\xB9\xAB\xCB\xBE")},  // 分公司, the unit name
      {10, "MACRO(@DWBH@)", "0101"},
      {10, "MACRO(@LBMC@|@LBBH@)", "|"},
      {11, "MACRO(@DWMC@)", S(kUnitCaption, "\xB9\xA4\xD2\xB5")},  // 工业, the category name
      {11, "MACRO(@DWBH@)", "0001"},
      {11, "MACRO(@LBMC@)", "  \xB9\xA4\xD2\xB5"},
      {11, "MACRO(@LBBH@)", "  LB01"},
      {12, "MACRO(@DWMC@)", S(kUnitCaption, "\xBC\xAF\xCD\xC5")},  // 集团
      {12, "MACRO(@DWBH@)", "0001"},
      {12, "MACRO(@LBMC@|@LBBH@)", "|"},
      {13, "MACRO(@DWMC@)", S(kUnitCaption, "\xD7\xDC\xB9\xAB\xCB\xBE")},  // 总公司, the client's own
      {-1, "MACRO(@DWBH@)", "0001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.call);
    Host h;
    h.context.nUnitKind = c.kind;
    EXPECT_BYTES(h.Text(c.call), c.expected);
  }
}

TEST(MacroText, AsksHzJedwOnlyForModuleHzAndNoKeyWhenTheReportNamesItsAmountUnit) {
  struct Case {
    const char* module;
    const char* amountUnitCode;
    Config config;
    std::string expected;
    KeysAsked asked;
  } cases[] = {
      {"", "", {}, S(kAmountCaption, kYuan), {"GetLsCfg(BB_JEDW)"}},
      {"HZ", "", {}, S(kAmountCaption, kYuan), {"GetLsCfg(HZ_JEDW)"}},
      {"HZ", "", {{"HZ_JEDW", "\xC7\xA7\xD4\xAA"}, {"BB_JEDW", "x"}}, S(kAmountCaption, "\xC7\xA7\xD4\xAA"),
       {"GetLsCfg(HZ_JEDW)"}},
      {"BB", "", {{"HZ_JEDW", "x"}, {"BB_JEDW", "\xCD\xF2\xD4\xAA"}}, S(kAmountCaption, "\xCD\xF2\xD4\xAA"),
       {"GetLsCfg(BB_JEDW)"}},
      {"hz", "", {}, S(kAmountCaption, kYuan), {"GetLsCfg(BB_JEDW)"}},  // exactly "HZ"
      {"HZ ", "", {}, S(kAmountCaption, kYuan), {"GetLsCfg(BB_JEDW)"}},
      {"HZ", "02", {}, S(kAmountCaption, "\xCD\xF2\xD4\xAA"), {}},  // the context's name, 万元
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("module '") + c.module + "' code '" + c.amountUnitCode + "'");
    Host h;
    HostTextAssign(h.client.pszModule, c.module);
    h.Set(h.context.pszAmountUnitCode, c.amountUnitCode);
    h.client.config = c.config;
    EXPECT_BYTES(h.Text("MACRO(@JEDW@)"), c.expected);
    EXPECT_EQ(h.client.calls, c.asked);
  }
}

TEST(MacroText, TakesTheSecondCommaFieldOfTheConfiguredPairs) {
  struct Case {
    const char* key;
    const char* value;
    const char* call;
    const char* expected;
  } cases[] = {
      {"ZW_JYGSXZ", "05,0020", "MACRO(@JYGSXZ@)", "0020"},
      {"ZW_JYGSXZ", "0020", "MACRO(@JYGSXZ@)", ""},  // no comma: an empty field
      {"ZW_JYSSJT", "a,b,c", "MACRO(@JYSSJT@)", "b"},
      {"ZW_JYSYB", ",", "MACRO(@JYSYB@)", ""},
      {"ZW_JYDWBH", "9,9", "MACRO(@JYDWBH@)", "9,9"},  // taken whole
      {"ZW_JYDWLB", "", "MACRO(@JYDWLB@)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    Host h;
    h.client.config[c.key] = c.value;
    EXPECT_BYTES(h.Text(c.call), c.expected);
  }
}

TEST(MacroText, StripsTheFirstTwoSignsOfAnUnknownNameAfterTrimming) {
  struct Case {
    const char* call;
    const char* expected;
  } cases[] = {
      {"MACRO('@XYZ@')", "'XYZ'"},
      {"MACRO('a@b@c@')", "'abc@'"},
      {"MACRO( @XYZ@ )", "XYZ"},
      {"MACRO( '@XYZ@' )", "'XYZ'"},        // the quotes shield the inner blanks, not the outer ones
      {"MACRO(\t@NY@ @X\r\n)", "2004 X"},   // trimmed only because an "@" is left
      {"MACRO( @NY@ )", " 2004 "},          // nothing left to strip, so nothing is trimmed
      {"MACRO(@)", ""},
      {"MACRO()", ""},
      {"no call", ""},
      {"MACRO((a)@b)+1", "(a)b"},           // the first parameter list, whatever follows
      {"MACRO(\x81@@x@)", "\x81@x"},        // an "@" that is a trail byte belongs to its character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.call));
    Host h;
    EXPECT_BYTES(h.Text(c.call), c.expected);
  }
}

TEST(MacroText, FindsALaterMacroInsideAnEarlierValueButNotTheReverse) {
  struct Case {
    const char* ownUnitCode;
    const char* loginDate;
    const char* call;
    const char* expected;
  } cases[] = {
      {"@NY@", "20040315", "MACRO(@DWBH@)", "2004"},         // @NY@ comes after @DWBH@
      {"@DWBH@", "20040315", "MACRO(@DWBH@)", "DWBH"},       // a value is not searched by its own macro
      {"0001", "@DWBH@", "MACRO(@NR@)", "DWBH"},             // @DWBH@ has had its turn before @NR@
      {"@dd@", "20040315", "MACRO(<@DWBH@>)", "<15\xC8\xD5>"},  // found in any letter case there too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Host h;
    HostTextAssign(h.client.pszOwnUnitCode, c.ownUnitCode);
    HostTextAssign(h.client.pszLoginDate, c.loginDate);
    EXPECT_BYTES(h.Text(c.call), c.expected);
  }
}

TEST(MacroText, CutsShortDatesToShorterOrEmptyParts) {
  struct Case {
    const char* reportDate;
    const char* loginDate;
    const char* call;
    std::string expected;
  } cases[] = {
      {"2004", "20040315", "MACRO(@YYYY@@MM@)", S("2004", kYear, kMonth)},
      {"20", "2004", "MACRO(@NY@|@NM@|@ND@|@NR@)", "20|||2004"},
      {"", "200403", "MACRO(@DATE@)", S("2004", kYear, "03", kMonth, kDay)},
      {"2004031", "2004031", "MACRO(@NM@|@DAY@)", S("03|1", kDay)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reportDate) + " " + c.loginDate + " " + c.call);
    Host h;
    h.Set(h.context.pszReportDate, c.reportDate);
    HostTextAssign(h.client.pszLoginDate, c.loginDate);
    EXPECT_BYTES(h.Text(c.call), c.expected);
  }
}

TEST(MacroText, ReadsNullTextsAndANullClientOrContextAsEmpty) {
  const std::string all = "MACRO(@DWMC@|@DWBH@|@DATE@|@JEDW@|@NR@|@JYDWBH@|@JYGSXZ@)";
  const std::string defaults = S(kUnitCaption, "||", kYear, kMonth, kDay, "|", kAmountCaption) + kYuan + "||2002|0010";
  {
    SCOPED_TRACE("client with null members, context with null members");
    FakeAppClient client;
    TReportContext context{};
    AnsiString t = all;
    ExpandMacroText(&client, &context, t);
    EXPECT_BYTES(t, defaults);
  }
  {
    SCOPED_TRACE("null client and context");
    AnsiString t = all;
    ExpandMacroText(nullptr, nullptr, t);
    EXPECT_BYTES(t, defaults);
    AnsiString f = "MACRO('@DWBH@')+MACRO('@LBMC@')";
    EXPECT_TRUE(ExpandMacroCalls(nullptr, nullptr, f));
    EXPECT_BYTES(f, "''+''");
  }
  {
    SCOPED_TRACE("null configuration answers");
    Host h;
    h.client.configAnswersNull = true;
    EXPECT_BYTES(h.Text("MACRO(@JEDW@|@JYDWBH@|@JYGSXZ@)"), S(kAmountCaption, "||"));
  }
}

TEST(MacroCalls, ExpandsTheWorkedExamples) {
  struct Case {
    const char* formula;
    std::string expected;
  } cases[] = {
      {"MACRO('@YYYY@')", S("'2004", kYear, "'")},
      {"MACRO('@NY@-@NM@')", "'2004-03'"},
      {"MACRO('@DATE@')", S("'2004", kYear, "03", kMonth, "15", kDay, "'")},
      {"MACRO('@dwmc@')", S("'", kUnitCaption, "\xD7\xDC\xB9\xAB\xCB\xBE'")},
      {"MACRO('@JEDW@')", S("'", kAmountCaption, kYuan, "'")},
      {"MACRO('@JYGSXZ@')", "'0010'"},
      {"MACRO('@LBMC@')", "''"},
      {"MACRO('@XYZ@')", "'XYZ'"},
      {"MACRO('a@b@c@')", "'abc@'"},
      {"MACRO( @XYZ@ )", "XYZ"},
      {"MACRO('@NY@')+MACRO('@NY@')", "'2004'+'2004'"},
      {"macro('@NY@')+macro('@NM@')", "'2004'+'03'"},
      {"WLJE(@YYYY@,@MM@,'@DD@')+MACRO('@NY@')", "WLJE(@YYYY@,@MM@,'@DD@')+'2004'"},  // outside MACRO they stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    Host h;
    EXPECT_BYTES(h.Calls(c.formula), c.expected);
  }
}

TEST(MacroCalls, FindsCallsInAnyCaseAndInsideStringConstants) {
  struct Case {
    const char* formula;
    const char* expected;
  } cases[] = {
      {"Macro ('@NM@')", "'03'"},
      {"1+mAcRo(@ND@)*2", "1+15*2"},
      {"'x MACRO(@NY@) y'", "'x 2004 y'"},
      {"WLJE(2004,3,'MACRO(''@NM@'')')", "WLJE(2004,3,'''03''')"},  // doubled quotes stay doubled
      {"MACRO(MACRO('@NY@'))", "'2004'"},                          // a value that is itself a call
      {"XMACRO('@NY@')", "XMACRO('@NY@')"},                        // not a MACRO call
      {"XMACRO('@NY@')+MACRO('@NY@')", "X'2004'+'2004'"},          // every occurrence of the call's text
      {"MACRO", "MACRO"},
      {"F(macro)", "F(macro)"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    Host h;
    EXPECT_BYTES(h.Calls(c.formula), c.expected);
  }
}

TEST(MacroCalls, PutsQuotesBackOnlyWhereACallWasSought) {
  struct Case {
    const char* formula;
    const char* expected;
  } cases[] = {
      {"WLJE(2004,3,'a''b')", "WLJE(2004,3,'a''b')"},                 // without MACRO: unchanged
      {"X+{8[9(8)9]8}+'a'", "X+{8[9(8)9]8}+'a'"},                     // the placeholder alone stays
      {"MACRO('@NY@')+{8[9(8)9]8}", "'2004'+'"},                      // with MACRO it becomes a quote
      {"MACRO('{8[9(8)9]8}@NM@')", "''03'"},
      {"'MACRO' + 'it''s'", "'MACRO' + 'it''s'"},                     // "MACRO" without a call
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    Host h;
    EXPECT_BYTES(h.Calls(c.formula), c.expected);
  }
}

TEST(MacroCalls, LeavesAnUnmatchedCallInPlaceAndStopsThere) {
  struct Case {
    const char* formula;
    const char* expected;
  } cases[] = {
      {"MACRO('@NY@'", "MACRO('@NY@'"},
      {"MACRO(", "MACRO("},
      {"MACRO('@NY@')+MACRO(", "'2004'+MACRO("},
      {"MACRO(+MACRO('@NY@')", "MACRO(+MACRO('@NY@')"},  // the first call never closes, so none is expanded
      {"macro('@NM@')+MACRO('@NY@'+1", "'03'+MACRO('@NY@'+1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    Host h;
    EXPECT_BYTES(h.Calls(c.formula), c.expected);
  }
}

TEST(MacroCalls, LeavesACallWhoseValueIsTheCallItself) {
  // "@NR@" gives "MACRO(@@@NR@)", which loses its first two signs: the value is the call again.
  Host h;
  HostTextAssign(h.client.pszLoginDate, "MACRO(@@@NR@)");
  EXPECT_BYTES(h.Calls("MACRO(@NR@)+MACRO('@NY@')"), "MACRO(@NR@)+MACRO('@NY@')");
}

TEST(MacroCalls, RefusesValuesThatGrowTheFormulaWithoutEnd) {
  // "@NR@" brings the call back twice ("@@" in front: the first two signs of a value are dropped), so every
  // pass doubles the formula.
  struct Case {
    const char* what;
    std::string loginDate;
    std::string formula;
    bool expanded;
  } cases[] = {
      {"doubling from a short formula", "@@MACRO(@NR@)+MACRO(@NR@)", "WLJE(1001,DQYE,X=MACRO(@NR@))", false},
      {"doubling inside a constant", "@@MACRO(@NR@)+MACRO(@NR@)", "WLJE(1001,DQYE,X='MACRO(@NR@)')", false},
      {"one value past the bound", "@@" + std::string(70000, 'A'), "MACRO(@NR@)", false},
      {"a long value within it", "@@" + std::string(60000, 'A'), "MACRO(@NR@)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host h;
    HostTextAssign(h.client.pszLoginDate, c.loginDate);
    AnsiString f = c.formula;
    EXPECT_EQ(ExpandMacroCalls(&h.client, &h.context, f), c.expanded);
  }
}

TEST(MacroCalls, ReplacesAtMostAThousandDistinctCalls) {
  std::string formula, expected;
  for (int i = 1; i <= 1002; ++i) {
    const std::string n = std::to_string(i);
    formula += "MACRO(" + n + ")+";
    expected += (i <= 1000 ? n : "MACRO(" + n + ")") + "+";
  }
  Host h;
  EXPECT_BYTES(h.Calls(formula), expected);
}

TEST(MacroCalls, HandlesAMegabyteFormulaOnASmallStack) {
  ASSERT_TRUE(RunWithStack(256 * 1024, [] {
    const std::string filler(1 << 20, 'A');
    {
      SCOPED_TRACE("a megabyte formula behind an unmatched call");
      Host h;
      const std::string formula = "macro('@NY@'+" + filler + "+MACRO('@NM@')";
      EXPECT_EQ(h.Calls(formula), formula);
    }
    {
      SCOPED_TRACE("unmatched call in a megabyte formula");
      Host h;
      const std::string formula = "MACRO('@NY@')+MACRO('" + filler + "'";
      EXPECT_EQ(h.Calls(formula), "'2004'+MACRO('" + filler + "'");
    }
    {
      SCOPED_TRACE("one call's argument a megabyte");
      Host h;
      EXPECT_EQ(h.Calls("X+MACRO('@NY@" + filler + "@NM@')"), "X+'2004" + filler + "03'");
    }
    {
      SCOPED_TRACE("a hundred thousand calls");
      std::string formula, expected;
      for (int i = 0; i < 100000; ++i) {
        formula += i % 2 == 0 ? "MACRO('@NY@')+" : "macro('@NM@')*";
        expected += i % 2 == 0 ? "'2004'+" : "'03'*";
      }
      Host h;
      EXPECT_EQ(h.Calls(formula), expected);
    }
    {
      SCOPED_TRACE("a deep call");
      const std::string deep = "MACRO(" + std::string(200000, '(') + "@NY@" + std::string(200000, ')') + ")";
      Host h;
      EXPECT_EQ(h.Calls(deep), std::string(200000, '(') + "2004" + std::string(200000, ')'));
    }
    {
      SCOPED_TRACE("the department macro");
      std::string formula = "x(@bmbh@," + filler + ")";
      ExpandDeptMacro("0101", formula);
      EXPECT_EQ(formula, "X(0101," + filler + ")");
    }
  }));
}

TEST(DeptMacro, UpperCasesTheWholeFormulaOnlyWhenTheMacroOccurs) {
  struct Case {
    const char* dept;
    const char* formula;
    const char* expected;
  } cases[] = {
      {"0101", "X(@BMBH@,'abc')", "X(0101,'ABC')"},
      {"0101", "x(@bmbh@,'abc')", "X(0101,'ABC')"},
      {"0101", "x(@BMBH,'abc')", "x(@BMBH,'abc')"},
      {"0101", "x('abc')", "x('abc')"},
      {"ab", "x(@BMBH@)+@Bmbh@", "X(ab)+ab"},  // the code is put in as given
      {"", "a@BMBH@b", "AB"},
      {"0101", "\x81\x61x@BMBH@", "\x81\x61X0101"},  // a Chinese character keeps its trail byte
      {"0101", "\x81@BMBH@", "\x81@BMBH@"},          // its "@" starts no macro
      {"0101", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.formula));
    AnsiString f = c.formula;
    ExpandDeptMacro(c.dept, f);
    EXPECT_BYTES(f, c.expected);
  }
}

TEST(MacroCaptions, AreGbkBytesInTheBinary) {
  // The captions are written in the source as text; these are the GBK bytes the host expects.
  Host h;
  h.context.nUnitKind = 11;
  EXPECT_BYTES(h.Calls("MACRO('@DWMC@')"), "'\xB1\xE0\xD6\xC6\xB5\xA5\xCE\xBB\xA3\xBA\xB9\xA4\xD2\xB5'");
  EXPECT_BYTES(h.Calls("MACRO('@JEDW@')"), "'\xBD\xF0\xB6\xEE\xB5\xA5\xCE\xBB\xA3\xBA\xD4\xAA'");
  EXPECT_BYTES(h.Calls("MACRO('@DATE@')"), "'2004\xC4\xEA" "03\xD4\xC2" "15\xC8\xD5'");
}

// ---- The pass loop against its first form, and the inputs that once made it slow ----

// The pass loop as first written: every pass seeks the first call from the start of the formula and replaces
// its text everywhere. Kept here only, as the measure of the loop the library runs.
bool ExpandMacroCallsByWholePasses(TAppClient* client, const TReportContext* context, AnsiString& formula) {
  const std::string placeholder = "{8[9(8)9]8}";
  if (AnsiFind(AnsiUpperCase(formula), "MACRO") == 0) return true;
  formula = StringReplaceAll(formula, "'", placeholder);
  const std::size_t cap = std::max<std::size_t>(64 * 1024, 4 * formula.size());
  int p = SeekFuncID(AnsiUpperCase(formula), "MACRO(");
  for (int pass = 0; pass < 1000 && p != 0; ++pass) {
    const AnsiString call = ApartFunc(formula, p);
    if (call.empty()) break;
    AnsiString value = call;
    if (!ExpandMacroTextWithin(client, context, value, cap)) return false;
    AnsiString next = StringReplaceAll(formula, call, value, true, cap);
    if (next.size() > cap) return false;
    if (next == formula) break;
    formula = std::move(next);
    p = SeekFuncID(AnsiUpperCase(formula), "MACRO(");
  }
  formula = StringReplaceAll(formula, placeholder, "'");
  return true;
}

// A host built from a batch fuzz input, as the fuzz target builds it.
struct FuzzHost {
  fuzz::Input in;
  FakeAppClient client;
  fuzz::Context context;

  explicit FuzzHost(const std::string& bytes)
      : in(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), context(in, 2) {
    fuzz::FillClient(client, in, 14, in.Selector() >> 4);
    const char* keys[] = {"HZ_JEDW", "BB_JEDW", "ZW_JYDWBH", "ZW_JYDWLB", "ZW_JYGSXZ", "ZW_JYSSJT", "ZW_JYSYB"};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
      if (in.HostText(24 + i) != nullptr) client.config[keys[i]] = in.Text(24 + i);
    }
  }
};

const std::filesystem::path kBatchCorpus =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "corpus" / "batch";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Both loops on the same formula and host texts: the same answer, the same formula when it is used, and the
// same configuration asked in the same order (a recorded call replays only so).
void ExpectSameAsWholePasses(const std::string& formula, const std::string& loginDate,
                             const std::string& ownUnitCode) {
  Host whole, passes;
  for (Host* h : {&whole, &passes}) {
    HostTextAssign(h->client.pszLoginDate, loginDate);
    HostTextAssign(h->client.pszOwnUnitCode, ownUnitCode);
  }
  AnsiString expected = formula, actual = formula;
  const bool expanded = ExpandMacroCallsByWholePasses(&whole.client, &whole.context, expected);
  ASSERT_EQ(ExpandMacroCalls(&passes.client, &passes.context, actual), expanded);
  if (expanded) {
    EXPECT_BYTES(actual, expected);
  }
  EXPECT_EQ(passes.client.calls, whole.client.calls);
}

TEST(MacroPasses, AnswerAsWholePassesOnTheBatchCorpus) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(kBatchCorpus)) files.push_back(entry.path());
  ASSERT_GE(files.size(), 11u);
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    FuzzHost whole(ReadFile(path)), passes(ReadFile(path));
    AnsiString expected = whole.in.Text(0), actual = passes.in.Text(0);
    const bool expanded = ExpandMacroCallsByWholePasses(&whole.client, &whole.context.report, expected);
    ASSERT_EQ(ExpandMacroCalls(&passes.client, &passes.context.report, actual), expanded);
    if (expanded) {
    EXPECT_BYTES(actual, expected);
  }
    EXPECT_EQ(passes.client.calls, whole.client.calls);
  }
}

TEST(MacroPasses, AnswerAsWholePassesOnGeneratedNestedCalls) {
  // Pieces that nest calls, hide them (after a letter, behind the lead byte of a Chinese character, inside
  // quotes), bring them back through values ("@@" is stripped first) and hold the quote placeholder.
  const char* pieces[] = {"MACRO(", "macro (", "Macro(", ")", "(", "'", "''", "@NY@", "@NR@", "@DWBH@", "@JEDW@",
                          "@XY@", "x", "+", "XMACRO(", "\x81", "\x81M", "\x81m", "{8[9(8)9]8}", " ", "@", "@@",
                          ",", "MACRO", "mACRO(", "\xB0\xA1", "@@MACRO(@NR@)", "MACRO(@DWBH@)", "@@XMACRO(@NR@)+"};
  std::mt19937 random(2004);
  auto text = [&](std::size_t count) {
    std::string r;
    for (std::size_t i = 0; i < count; ++i) r += pieces[random() % std::size(pieces)];
    return r;
  };
  for (int i = 0; i < 2000; ++i) {
    const std::string formula = text(1 + random() % 12);
    const std::string loginDate = random() % 2 != 0 ? "20040315" : text(random() % 5);
    const std::string ownUnitCode = random() % 2 != 0 ? "0001" : text(random() % 5);
    SCOPED_TRACE(Hex(formula) + " login " + Hex(loginDate) + " unit " + Hex(ownUnitCode));
    ExpectSameAsWholePasses(formula, loginDate, ownUnitCode);
    if (HasFatalFailure()) return;
  }
}

TEST(MacroPasses, AnswerAsWholePassesOnChainsAndCallsBesideAConstant) {
  struct Case {
    const char* what;
    std::string formula;
    std::string loginDate;
  } cases[] = {
      {"a chain of a thousand passes within the bound", "X+MACRO(@NR@)", "@@MACRO(@NR@)+Y"},
      {"a chain that reaches the bound", "X+MACRO(@NR@)", "@@MACRO(@NR@)+" + std::string(80, 'Y')},
      {"a copy hidden behind a letter, replaced with the call", "XMACRO(@NR@)+MACRO(@NR@)", "@@MACRO(@NR@)+Y"},
      {"distinct calls behind a constant", "F('" + std::string(100000, 'A') + "')" + [] {
         std::string r;
         for (int i = 0; i < 300; ++i) r += "+MACRO('@NY@-" + std::to_string(i) + "')";
         return r;
       }(), "20040315"},
      {"distinct calls before a constant", [] {
         std::string r;
         for (int i = 0; i < 300; ++i) r += "macro('@NY@-" + std::to_string(i) + "')+";
         return r;
       }() + "F('" + std::string(100000, 'A') + "')", "20040315"},
      {"nested calls", std::string(300, ' ') + [] {
         std::string r;
         for (int i = 0; i < 300; ++i) r += i % 2 == 0 ? "MACRO(" : "Macro (";
         return r;
       }() + "'@NY@'" + std::string(300, ')'), "20040315"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameAsWholePasses(c.formula, c.loginDate, "0001");
  }
}

TEST(MacroPasses, AnswerAsWholePassesOnGeneratedCallsSharingALongStart) {
  // Many distinct calls whose texts agree in their first bytes, some shorter and some longer than the part a
  // site's key covers, in any letter case, copies hidden behind a letter, a lead byte or inside quotes, and
  // quotes and placeholders behind lead bytes; beside a long constant or not.
  std::mt19937 random(936);
  const char* hides[] = {"", "", "", "X", "\x81", "\x81\x81", "'", "{8[9(8)9]8}", "\xB0\xA1"};
  const char* joins[] = {"+", "'+", "+'", "\x81'", "\x81{8[9(8)9]8}", " ", ",", "\x81"};
  for (int i = 0; i < 300; ++i) {
    const std::string start(40 + random() % 50, "aBx@"[random() % 4]);
    std::string formula = random() % 3 == 0 ? "F('" + std::string(random() % 3000, 'A') + "')" : "";
    const int calls = 1 + static_cast<int>(random() % 40);
    for (int k = 0; k < calls; ++k) {
      const std::string name = random() % 2 != 0 ? "MACRO" : "mAcRo";
      const std::string call = name + "('" + start + std::to_string(random() % 12) + "@NY@')";
      formula += hides[random() % std::size(hides)] + call + joins[random() % std::size(joins)];
    }
    SCOPED_TRACE(Hex(formula));
    ExpectSameAsWholePasses(formula, "20040315", "0001");
    if (HasFatalFailure()) return;
  }
}

TEST(MacroPasses, AnswerAsWholePassesOnGeneratedChainsWithFarCopies) {
  // Values that bring the call back near the front and far behind it, some hidden, inside quotes or not, so
  // that a pass replaces in the middle of the text and the bytes between its occurrences move.
  std::mt19937 random(2005);
  const char* pieces[] = {"MACRO(@NR@)", "XMACRO(@NR@)", "'MACRO(@NR@)'", "macro(@DWBH@)", "'", "\x81", "Y", "+",
                          "(", ")", "@@", "MACRO(@NR@", "{8[9(8)9]8}", "\xB0\xA1"};
  auto text = [&](std::size_t count) {
    std::string r;
    for (std::size_t i = 0; i < count; ++i) r += pieces[random() % std::size(pieces)];
    return r;
  };
  for (int i = 0; i < 60; ++i) {
    const std::string formula = text(1 + random() % 6) + "MACRO(@NR@)" + text(random() % 6);
    const std::string loginDate = "@@" + text(random() % 4) + std::string(random() % 40, 'Z') + text(random() % 4);
    const std::string ownUnitCode = text(random() % 4);
    SCOPED_TRACE(Hex(formula) + " login " + Hex(loginDate) + " unit " + Hex(ownUnitCode));
    ExpectSameAsWholePasses(formula, loginDate, ownUnitCode);
    if (HasFatalFailure()) return;
  }
}

TEST(MacroPasses, AnswerAsWholePassesOnGeneratedLongReadingsChangedInTheMiddle) {
  // A pass reads far through the formula to its call, whose text also stands hidden (behind a letter or a digit)
  // in what it read; replacing there may bring a call, a quote or a bracket into that stretch, which the next
  // pass must read again.
  std::mt19937 random(1001);
  const char* words[] = {"AAAA", " ", "+", "1", "\xB0\xA1", "(", ")", "x_y", ","};
  const char* hides[] = {"X", "_", "9", "Q "};
  const char* values[] = {" MACRO(@DWBH@) ", "'", "(", ")", "MACRO(", "\xB0", "Z", " MACRO(@NY@) "};
  for (int i = 0; i < 300; ++i) {
    std::string formula = "Y+";
    const int stretches = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < stretches; ++k) {
      for (std::size_t filler = random() % 900; filler > 0; --filler) formula += words[random() % std::size(words)];
      formula += std::string("+") + hides[random() % std::size(hides)] + "MACRO(@NR@)+";
    }
    formula += "+MACRO(@NR@)";
    const std::string loginDate = std::string("@@") + values[random() % std::size(values)] +
                                  values[random() % std::size(values)];
    const std::string ownUnitCode = random() % 2 != 0 ? "0001" : "'";
    SCOPED_TRACE(Hex(formula) + " login " + Hex(loginDate) + " unit " + Hex(ownUnitCode));
    ExpectSameAsWholePasses(formula, loginDate, ownUnitCode);
    if (HasFatalFailure()) return;
  }
}

TEST(MacroPasses, RefusesTheInputsThatOnceGrewOrTookLongAsTooLongThroughTheBatchEntry) {
  // Each grows past the bound through values that bring calls again: the cell gets the no-rows statement and
  // the reason, with the formula as the host sent it.
  const char* files[] = {"regress-expansion-1", "regress-expansion-2", "regress-slow-1", "regress-slow-2",
                         "regress-slow-3"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    FuzzHost host(ReadFile(kBatchCorpus / name));
    fuzz::NullDataSet data;
    fuzz::BatchResult result(&data);
    TCalcRequest request{};
    request.pClient = &host.client;
    request.pszFormula = host.in.HostText(0);
    request.pReport = &host.context.report;
    request.pResult = &result;
    request.pszFurther = host.in.HostText(1);
    request.nFlags = 0x20;
    WLJE_IFInit(nullptr);
    EXPECT_EQ(WLJE_Calculate(&request), 0);
    WLJE_IFExit(nullptr);
    EXPECT_BYTES(HostTextView(host.client.pszSQL), "select distinct 8 from LSCONF where 2<1");
    EXPECT_BYTES(HostTextView(host.client.pszTrace), "[函数] " + host.in.Text(0) + "[取数] 公式过长");
    EXPECT_EQ(result.nCounter, 0);
    EXPECT_EQ(result.bStatus, 1);
  }
}

}  // namespace
