// The string list: the operations the library uses, and its case-insensitive lookup.
#include <gtest/gtest.h>

#include "platform/stringlist.h"

namespace {

TEST(TStringList, EditsEntriesInPlace) {
  TStringList l;
  EXPECT_EQ(l.Add("a"), 0);
  EXPECT_EQ(l.Add("b"), 1);
  l.Insert(1, "x");
  l.Set(0, "A");
  l.Delete(2);
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l[0], "A");
  EXPECT_EQ(l[1], "x");
  EXPECT_EQ(l[5], "");  // out of range reads empty and writes nothing
  l.Set(5, "z");
  l.Delete(-1);
  EXPECT_EQ(l.Count(), 2);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

TEST(TStringList, LooksUpIgnoringAsciiCaseOnly) {
  TStringList l;
  l.Add("DQYE");
  l.Add("\xB0" "a");
  EXPECT_EQ(l.IndexOf("dqye"), 0);
  EXPECT_EQ(l.IndexOf("\xB0" "a"), 1);
  EXPECT_EQ(l.IndexOf("\xB0" "A"), -1);  // a trail byte is not a letter
  EXPECT_EQ(l.IndexOf("DQY"), -1);
}

}  // namespace
