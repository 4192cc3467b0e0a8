// Code parameters as SQL conditions: a code, a prefix of codes or a range "low:high" (either end may be
// missing) becomes one range form and then a condition on a column; and the unit join condition. Codes are
// compared as texts; nothing here trims, upper-cases or checks them.
#include "engine/ffa.h"
#include "engine/sqltext.h"

namespace {

// The first ":" of a code, found on character boundaries as every other search of the engine: the trail byte of
// a Chinese character is never a colon, and a byte behind a lone lead byte belongs to it, as the parameter
// splitter reads it too.
std::size_t Colon(std::string_view code) {
  const int at = AnsiFind(code, ":");
  return at == 0 ? std::string_view::npos : static_cast<std::size_t>(at - 1);
}

}  // namespace

AnsiString TFFA::MakeRange(std::string_view code, bool prefix) {
  AnsiString high(code);
  if (prefix) high += 'A';
  const std::size_t colon = Colon(code);
  if (colon == std::string_view::npos) return AnsiString(code) + ':' + high;
  if (colon + 1 == code.size()) return AnsiString(code) + 'A';  // no high end: up to every all-digit code
  if (colon == 0) return '0' + high;                          // no low end: from the lowest code
  return high;
}

AnsiString TFFA::RangeCondition(std::string_view column, std::string_view range) {
  // invariant: range == low + ":" + high when it has a colon; a second colon stays in high.
  const std::size_t colon = Colon(range);
  const std::string_view low = colon == std::string_view::npos ? std::string_view() : range.substr(0, colon);
  const std::string_view high = colon == std::string_view::npos ? range : range.substr(colon + 1);
  AnsiString out;
  constexpr std::size_t kOperatorsAndQuotes = 16;  // ">=", " and ", "<=", four quotes, a blank
  out.reserve(2 * column.size() + low.size() + high.size() + kOperatorsAndQuotes);
  if (low == high) {
    out.append(column).append("=");
    sql::AppendLiteral(out, low);
    out += ' ';
    return out;
  }
  out.append(column).append(">=");
  sql::AppendLiteral(out, low);
  out.append(" and ").append(column).append("<=");
  sql::AppendLiteral(out, high);
  out += ' ';
  return out;
}

AnsiString TFFA::UnitCondition(std::string_view unit, std::string_view alias) const {
  if (unit.empty()) return {};
  AnsiString out;
  constexpr std::size_t kJoinWords = 160;  // the fixed words of the join condition
  out.reserve(unit.size() + alias.size() + kJoinWords);
  out.append(" and ").append(alias).append(".BUKRS = DWZD_SAPCODE and DWZD.DWZD_BH LIKE ");
  // "%" and "_" of the code keep their pattern meaning: the unit number begins with the unit code.
  sql::AppendLiteral(out, AnsiString(unit) + '%');
  out.append(" ").append("  and DWZD.DWZD_MX='1' ").append("  and DWZD.DWZD_SAPCODE IS NOT NULL   ");
  return out;
}
