// User mode: a storage form shown again in the short user form, with the defaults storage mode puts back.
#include <gtest/gtest.h>

#include "gbk_test_util.h"
#include "test_ffa.h"

namespace {

// Turns storage forms into user forms with MakeUserText and compares the shortened text byte for
// byte. RunUserCases does this for one family per table, after UseFamily has installed the
// prefixes and parameter count. The last test sends the user form on through MakeStorageText and
// shows texts that do not survive the way back, because the operator search then reads their
// parameters differently.
struct Case {
  const char* store;
  const char* expectedUser;
};

// User mode reports no error for any case, not even for a text without brackets, so only the
// leftover message needs clearing.
void RunUserCases(const Family& family, const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->store);
    FakeAppClient client;
    TestFFA f;
    UseFamily(f, family, &client);
    f.asError = "stale";
    f.MakeUserText(c->store);
    EXPECT_BYTES(f.asStoreText, c->store);
    EXPECT_BYTES(f.asUserText, c->expectedUser);
    EXPECT_BYTES(f.asError, "");
  }
}

// A last entry of "0" goes, a third entry of "0" goes, and the first two go only when both are
// "0". So (0,3,0,1001,DQYE,0) keeps its leading zero: without it, 3 would move into the year's
// place.
TEST(UserMode, DropsTheDefaultsStorageModePutsBack) {
  const Case cases[] = {
      {"WLJE_(0,0,0,1001,DQYE,0)", "WLJE(1001,DQYE)"},
      {"WLJE_(2005,3,0,1001,DQYE,0)", "WLJE(2005,3,1001,DQYE)"},
      {"WLJE_(0,0,5,1001,DQYE,0)", "WLJE(5,1001,DQYE)"},
      {"WLJE_(0,0,5,1001,DQYE,WLBH='A1')", "WLJE(5,1001,DQYE,WLBH='A1')"},
      {"WLJE_(2005,0,0,1001,DQYE,0)", "WLJE(2005,0,1001,DQYE)"},  // entry 0 is not "0": only entry 2 goes
      {"WLJE_(0,3,0,1001,DQYE,0)", "WLJE(0,3,1001,DQYE)"},
      {"WLJE_(2005,3,5,1001,DQYE,WLBH='A1')", "WLJE(2005,3,5,1001,DQYE,WLBH='A1')"},
      {"WLJE_(0,0,0,1001,DQYE,X1)", "WLJE(1001,DQYE,X1)"},
      {"WLJE_(2005,3,0,MOTOR,DQYE,0)", "WLJE(2005,3,MOTOR,DQYE)"},
      {"WLPZJE_(0,0,0,1001,DQYE,0)", "WLJE(1001,DQYE)"},  // the name before the bracket is not examined
      {"WLJE_(0,0,0,'物料',DQYE,WLBH='钢材')", "WLJE('物料',DQYE,WLBH='钢材')"},
  };
  RunUserCases(kPlain, std::begin(cases), std::end(cases));
}

TEST(UserMode, TreatsTheCostCentreFamiliesAlike) {
  const Case cases[] = {
      {"WLCBJE_(0,0,0,1001,2001,DFFS,0)", "WLCBJE(1001,2001,DFFS)"},
      {"WLCBJE_(2005,3,0,1001,2001,DFFS,CBZX='C1')", "WLCBJE(2005,3,1001,2001,DFFS,CBZX='C1')"},
  };
  RunUserCases(kCostCentreJE, std::begin(cases), std::end(cases));
}

// The results fit dropping the last entry first: (0,0) becomes (0), and the remaining zero stays
// because it has no second entry to form a pair with. (0,0,0) becomes (0,0), a full pair, and ends
// up empty.
TEST(UserMode, ShortTextsDoNotFailAndMissingEntriesCountAsNotZero) {
  const Case cases[] = {
      {"WLJE_(0,0)", "WLJE(0)"},
      {"WLJE_(0,0,0)", "WLJE()"},
      {"WLJE_(5)", "WLJE(5)"},
      {"WLJE_(0)", "WLJE()"},
      {"WLJE_()", "WLJE()"},
      {"no call", "WLJE()"},
      {"WLJE_(0,0,0,0)", "WLJE()"},
      {"WLJE_(0,5)", "WLJE(0,5)"},
  };
  RunUserCases(kPlain, std::begin(cases), std::end(cases));
}

// X1 comes back as WLJE(1001,DQYE,X1), which storage mode fills up to (0,0,1001,DQYE,X1,0). MOTOR
// comes back as WLJE(2005,3,MOTOR,DQYE), whose "OR" stops a zero from being appended, giving
// (0,0,2005,3,MOTOR,DQYE). Either way the wrong entry stands in the item's place.
TEST(UserMode, StorageModeRefusesUserFormsWhoseOperatorsDoNotMatchTheObjectExpression) {
  struct Back {
    const char* store;
    const char* expectedError;
  } cases[] = {
      {"WLJE_(0,0,0,1001,DQYE,X1)", "错误的取数对象式"},      // no operator: X1 is read as the item
      {"WLJE_(2005,3,0,MOTOR,DQYE,0)", "错误的取数对象式"},  // "OR" found: MOTOR is read as the item
  };
  for (const Back& c : cases) {
    SCOPED_TRACE(c.store);
    FakeAppClient client;
    TestFFA f;
    UseFamily(f, kPlain, &client);
    f.MakeUserText(c.store);
    f.MakeStorageText(f.asUserText);
    // User mode had left the storage form here, so an empty text shows that the refusal cleared
    // it.
    EXPECT_BYTES(f.asStoreText, "");
    EXPECT_BYTES(f.asError, c.expectedError);
  }
}

}  // namespace
