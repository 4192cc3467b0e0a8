// The system's own texts, byte for byte as the host shows and stores them: GBK bytes written as escapes (the
// text itself in the comment beside each), so that no source needs a GBK execution character set. The library,
// its tests and the command line all take them from here.
#pragma once

namespace txt {
// Messages of storage and SQL mode.
inline constexpr char kParamCount[] = "\xB4\xED\xCE\xF3\xB5\xC4\xB2\xCE\xCA\xFD\xB8\xF6\xCA\xFD";  // 错误的参数个数
inline constexpr char kPeriod[] = "\xB4\xED\xCE\xF3\xB5\xC4\xB2\xC6\xCE\xF1\xC8\xD5\xC6\xDA";  // 错误的财务日期
inline constexpr char kItemExpr[] = "\xB4\xED\xCE\xF3\xB5\xC4\xC8\xA1\xCA\xFD\xB6\xD4\xCF\xF3\xCA\xBD";  // 错误的取数对象式
inline constexpr char kObjectExpr[] = "\xB4\xED\xCE\xF3\xB5\xC4\xC8\xA1\xCA\xFD\xCC\xF5\xBC\xFE";  // 错误的取数条件
inline constexpr char kConnectFailed[] = "\xC1\xAC\xBD\xD3\xD5\xCA\xCC\xD7\xCA\xA7\xB0\xDC.";  // 连接帐套失败.
// 没有连接该帐套的数据权限。
inline constexpr char kNoRight[] = "\xC3\xBB\xD3\xD0\xC1\xAC\xBD\xD3\xB8\xC3\xD5\xCA"
    "\xCC\xD7\xB5\xC4\xCA\xFD\xBE\xDD\xC8\xA8\xCF\xDE\xA1\xA3";

// Messages of the boundary.
inline constexpr char kTooLong[] = "\xB9\xAB\xCA\xBD\xB9\xFD\xB3\xA4";  // 公式过长
inline constexpr char kNoMemory[] = "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3";  // 内存不足
inline constexpr char kInternal[] = "\xC4\xDA\xB2\xBF\xB4\xED\xCE\xF3";  // 内部错误

// The trace text: the call, failure lines, the statement.
inline constexpr char kFunctionLog[] = "[\xBA\xAF\xCA\xFD] ";  // [函数] 
inline constexpr char kFetchLog[] = "[\xC8\xA1\xCA\xFD] ";  // [取数] 
inline constexpr char kStatementLog[] = " [\xC8\xA1\xCA\xFDSQL] ";  //  [取数SQL] 

// The category of the function object.
inline constexpr char kCategory[] = "\xCE\xEF\xC1\xCF\xC0\xE0";  // 物料类

// Captions of the report macros.
inline constexpr char kUnitCaption[] = "\xB1\xE0\xD6\xC6\xB5\xA5\xCE\xBB\xA3\xBA";  // 编制单位：
inline constexpr char kAmountCaption[] = "\xBD\xF0\xB6\xEE\xB5\xA5\xCE\xBB\xA3\xBA";  // 金额单位：
inline constexpr char kDefaultAmountUnit[] = "\xD4\xAA";  // 元
inline constexpr char kYearSuffix[] = "\xC4\xEA";  // 年
inline constexpr char kMonthSuffix[] = "\xD4\xC2";  // 月
inline constexpr char kDaySuffix[] = "\xC8\xD5";  // 日

// The progress window's prompt.
inline constexpr char kProgressPrompt[] = "\xD5\xFD\xD4\xDA\xD6\xB4\xD0\xD0...";  // 正在执行...

// SQL: the statement that stands in for one that must not be run (it selects no rows), and the provider the
// result object is bound to.
inline constexpr char kNoRows[] = "select distinct 8 from LSCONF where 2<1";
inline constexpr char kProvider[] = "CaPvd";

}  // namespace txt
