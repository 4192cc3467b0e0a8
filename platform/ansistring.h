// The byte-string platform the library is written against: AnsiString holds GBK (code page 936) bytes,
// positions are 1-based, 0 means "not found", and every length counts bytes (a Chinese character is two).
// This layer gives the library the string and number routines it is written against, small and exact.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

using AnsiString = std::string;

namespace gbk {

// A lead byte takes the next byte with it, whatever that byte is.
[[nodiscard]] constexpr bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

}  // namespace gbk

// Byte classes of the C run-time's default locale; bytes 0x80-0xFF belong to none of them.
[[nodiscard]] constexpr bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
[[nodiscard]] constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The substring rule: `count` bytes from 1-based `pos`; a pos below 1 counts as 1, a count past the end is cut
// there, and a pos beyond the end or a count of 0 or less gives an empty text.
// SubView("abcdef", 3, 2) == "cd", SubView("ab", 0, 5) == "ab", SubView("ab", 3, 1) == "".
[[nodiscard]] std::string_view SubView(std::string_view s, long long pos, long long count);
[[nodiscard]] inline AnsiString SubStr(std::string_view s, long long pos, long long count) {
  return AnsiString(SubView(s, pos, count));
}
// The tail from 1-based `pos` (below 1 counts as 1).
[[nodiscard]] inline std::string_view TailView(std::string_view s, long long pos) {
  return SubView(s, pos, static_cast<long long>(s.size()));
}

// Double-byte-aware search: 1-based position of the first occurrence of `needle` in `hay` that begins on a
// character (not on the trail byte of a double-byte character), or 0. An empty needle is never found.
[[nodiscard]] int AnsiFind(std::string_view hay, std::string_view needle);
// Plain byte search, for the few places that want exactly that: 1-based position or 0; empty is never found.
[[nodiscard]] int ByteFind(std::string_view hay, std::string_view needle);

// ANSI upper-casing: a-z become A-Z; both bytes of a double-byte character stay as they are, since a trail
// byte can be 0x61-0x7A. Positions and length never change.
[[nodiscard]] AnsiString AnsiUpperCase(std::string_view s);
void AnsiUpperCaseInPlace(char* p, std::size_t n);

// Trimming removes bytes 0x00-0x20 (blanks and control characters) from the ends; GBK bytes stay.
[[nodiscard]] std::string_view TrimView(std::string_view s);
[[nodiscard]] inline AnsiString Trim(std::string_view s) { return AnsiString(TrimView(s)); }

// Every occurrence of `from` replaced by `to`, left to right, without overlap, found with the double-byte-aware
// search; each search after a replacement reads the rest of the text afresh, as the platform's replace-all does.
// With ignoreCase both texts are compared ANSI-upper-cased. An empty `from` replaces nothing.
// With a `cap`, the work stops as soon as the result is longer than `cap`: a caller that bounds its text sees
// the overrun by the result's size (which is then cut short), without the text ever being built whole.
inline constexpr std::size_t kNoCap = static_cast<std::size_t>(-1);
[[nodiscard]] AnsiString StringReplaceAll(std::string_view src, std::string_view from, std::string_view to,
                                          bool ignoreCase = false, std::size_t cap = kNoCap);

// Integer conversion as the platform reads a decimal integer: leading blanks, an optional sign, then digits up
// to the end of the text, within 32 bits. Anything else (hex, trailing text, overflow, empty) gives `def`.
[[nodiscard]] int StrToIntDef(std::string_view s, int def);
[[nodiscard]] inline AnsiString IntToStr(long long n) { return std::to_string(n); }

// Float conversion: optional blanks around an optional sign, digits with an optional "." and exponent,
// "." as the decimal point whatever the locale. Anything else gives `def`.
[[nodiscard]] double StrToFloatDef(std::string_view s, double def);

// General number-to-text conversion: 15 significant digits, trailing zeros dropped, "." as the point;
// exponent form ("1.5E-6", "1E20") below 0.00001 and from 15 integer digits on.
[[nodiscard]] AnsiString FloatToStr(double v);
// The same digits, always in plain fixed-point form: FloatToStrPlain(1.5e-6) == "0.0000015".
[[nodiscard]] AnsiString FloatToStrPlain(double v);

// Fixed-point formatting with a pattern of "0" digits and at most one "." ("0", "0.00"): at least one integer
// digit, exactly as many decimals as the pattern has zeros behind the point, no grouping. The value is taken
// to 18 significant digits and rounded half away from zero. A negative value that rounds to zero keeps its "-".
[[nodiscard]] AnsiString FormatFloat(std::string_view pattern, long double v);
