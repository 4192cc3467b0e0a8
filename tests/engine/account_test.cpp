// The account-set clause ZTBH of an object expression and the switch of the data client.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "gbk_test_util.h"
#include "test_ffa.h"

namespace {

// The condition 2<1 never holds, so this select gives no rows. Both tests expect it in asSQL
// whenever the connection fails.
constexpr char kNoRows[] = "select distinct 8 from LSCONF where 2<1";

// The clause is replaced by " 2>1 ", which is always true, so the rest of the condition stays
// valid: "ZTBH=002 AND WLBH=1001" becomes " 2>1  AND WLBH=1001", the second blank being the one
// before AND. This happens even when the connection then fails. A ZTBH inside a string constant is
// no clause.
TEST(ConnectAccountSet, SwitchesOnlyWhenTheClientAnswersAboveZero) {
  struct Case {
    const char* condition;
    std::optional<int> answer;  // null: the client is not asked
    bool expectedResult;
    const char* expectedCondition;
    const char* expectedAccountSet;
    bool expectedSwitched;
    const char* expectedError;
    const char* expectedSQL;
  } cases[] = {
      {"ZTBH=002 AND WLBH=1001", 1, true, " 2>1  AND WLBH=1001", "002", true, "", "before"},
      {"ZTBH = 002", 7, true, " 2>1 ", "002", true, "", "before"},
      {"ZTBH=002 AND WLBH=1001", 0, false, " 2>1  AND WLBH=1001", "002", false, "连接帐套失败.", kNoRows},
      {"ZTBH=002", -1, false, " 2>1 ", "002", false, "没有连接该帐套的数据权限。", kNoRows},
      {"0", std::nullopt, true, "0", "", false, "", "before"},
      {"WLBH='ZTBH=002'", std::nullopt, true, "WLBH='ZTBH=002'", "", false, "", "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    FakeAppClient client;
    // Rows without an answer get 1, so a client asked by mistake would switch and show up in the
    // flags and calls.
    client.connectAnswer = c.answer.value_or(1);
    TestFFA f;
    f.pClient = &client;
    // Without a switch the flag must be cleared while bit 1 survives, so both are set beforehand.
    f.nFlags = TFFA::kAnotherAccountSet | 1;  // left over from an earlier call
    f.asParCond = c.condition;
    f.asSQL = "before";
    f.asLog = "[函数] X";
    EXPECT_EQ(f.ConnectAccountSet(), c.expectedResult);
    EXPECT_BYTES(f.asParCond, c.expectedCondition);
    EXPECT_BYTES(f.asAcctSetNo, c.expectedAccountSet);
    EXPECT_EQ(f.nFlags, c.expectedSwitched ? TFFA::kAnotherAccountSet | 1 : 1u);
    EXPECT_BYTES(f.asError, c.expectedError);
    EXPECT_BYTES(f.asSQL, c.expectedSQL);
    // A failure appends "[取数] " and the error to the log; a success leaves it as it was.
    EXPECT_BYTES(f.asLog, std::string("[函数] X") + (c.expectedResult ? "" : "[取数] ") + c.expectedError);
    const std::vector<std::string> expectedCalls =
        c.answer.has_value() ? std::vector<std::string>{"SetMulTyDB(12," + std::string(c.expectedAccountSet) + ",0)"}
                             : std::vector<std::string>{};
    EXPECT_EQ(client.calls, expectedCalls);
  }
}

// A null client gives the same error as the answer 0, not the one for -1.
TEST(ConnectAccountSet, FailsWithoutADataClientWhenAnAccountSetIsNamed) {
  TestFFA f;
  f.asParCond = "ZTBH=002";
  EXPECT_FALSE(f.ConnectAccountSet());
  EXPECT_BYTES(f.asError, "连接帐套失败.");
  EXPECT_BYTES(f.asSQL, kNoRows);
}

}  // namespace
