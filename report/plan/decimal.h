// Exact sums of the decimals a database returns ("-12.50", "0.1", SQLite's "1.0e+15"): each value a 128-bit
// integer of units of 10^-scale, so that a sum over any rows is the sum of their texts digit for digit, and a
// large value elsewhere in a table costs no other sum its last digits. A value that is no such decimal (more
// than 38 digits, a text that is no number) is not summed here: the database sums it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

using Units = __int128;

// The most digits a value of Units holds whole (10^38 - 1 < 2^127).
inline constexpr int kMaxDecimalDigits = 38;

// A decimal as its digits and their scale: value == units / 10^scale.
struct Decimal {
  Units units = 0;
  int scale = 0;  // may be below 0 for an exponent: "1.0e+15" is {10, -14}
};

// "-12.50" gives {-1250, 2}; "1.5e+3" gives {15, -2}; "1e" and "12a" give nullopt, and so do more than 38 digits.
[[nodiscard]] std::optional<Decimal> ParseDecimal(std::string_view text);

// The units of `value` at `scale` (at least the value's own scale, at most 38), or nullopt when they do not fit.
// Example: ScaledTo({15, -2}, 2) == 150000.
[[nodiscard]] std::optional<Units> ScaledTo(const Decimal& value, int scale);

// a + b, or nullopt when the sum leaves the range of Units by more than kMaxDecimalDigits digits.
[[nodiscard]] std::optional<Units> AddUnits(Units a, Units b);
[[nodiscard]] std::optional<Units> MultiplyUnits(Units a, Units b);

// The decimal text of units / 10^scale: DecimalText(-1250, 2) == "-12.50".
[[nodiscard]] std::string DecimalText(Units units, int scale);
// The double nearest to units / 10^scale (read from its exact text, as a database's own decimal would be).
[[nodiscard]] double ToDouble(Units units, int scale);
