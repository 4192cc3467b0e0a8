// The family's item and field lists and the joining of the call's parameters.
#include <gtest/gtest.h>

#include <vector>

#include "gbk_test_util.h"
#include "test_ffa.h"

namespace {

// Copying into a vector lets one EXPECT_EQ check the number, order and text of the entries
// together.
std::vector<std::string> Entries(const TStringList& list) {
  std::vector<std::string> r;
  for (int i = 0; i < list.Count(); ++i) r.push_back(list[i]);
  return r;
}

// Other tests build on these defaults, for example those that leave pClient null to stand for a
// missing client.
TEST(FunctionObject, StartsWithEmptyListsAndTexts) {
  TestFFA f;
  EXPECT_EQ(f.slItems.Count(), 0);
  EXPECT_EQ(f.slFields.Count(), 0);
  EXPECT_EQ(f.slParams.Count(), 0);
  EXPECT_TRUE(f.asUserText.empty() && f.asStoreText.empty() && f.asError.empty() && f.asSQL.empty());
  EXPECT_EQ(f.pClient, nullptr);
  EXPECT_FALSE(f.CaDate.bAtMark);
}

// The second call must drop DQYE, and the blanks around JFFS must not become part of the name, or
// a comparison with it would fail.
TEST(SetItemList, ReplacesTheListByTheTrimmedNames) {
  TestFFA f;
  f.SetItemList("DQYE");
  EXPECT_EQ(Entries(f.slItems), (std::vector<std::string>{"DQYE"}));
  f.SetItemList("DFFS, JFFS ,DFLJ,JFLJ");
  EXPECT_EQ(Entries(f.slItems), (std::vector<std::string>{"DFFS", "JFFS", "DFLJ", "JFLJ"}));
}

// Empty text has to give zero entries, not one empty entry; the list is filled first so that the
// clearing shows.
TEST(SetFieldList, EmptyListTextLeavesAnEmptyList) {
  TestFFA f;
  f.SetFieldList("DQYE,WLBH");
  EXPECT_EQ(Entries(f.slFields), (std::vector<std::string>{"DQYE", "WLBH"}));
  f.SetFieldList("");
  EXPECT_EQ(f.slFields.Count(), 0);
}

TEST(SetFieldList, InstallsEachFamilysFieldsInOrder) {
  TestFFA f;
  f.SetFieldList(kCostCentreJE.fields);
  EXPECT_EQ(Entries(f.slFields), (std::vector<std::string>{"DFFS", "JFFS", "DFLJ", "JFLJ", "WLBH", "CBZX"}));
  f.SetFieldList(kVoucherJE.fields);
  // The six fields installed before must be gone, otherwise the count would be 23 and index 16
  // would not be the last entry.
  EXPECT_EQ(f.slFields.Count(), 17);
  EXPECT_EQ(f.slFields[16], "YDLX");
}

// Entries are neither quoted nor escaped. "WLBH='A,1'" is a single entry whose own comma stays as
// it is, so the joined text can hold more commas than separators.
TEST(JoinParams, JoinsWithSingleCommasAndNothingElse) {
  struct Case {
    std::vector<std::string> entries;
    const char* expected;
  } cases[] = {
      {{"2005", "3", "0"}, "2005,3,0"},
      {{"WLBH='A,1'"}, "WLBH='A,1'"},
      {{}, ""},
      {{"中文", "0"}, "中文,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TestFFA f;
    for (const std::string& e : c.entries) f.slParams.Add(e);
    EXPECT_BYTES(f.JoinParams(), c.expected);
  }
}

}  // namespace
