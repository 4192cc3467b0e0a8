// The date macros of a finished statement.
#include <gtest/gtest.h>

#include "gbk_test_util.h"
#include "test_ffa.h"

namespace {

// The day comes from the login date for either kind; only year and month change their source. With
// report date 200412 and login date 20040915, kind 03 gives 2004-09-15 and kind 01 gives
// 2004-12-15. Macro names must be in upper case, and missing date parts become empty text. The day
// "'1" has its quote doubled, which makes '''1' inside the constant.
TEST(ExpandDateMacros, TakesYearAndMonthFromTheLoginDateOnlyForDateKind03) {
  struct Case {
    const char* text;
    bool withClient;
    const char* dateKind;
    const char* reportDate;
    const char* loginDate;
    const char* expected;
  } cases[] = {
      {"'@YYYY@-@MM@-@DD@'", true, "03", "200412", "20040915", "'2004-09-15'"},
      {"'@YYYY@-@MM@-@DD@'", true, "01", "200412", "20040915", "'2004-12-15'"},
      {"'@YYYY@-@MM@-@DD@'", true, "", "200412", "20040915", "'2004-12-15'"},
      {"'@YYYY@-@MM@-@DD@'", false, "03", "200412", "20040915", "'--'"},
      {"@YYYY@-@YYYY@", true, "03", "", "20040915", "2004-2004"},
      {"@yyyy@ @MM@", true, "03", "", "20040915", "@yyyy@ 09"},
      {"@MM@@YYYY@", true, "01", "2004", "2005", "2004"},  // report date without a month, login without a day
      {"select 1 from T", true, "03", "", "20040915", "select 1 from T"},
      {"'@DD@'", true, "03", "", "200409'1", "'''1'"},  // a quote in a value stays inside the constant
      {"\x81@YYYY@ @YYYY@", true, "03", "", "20040915", "\x81@YYYY@ 2004"},  // "@" as a trail byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.text) + " kind " + c.dateKind);
    FakeAppClient client;
    HostTextAssign(client.pszLoginDate, c.loginDate);
    TestFFA f;
    // The login date is set on the client either way, so the row that yields '--' shows that it is
    // out of reach while pClient is null.
    if (c.withClient) f.pClient = &client;
    f.asDateKind = c.dateKind;
    f.asReportDate = c.reportDate;
    EXPECT_BYTES(f.ExpandDateMacros(c.text, 0), c.expected);
  }
}

// The search goes on behind the inserted value, so a value equal to the macro does not loop. An
// "@" already used as a closing sign does not open another macro: "@MM@M@" becomes "xM@".
TEST(ReplaceMacro, ReplacesLeftToRightWithoutSearchingTheInsertedValue) {
  struct Case {
    const char* text;
    const char* macro;
    const char* value;
    const char* expected;
  } cases[] = {
      {"@YYYY@-@YYYY@", "@YYYY@", "2004", "2004-2004"},
      {"@MM@@MM@", "@MM@", "@MM@", "@MM@@MM@"},
      {"@MM@M@", "@MM@", "x", "xM@"},
      {"no macro", "@MM@", "x", "no macro"},
      {"", "@MM@", "x", ""},
      {"a@MM", "@MM@", "x", "a@MM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_BYTES(TFFA::ReplaceMacro(c.text, c.macro, c.value, 0), c.expected);
  }
}

}  // namespace
