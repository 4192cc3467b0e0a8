// Reading and writing decimals exactly; one pass over each text.
#include "report/plan/decimal.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Every sum stays within 38 digits, so that a value of 38 digits is still one more than any sum's bound.
constexpr Units Limit() {
  Units limit = 1;
  // 10^38 still fits the 128-bit range (about 1.7 * 10^38); another factor of ten would not.
  for (int i = 0; i < kMaxDecimalDigits; ++i) limit *= 10;
  return limit;  // 10^38
}

bool InRange(Units v) { return v < Limit() && v > -Limit(); }

}  // namespace

std::optional<Decimal> ParseDecimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  Units units = 0;
  int digits = 0, scale = 0;
  bool any = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    any = true;
    // "0.05" counts one digit, yet both decimals count in the scale: {5, 2}.
    if (units != 0 || c != '0') ++digits;  // leading zeros are no digits
    // Checked before the multiplication, so units cannot overflow.
    if (digits > kMaxDecimalDigits) return std::nullopt;
    units = units * 10 + (c - '0');
    if (point) ++scale;
  }
  if (!any) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool down = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) down = text[i++] == '-';
    int exponent = 0;
    const std::size_t from = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      exponent = exponent * 10 + (text[i] - '0');
      // The cap keeps a long run of exponent digits from overflowing the int.
      if (exponent > 400) return std::nullopt;
    }
    if (i == from) return std::nullopt;
    // "1.0e+15" has scale 1 from its point, then 1 - 15 = -14.
    scale += down ? exponent : -exponent;
  }
  // Whatever stopped the digit loop, such as a letter or a second point, is refused here.
  if (i != text.size()) return std::nullopt;
  if (scale < -kMaxDecimalDigits || scale > 2 * kMaxDecimalDigits) return std::nullopt;
  return Decimal{negative ? -units : units, scale};
}

std::optional<Units> ScaledTo(const Decimal& value, int scale) {
  // A coarser scale would drop digits, so it is refused rather than rounded.
  if (scale < value.scale || scale > kMaxDecimalDigits) return std::nullopt;
  Units units = value.units;
  for (int s = value.scale; s < scale; ++s) {
    // Tested before multiplying: 10^37 may still become 10^38, which fits the type and is then
    // refused by the next step or by InRange.
    if (units > Limit() / 10 || units < -Limit() / 10) return std::nullopt;
    units *= 10;
  }
  if (!InRange(units)) return std::nullopt;
  return units;
}

std::optional<Units> AddUnits(Units a, Units b) {
  Units sum;
  // Two values in range can add up to almost 2 * 10^38, past the type itself, hence the overflow
  // check before the range check.
  if (__builtin_add_overflow(a, b, &sum) || !InRange(sum)) return std::nullopt;
  return sum;
}

// The product's scale is the sum of both scales: 12 at scale 1 times 5 at scale 1 is 60 at scale
// 2, or 0.60.
std::optional<Units> MultiplyUnits(Units a, Units b) {
  Units product;
  if (__builtin_mul_overflow(a, b, &product) || !InRange(product)) return std::nullopt;
  return product;
}

std::string DecimalText(Units units, int scale) {
  const bool negative = units < 0;
  std::string digits;
  do {
    const int digit = static_cast<int>(units % 10);
    // The remainder takes the sign of units, so each digit is negated by itself and units never
    // has to be.
    digits += static_cast<char>('0' + (digit < 0 ? -digit : digit));
    units /= 10;
  } while (units != 0);
  while (static_cast<int>(digits.size()) <= scale) digits += '0';
  std::reverse(digits.begin(), digits.end());
  // For 5 at scale 3 the digits were padded to "0005", and the point goes before the last three:
  // "0.005".
  if (scale > 0) digits.insert(digits.end() - scale, '.');
  return negative ? "-" + digits : digits;
}

double ToDouble(Units units, int scale) { return std::strtod(DecimalText(units, scale).c_str(), nullptr); }
