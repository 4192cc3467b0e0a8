// Storage mode undoes user mode: for every storage form whose object expression is "0" exactly when its user
// form holds no operator, the user form goes back to the same storage form. Checked over generated formulas
// of every family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gbk_test_util.h"
#include "test_ffa.h"

namespace {

std::string Join(const std::vector<std::string>& parts) {
  std::string r;
  for (std::size_t i = 0; i < parts.size(); ++i) r += (i ? "," : "") + parts[i];
  return r;
}

// Items of the family, alone and in arithmetic, with the first item of its list.
std::vector<std::string> ItemExpressions(const Family& family) {
  std::string first(family.items);
  first = first.substr(0, first.find(','));
  std::vector<std::string> r = {first, "(" + first + "+" + first + ")*2", first + "/1000.5"};
  if (std::string(family.items).find("JFFS") != std::string::npos) r.push_back("JFFS-DFFS");
  return r;
}

TEST(RoundTrip, StorageModeOfUserModeGivesTheStorageFormBack) {
  const std::vector<std::string> years = {"0", "2005", "-1"};
  const std::vector<std::string> months = {"0", "3", "-2", "12@"};
  const std::vector<std::string> units = {"0", "5", "1001"};
  const std::vector<std::string> codes = {"1001", "0", "1001:1099", "'钢材'"};
  const std::vector<std::string> centres = {"2001", "0"};
  const std::vector<std::string> conditions = {"0",
                                               "WLBH='A1'",
                                               "GSDM IN ('1000','2000')",
                                               "WLBH LIKE '物料%' AND GSDM='一厂'",
                                               "NOT (WLBH>'A')",
                                               "WLBH<>'O''K'"};
  bool sawCondition = false, sawNoCondition = false;
  for (const Family& family : kFamilies) {
    FakeAppClient client;
    TestFFA f;
    UseFamily(f, family, &client);
    for (const std::string& year : years)
      for (const std::string& month : months)
        for (const std::string& unit : units)
          for (const std::string& code : codes)
            for (const std::string& centre : centres)
              for (const std::string& item : ItemExpressions(family))
                for (const std::string& cond : conditions) {
                  std::vector<std::string> params = {year, month, unit, code};
                  if (family.paramCount == 7) params.push_back(centre);
                  params.push_back(item);
                  params.push_back(cond);
                  const std::string store = std::string(family.name) + "_(" + Join(params) + ")";
                  f.MakeUserText(store);
                  const std::string user = f.asUserText;
                  if (f.HasCondition(user) != (cond != "0")) continue;  // outside the round trip's promise
                  SCOPED_TRACE(store + " -> " + user);
                  f.MakeStorageText(user);
                  EXPECT_BYTES(f.asError, "");
                  EXPECT_BYTES(f.asStoreText, store);
                  (cond == "0" ? sawNoCondition : sawCondition) = true;
                }
  }
  EXPECT_TRUE(sawCondition && sawNoCondition);  // the filter left both kinds of formula
}

}  // namespace
