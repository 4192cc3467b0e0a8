// Periods relative to a base period, comparing and rounding amounts to a number of decimals, and the current
// date and time as texts. Exported for the host; the function objects carry their own period arithmetic.
#include "pubfunc/pubfunc.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

// Rounds to double precision. The store goes through memory because x87 builds (-m32) otherwise keep the wider
// register value, and these results are defined as doubles.
[[nodiscard]] double AsDouble(long double v) {
  volatile double d = static_cast<double>(v);
  return d;
}

// A long double's 18 significant digits end by about the 4970th decimal (its smallest value is near 3.6e-4951),
// so further decimals only append zeros to both texts and cannot change a comparison; capping them keeps a
// count like INT_MAX from asking for gigabytes of zeros.
constexpr int kMaxCompareDecimals = 5000;

// Removes a leading "-" and tells whether there was one.
bool TakeMinus(AnsiString& text) {
  if (text.empty() || text.front() != '-') return false;
  text.erase(0, 1);
  return true;
}

[[nodiscard]] std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
#if defined(_WIN32)
  localtime_s(&t, &now);
#else
  localtime_r(&now, &t);
#endif
  return t;
}

// "a<sep>b<sep>c" with plain decimal numbers, no leading zeros.
[[nodiscard]] AnsiString Joined(long long a, long long b, long long c, const char* separator) {
  return IntToStr(a) + separator + IntToStr(b) + separator + IntToStr(c);
}

}  // namespace

AnsiString RelToAbsYM(int year, int month, const AnsiString& base, int periodsPerYear) {
  // Long long throughout: a relative year or month near INT_MIN plus a base must not overflow.
  long long y = year;
  long long m = month;
  if (y <= 0) y += StrToIntDef(SubView(base, 1, 4), 9999);
  if (m <= 0) {
    m += StrToIntDef(SubView(base, 5, 2), 12);
    // One borrow only; a month still 0 or less is written as it is ("20040-5").
    if (m <= 0) {
      --y;
      m += periodsPerYear;
    }
  }
  return IntToStr(y) + (m < 10 ? "0" : "") + IntToStr(m);
}

int FltCmp(long double x, long double y, int decimals) {
  const int places = std::clamp(decimals, 0, kMaxCompareDecimals);
  const AnsiString pattern = places > 0 ? "0." + AnsiString(static_cast<std::size_t>(places), '0') : "0";
  AnsiString a = FormatFloat(pattern, x);
  AnsiString b = FormatFloat(pattern, y);
  // A negative value that rounds to zero keeps its "-" and so counts as below a positive zero.
  const bool xNegative = TakeMinus(a);
  const bool yNegative = TakeMinus(b);
  // Both texts have the same decimals, so padding the integer part in front makes byte order numeric order.
  if (a.size() < b.size()) a.insert(0, b.size() - a.size(), '0');
  if (b.size() < a.size()) b.insert(0, a.size() - b.size(), '0');
  const int order = a.compare(b);
  if (order == 0) return xNegative == yNegative ? 0 : (xNegative ? -1 : 1);
  if (order > 0) return xNegative ? -1 : 1;
  return yNegative ? 1 : -1;
}

double ROUND(double x, int decimals) {
  const long double half = ConversionGene(static_cast<double>(GetGene(decimals)), x > 0);
  double y = AsDouble(x + half);
  // Plain fixed-point digits even for tiny and huge values: the cut below counts bytes behind the point, which
  // exponent text ("1.4E-6") would get wrong.
  AnsiString text = FloatToStrPlain(y);
  const int point = ByteFind(text, ".");
  // Keep the point and `decimals` bytes after it; a negative count cuts into the integer digits.
  if (point > 0) text = SubStr(text, 1, static_cast<long long>(point) + decimals);
  // A cut can leave a bare "-" (ROUND(-0.4, -2)); what cannot be read back leaves the sum as it is.
  if (!text.empty()) y = StrToFloatDef(text, y);
  return y;
}

long double GetGene(int decimals) {
  // Once the product is infinite further factors change nothing, so a huge count ends early.
  double gene = 10;
  for (int i = 0; i < decimals && !std::isinf(gene); ++i) gene = AsDouble(gene * 10.0L);
  return gene;
}

long double ConversionGene(double factor, bool positive) {
  return AsDouble((1.0L / factor) * (positive ? 5.0L : -5.0L));
}

AnsiString GetCurrDate(long kind) {
  const std::tm t = LocalNow();
  const char* separator = kind == 1 ? "-" : kind == 2 ? "/" : "";
  return Joined(t.tm_year + 1900LL, t.tm_mon + 1LL, t.tm_mday, separator);
}

AnsiString GetCurrTime(long kind) {
  const std::tm t = LocalNow();
  const char* separator = kind == 1 ? ":" : kind == 2 ? "-" : "";
  return Joined(t.tm_hour, t.tm_min, t.tm_sec, separator);
}
