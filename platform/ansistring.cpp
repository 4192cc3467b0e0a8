// String and number routines of the byte-string platform.
#include "platform/ansistring.h"

#include <charconv>
#include <cstdlib>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/gbkindex.h"

// `pos` counts from 1, and a start below 1 moves up to 1 without shortening `count`. An excess
// count is cut to what remains: ("abcde", 4, 9) gives "de". The result points into the bytes of
// `s` and lives no longer than they do.
std::string_view SubView(std::string_view s, long long pos, long long count) {
  if (pos < 1) pos = 1;
  const long long size = static_cast<long long>(s.size());
  if (pos > size || count <= 0) return {};
  if (count > size - pos + 1) count = size - pos + 1;
  return s.substr(static_cast<std::size_t>(pos - 1), static_cast<std::size_t>(count));
}

// Returns the 1-based byte position, or 0 when nothing is found or the needle is empty. A byte
// match counts only if it begins on a character start, since the trail byte of one character can
// equal the first byte of the needle. `boundary` only moves forward, so the text is walked once
// however many candidates are rejected.
int AnsiFind(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return 0;
  std::size_t boundary = 0;  // a character start at or before every candidate still to come
  for (std::size_t p = hay.find(needle); p != std::string_view::npos; p = hay.find(needle, p + 1)) {
    while (boundary < p) {
      boundary += (gbk::IsLeadByte(static_cast<unsigned char>(hay[boundary])) && boundary + 1 < hay.size()) ? 2 : 1;
    }
    if (boundary == p) return static_cast<int>(p + 1);
  }
  return 0;
}

// Same result convention as `AnsiFind`, but without the character check, so a hit may begin in the
// middle of a double-byte character.
int ByteFind(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return 0;
  std::size_t p = hay.find(needle);
  return p == std::string_view::npos ? 0 : static_cast<int>(p + 1);
}

// Only ASCII letters change. Trail bytes can have the values of 'a' to 'z', and changing one would
// turn its character into another. The length stays the same, which `StringReplaceAll` relies on
// for its offsets.
void AnsiUpperCaseInPlace(char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (gbk::IsLeadByte(c)) {
      ++i;  // the trail byte belongs to the character
    } else if (c >= 'a' && c <= 'z') {
      p[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
}

AnsiString AnsiUpperCase(std::string_view s) {
  AnsiString r(s);
  AnsiUpperCaseInPlace(r.data(), r.size());
  return r;
}

// Cuts control characters as well as spaces. The unsigned casts matter: where char is signed,
// bytes from 0x80 up would compare as negative and be trimmed as blanks.
std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Matches are taken from left to right and inserted text is not searched again. With `ignoreCase`
// the search runs on an upper-cased copy of equal length, while the output is copied from `src`,
// so text outside the matches keeps its case.
AnsiString StringReplaceAll(std::string_view src, std::string_view from, std::string_view to, bool ignoreCase,
                            std::size_t cap) {
  if (from.empty() || src.empty()) return AnsiString(src);
  GbkIndex index(src);
  AnsiString hay;
  AnsiString needle(from);
  if (ignoreCase) {
    hay = AnsiUpperCase(src);
    needle = AnsiUpperCase(from);
  }
  AnsiString out;
  std::size_t rest = 0;
  while (rest < src.size()) {
    std::size_t p;
    if (ignoreCase) {
      // The rest is upper-cased afresh; it can differ from the whole text's upper-casing in one byte only.
      std::size_t d = index.DivergentByte(rest);
      char saved = 0;
      if (d != GbkIndex::npos) {
        saved = hay[d];
        char c = src[d];
        hay[d] = (index.IsCharStart(rest, d) && c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      }
      p = index.Find(hay, rest, needle);
      // The patch holds for this start only; the next search needs the whole text's upper-casing
      // back.
      if (d != GbkIndex::npos) hay[d] = saved;
    } else {
      p = index.Find(src, rest, needle);
    }
    if (p == GbkIndex::npos) break;
    out.append(src.substr(rest, p - rest));
    out.append(to);
    rest = p + needle.size();
    // Stops runaway growth: the result is then already longer than `cap` and lacks the rest of
    // `src`.
    if (out.size() > cap) return out;
  }
  if (rest < src.size()) out.append(src.substr(rest));
  return out;
}

// Skips leading spaces only; a trailing blank, a lone sign or any other non-digit gives `def`.
int StrToIntDef(std::string_view s, int def) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return def;
  long long value = 0;
  for (; i < s.size(); ++i) {
    if (!IsAsciiDigit(s[i])) return def;
    value = value * 10 + (s[i] - '0');
    // Stops before `value` can overflow, yet lets 2147483648 through, because with a minus sign it
    // is INT_MIN. Without the sign the range check below refuses it.
    if (value > static_cast<long long>(INT_MAX) + 1) return def;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return def;
  return static_cast<int>(value);
}

double StrToFloatDef(std::string_view s, double def) {
  s = TrimView(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // `from_chars` takes a minus sign itself, so without this test "--5" would pass as a number.
  if (s.empty() || s[0] == '+' || s[0] == '-' || s[0] == 'e' || s[0] == 'E') return def;
  for (char c : s) {  // no "inf", "nan" or hex
    if (!IsAsciiDigit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return def;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text must be consumed: "1.2.3" stops after "1.2" and gives `def`, as does a value
  // out of range such as "1e999".
  if (ec != std::errc() || end != s.data() + s.size()) return def;
  return negative ? -v : v;
}

namespace {

// Decimal digits of |v| rounded to `digits` significant digits, without trailing zeros, and the exponent of
// the first one: 1234.5 with 15 gives "12345" and 3.
struct Decimal {
  AnsiString digits;
  int exponent = 0;
  bool negative = false;
};

// Needs a finite `v`, since "inf" or "nan" would yield no digits; callers test that first. The
// exponent is read after rounding, so 9.99 to two digits gives "1" and 1.
Decimal ToDecimal(long double v, int digits) {
  Decimal d;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*Le", digits - 1, v);
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; *p && *p != 'e'; ++p) {
    if (IsAsciiDigit(*p)) d.digits.push_back(*p);
  }
  if (*p == 'e') d.exponent = std::atoi(p + 1);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Plain fixed-point text of a decimal without trailing zeros: "12345", 1 gives "12.345".
AnsiString PlainText(const Decimal& d) {
  AnsiString r = d.negative ? "-" : "";
  if (d.exponent < 0) {
    r += "0.";
    // 0.05 has digits "5" and exponent -2, so one zero goes in between.
    r.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    r += d.digits;
    return r;
  }
  const std::size_t intDigits = static_cast<std::size_t>(d.exponent) + 1;
  if (d.digits.size() <= intDigits) {
    r += d.digits;
    r.append(intDigits - d.digits.size(), '0');
  } else {
    r.append(d.digits, 0, intDigits);
    r += '.';
    r.append(d.digits, intDigits);
  }
  return r;
}

// Infinity minus itself is NaN, which equals nothing. This depends on IEEE comparisons and fails
// under compiler options that assume finite math.
bool IsFinite(long double v) { return v == v && v - v == 0; }

}  // namespace

// Fifteen significant digits hide binary noise, so 0.1 + 0.2 gives "0.3". No exponent is ever
// written: 1e20 becomes a 1 with twenty zeros.
AnsiString FloatToStrPlain(double v) {
  if (v == 0) return "0";
  if (!IsFinite(v)) return v != v ? "NAN" : (v < 0 ? "-INF" : "INF");
  return PlainText(ToDecimal(v, 15));
}

AnsiString FloatToStr(double v) {
  if (v == 0) return "0";
  if (!IsFinite(v)) return v != v ? "NAN" : (v < 0 ? "-INF" : "INF");
  Decimal d = ToDecimal(v, 15);
  // Plain text runs from 0.00001 up to below 1E15; outside that, 0.000001 gives "1E-6".
  if (d.exponent >= -5 && d.exponent < 15) return PlainText(d);
  AnsiString r = d.negative ? "-" : "";
  r += d.digits[0];
  if (d.digits.size() > 1) {
    r += '.';
    r.append(d.digits, 1);
  }
  r += 'E';
  r += std::to_string(d.exponent);
  return r;
}

// Only the zeros directly after the first point of `pattern` count; the rest of it is ignored.
// Halves round away from zero on the decimal digits: 0.125 with "0.00" gives "0.13".
AnsiString FormatFloat(std::string_view pattern, long double v) {
  int decimals = 0;
  std::size_t point = pattern.find('.');
  if (point != std::string_view::npos) {
    for (std::size_t i = point + 1; i < pattern.size() && pattern[i] == '0'; ++i) ++decimals;
  }
  if (!IsFinite(v)) return v != v ? "NAN" : (v < 0 ? "-INF" : "INF");

  // Digits of |v| to 18 significant places, placed on a fixed grid of integer and fraction digits.
  AnsiString intPart = "0", fracPart(static_cast<std::size_t>(decimals), '0');
  bool negative = false;
  if (v != 0) {
    Decimal d = ToDecimal(v, 18);
    negative = d.negative;
    // all digits as a fixed-point string: intDigits . rest
    AnsiString all = d.digits;
    long long intDigits = d.exponent + 1;
    if (intDigits <= 0) {
      // 0.00125 has digits "125" and exponent -3, so two zeros go in front to make the fraction
      // "00125".
      all.insert(0, static_cast<std::size_t>(-intDigits), '0');
      intDigits = 0;
    } else if (static_cast<long long>(all.size()) < intDigits) {
      all.append(static_cast<std::size_t>(intDigits) - all.size(), '0');
    }
    AnsiString ip = all.substr(0, static_cast<std::size_t>(intDigits));
    AnsiString fp = all.substr(static_cast<std::size_t>(intDigits));
    bool roundUp = static_cast<long long>(fp.size()) > decimals && fp[static_cast<std::size_t>(decimals)] >= '5';
    fp.resize(static_cast<std::size_t>(decimals), '0');
    AnsiString digits = ip + fp;  // rounding carries through fraction into integer digits
    if (roundUp) {
      long long i = static_cast<long long>(digits.size()) - 1;
      for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i) digits[static_cast<std::size_t>(i)] = '0';
      if (i < 0) {
        // All digits were nines: 99.5 without decimals goes from "99" to "00" and then to "100".
        digits.insert(0, 1, '1');
        ++intDigits;
      } else {
        ++digits[static_cast<std::size_t>(i)];
      }
    }
    // Split from the right, because a carry may have added a digit on the left.
    intPart = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
    fracPart = digits.substr(digits.size() - static_cast<std::size_t>(decimals));
    std::size_t nz = intPart.find_first_not_of('0');
    intPart = nz == AnsiString::npos ? "0" : intPart.substr(nz);
  }
  AnsiString r = negative ? "-" : "";
  r += intPart;
  if (decimals > 0) {
    r += '.';
    r += fracPart;
  }
  return r;
}
