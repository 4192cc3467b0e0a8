// The texts table is written as byte escapes; these are the texts they must be, written as text (the tests are
// compiled with the GBK execution character set).
#include <gtest/gtest.h>

#include "gbk_test_util.h"
#include "platform/texts.h"

namespace {

TEST(Texts, AreTheGbkBytesOfWhatTheySay) {
  struct Case {
    const char* escaped;
    const char* text;
  } cases[] = {
      {txt::kParamCount, "错误的参数个数"},   {txt::kPeriod, "错误的财务日期"},
      {txt::kItemExpr, "错误的取数对象式"},   {txt::kObjectExpr, "错误的取数条件"},
      {txt::kConnectFailed, "连接帐套失败."}, {txt::kNoRight, "没有连接该帐套的数据权限。"},
      {txt::kTooLong, "公式过长"},            {txt::kNoMemory, "内存不足"},
      {txt::kInternal, "内部错误"},           {txt::kFunctionLog, "[函数] "},
      {txt::kFetchLog, "[取数] "},            {txt::kStatementLog, " [取数SQL] "},
      {txt::kCategory, "物料类"},             {txt::kUnitCaption, "编制单位："},
      {txt::kAmountCaption, "金额单位："},    {txt::kDefaultAmountUnit, "元"},
      {txt::kYearSuffix, "年"},               {txt::kMonthSuffix, "月"},
      {txt::kDaySuffix, "日"},                {txt::kProgressPrompt, "正在执行..."},
  };
  for (const Case& c : cases) EXPECT_BYTES(c.escaped, c.text);
}

}  // namespace
