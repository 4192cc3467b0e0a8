// Arithmetic on code structures: one byte per grade gives the bytes that grade adds to a hierarchical code
// ("3343": codes of 3, 6, 10 and 13 bytes). Exported for the host; the function objects do not use them.
#include "pubfunc/pubfunc.h"

#include <cstdint>

namespace {

// The two readings of a structure byte. The position and "Len" functions take the decimal one, LengthToGrade and
// InWhichGrade the extended one, so with "2A2" the two lengths to grade 2 are 2 and 12.
[[nodiscard]] unsigned DecimalReading(char c) { return IsAsciiDigit(c) ? static_cast<unsigned>(c - '0') : 0u; }
[[nodiscard]] unsigned ExtendedReading(char c) { return c == 'A' ? 10u : DecimalReading(c); }

// Sum of the readings of the first `count` structure bytes, stopping at the end of the structure. A structure
// of hundreds of millions of bytes wraps modulo 2^32, as the 32-bit result always has, rather than overflowing.
[[nodiscard]] std::uint32_t SumOfGrades(std::string_view structure, long long count, unsigned (*reading)(char)) {
  std::uint32_t sum = 0;
  for (std::string_view::size_type i = 0; i < structure.size() && static_cast<long long>(i) < count; ++i) {
    sum += reading(structure[i]);
  }
  return sum;
}

}  // namespace

int PosOfGrade(const AnsiString& structure, int grade) {
  return static_cast<int>(1u + SumOfGrades(structure, static_cast<long long>(grade) - 1, DecimalReading));
}

int LengthOfGrade(const AnsiString& structure, int grade) {
  // The substring rule does the range handling: grade 0 or less reads byte 1, past the end reads nothing.
  const std::string_view byte = SubView(structure, grade, 1);
  return byte.empty() ? 0 : static_cast<int>(DecimalReading(byte.front()));
}

int LengthToGrade(const AnsiString& structure, int grade) {
  return static_cast<int>(SumOfGrades(structure, grade, ExtendedReading));
}

int LenToGrade(const AnsiString& structure, int grade) {
  return static_cast<int>(SumOfGrades(structure, grade, DecimalReading));
}

int InWhichGrade(const AnsiString& structure, const AnsiString& code) {
  // With "3343": 1-3 bytes is grade 1, 4-6 grade 2, 7-10 grade 3, 11 or more grade 4.
  unsigned long long sum = 0;
  for (std::string_view::size_type i = 0; i < structure.size(); ++i) {
    sum += ExtendedReading(structure[i]);
    if (sum >= code.size()) return static_cast<int>(i + 1);
  }
  return static_cast<int>(structure.size());
}
