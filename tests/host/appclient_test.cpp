// The data client's declaration and the texts the library stores into host objects.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_appclient.h"
#include "gbk_test_util.h"
#include "host/hosttext.h"

namespace {

// Checks how texts are stored into char pointers of host objects, and how a client answers through
// its interface. HostTextAlloc and HostTextAssign create the copies, HostTextView reads them and
// HostTextFree releases them; an empty text is held as null throughout. The client tests use
// FakeAppClient, which records its calls and frees its text members when destroyed.
TEST(HostText, EmptyTextIsNull) {
  EXPECT_EQ(HostTextAlloc(""), nullptr);
  char* slot = HostTextAlloc("old");
  // True with a null slot is success here, so callers must judge by the return value, not by the
  // pointer.
  EXPECT_TRUE(HostTextAssign(slot, ""));
  EXPECT_EQ(slot, nullptr);
  HostTextFree(nullptr);  // allowed
}

TEST(HostText, AssignCopiesGbkBytesWithTerminatorAndFreesThePreviousValue) {
  char* slot = nullptr;
  ASSERT_TRUE(HostTextAssign(slot, "first"));
  ASSERT_TRUE(HostTextAssign(slot, "SELECT '物料' FROM MMYE"));  // the sanitizer build reports a leaked "first"
  ASSERT_NE(slot, nullptr);
  EXPECT_BYTES(std::string(slot, std::strlen(slot)), "SELECT '物料' FROM MMYE");
  EXPECT_BYTES(HostTextView(slot), "SELECT '\xCE\xEF\xC1\xCF' FROM MMYE");
  HostTextFree(slot);
}

// The source points into the block being replaced, so the copy has to be made before the old block
// is freed.
TEST(HostText, AssignFromTheSlotsOwnValueKeepsIt) {
  char* slot = HostTextAlloc("abcdef");
  ASSERT_TRUE(HostTextAssign(slot, HostTextView(slot).substr(2)));
  EXPECT_BYTES(HostTextView(slot), "cdef");
  HostTextFree(slot);
}

TEST(HostText, NullReadsAsEmpty) { EXPECT_TRUE(HostTextView(nullptr).empty()); }

TEST(AppClient, OperationsAreCalledThroughTheInterface) {
  FakeAppClient fake;
  fake.sysDate = "2005";
  fake.otherSysDate = "2003";
  fake.config["HZ_MACODE"] = "300";
  // Calls go through the base class, so they take the virtual dispatch the engine uses.
  TAppClient& client = fake;
  EXPECT_EQ(client.SetMulTyDB(12, "001", 0), 1);
  // The fake keeps its last text answer in one string, so each answer is compared before the next
  // call replaces it.
  EXPECT_BYTES(HostTextView(client.GetSysDate(0)), "2005");
  EXPECT_BYTES(HostTextView(client.GetSysDate(4)), "2003");
  EXPECT_BYTES(HostTextView(client.GetLsCfg("HZ_MACODE", "000")), "300");
  EXPECT_BYTES(HostTextView(client.GetLsCfg("HZ_JEDW", "元")), "元");
  EXPECT_BYTES(HostTextView(client.GetLsCfgForYear("HZ_MACODE", "000", "2003", 4)), "300");
  client.PrepareCaSQL();
  client.SetCaSQL();
  // Order and arguments must both match; the default values passed to the configuration calls are
  // not recorded.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"SetMulTyDB(12,001,0)", "GetSysDate(0)", "GetSysDate(4)",
                                                  "GetLsCfg(HZ_MACODE)", "GetLsCfg(HZ_JEDW)",
                                                  "GetLsCfgForYear(HZ_MACODE,2003,4)", "PrepareCaSQL()",
                                                  "SetCaSQL()"}));
}

// The members start as null, which HostTextAssign accepts as an empty slot. Nothing is freed here
// because the fake's destructor releases the last texts.
TEST(AppClient, TextMembersTakeSharedAllocatorTexts) {
  FakeAppClient client;
  ASSERT_TRUE(HostTextAssign(client.pszSQL, "SELECT 1"));
  ASSERT_TRUE(HostTextAssign(client.pszTrace, "[函数] WLJE_(0,0,0,1001,DQYE,0)"));
  ASSERT_TRUE(HostTextAssign(client.pszSQL, "SELECT 2"));  // the previous statement is freed
  EXPECT_BYTES(HostTextView(client.pszSQL), "SELECT 2");
  EXPECT_BYTES(HostTextView(client.pszTrace), "[函数] WLJE_(0,0,0,1001,DQYE,0)");
}

}  // namespace
