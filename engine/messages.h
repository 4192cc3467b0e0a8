// The engine's messages, byte for byte as the host shows them (GBK in the binary).
#pragma once

namespace msg {

inline constexpr char kParamCount[] = "错误的参数个数";
inline constexpr char kPeriod[] = "错误的财务日期";
inline constexpr char kItemExpr[] = "错误的取数对象式";
inline constexpr char kObjectExpr[] = "错误的取数条件";

}  // namespace msg
