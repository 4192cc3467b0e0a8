// Identifiers, string constants, call names and brackets in formula texts, the formula upper-caser, the token
// cutter and the code-number counter. Every scan walks forward once: repeated searches resume where the last
// one ended instead of starting over, and nothing recurses on the text.
#include <algorithm>

#include "pubfunc/pubfunc.h"
#include "pubfunc/scan.h"

namespace scan {

Span Identifier(std::string_view s, std::size_t from) {
  std::size_t i = from;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'') {
      std::size_t close = s.find('\'', i + 1);
      if (close == npos) break;
      i = close + 1;
    } else if (IsIdentStart(c)) {
      std::size_t j = i + 1;
      while (j < s.size() && IsIdentChar(s[j])) ++j;
      return {i, j - i};
    } else {
      ++i;
    }
  }
  return {npos, 0};
}

CallName FunctionCall(std::string_view s, std::size_t from) {
  CallName r;
  for (;;) {
    Span id = Identifier(s, from);
    if (!id.found()) return r;
    std::size_t i = id.end();
    while (i < s.size() && IsAsciiSpace(s[i])) ++i;
    if (i >= s.size()) {
      r.call.len = i - id.pos + 1;
      return r;
    }
    if (s[i] == '(') {
      r.call = {id.pos, i - id.pos + 1};
      r.name = id;
      return r;
    }
    from = i;
  }
}

std::size_t MatchingBracket(std::string_view s, std::size_t open) {
  long long depth = 1;
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] == '(') {
      ++depth;
    } else if (s[i] == ')' && --depth == 0) {
      return i;
    }
  }
  return npos;
}

std::size_t Find(std::string_view s, std::string_view needle) {
  int p = AnsiFind(s, needle);
  return p == 0 ? npos : static_cast<std::size_t>(p - 1);
}

}  // namespace scan

namespace {

std::size_t StartIndex(int start) { return start < 1 ? 0 : static_cast<std::size_t>(start) - 1; }

// Upper-cases a run that holds no single quote, leaving double-quoted constants as they are; a double quote
// that is never closed keeps the rest of the run.
void UpperOutsideDoubleQuotes(char* p, std::size_t n) {
  std::string_view run(p, n);
  std::size_t i = 0;
  while (i < n) {
    std::size_t open = run.find('"', i);
    if (open == scan::npos) open = n;
    AnsiUpperCaseInPlace(p + i, open - i);
    if (open == n) return;
    std::size_t close = run.find('"', open + 1);
    if (close == scan::npos) return;
    i = close + 1;
  }
}

}  // namespace

AnsiString asGetToken(AnsiString& source, const AnsiString& delimiter) {
  const std::size_t delimLen = delimiter.size();
  int p = AnsiFind(source, delimiter);
  AnsiString token;
  if (p == 0) {
    token.swap(source);
    source.clear();
    return token;
  }
  token = source.substr(0, static_cast<std::size_t>(p - 1));
  source.erase(0, std::min(source.size(), static_cast<std::size_t>(p - 1) + delimLen));
  return token;
}

bool bCheckBrackets(const AnsiString& formula) {
  long long depth = 0;
  for (char c : formula) depth += (c == '(') - (c == ')');
  return depth == 0;
}

int nRightBracket(const AnsiString& formula, int pos) {
  if (pos < 1 || static_cast<std::size_t>(pos) > formula.size() || formula[pos - 1] != '(') return 0;
  std::size_t close = scan::MatchingBracket(formula, static_cast<std::size_t>(pos - 1));
  return close == scan::npos ? 0 : static_cast<int>(close + 1);
}

AnsiString asNextNo(AnsiString number, int radix, bool validated) {
  if (radix < 2 || radix > 36) radix = 10;
  const char top = radix <= 10 ? static_cast<char>('0' + radix - 1) : static_cast<char>('A' + radix - 11);
  if (!validated) {
    if (number.empty()) return "?";
    number = AnsiUpperCase(number);
    for (char c : number) {  // signed comparison: bytes from 0x80 on are never digits
      const signed char b = static_cast<signed char>(c);
      bool digit = radix <= 10 ? (b >= '0' && b <= top) : ((b >= '0' && b <= '9') || (b >= 'A' && b <= top));
      if (!digit) return "?";
    }
  }
  if (std::all_of(number.begin(), number.end(), [top](char c) { return c == top; })) return "*";
  // Count up from the last digit; a top digit becomes "0" and carries. Some digit below the carry is not the
  // top digit, since the whole number is not all top digits.
  std::size_t i = number.size() - 1;
  while (number[i] == top) number[i--] = '0';
  number[i] = number[i] == '9' ? 'A' : static_cast<char>(number[i] + 1);
  return number;
}

AnsiString GetCharConst(const AnsiString& formula, int start, int* position, int* length, char quote) {
  // The closing quote's place counts as one past the end when it is missing, and so does the opening one's,
  // which makes the length one more than the bytes an unclosed constant holds.
  const std::size_t n = formula.size();
  const std::size_t open = formula.find(quote, StartIndex(start));
  const std::size_t i = open == scan::npos ? n : open;
  const std::size_t close = open == scan::npos ? scan::npos : formula.find(quote, open + 1);
  const std::size_t j = close == scan::npos ? n : close;
  *position = static_cast<int>(i + 1);
  *length = static_cast<int>(j - i + 1);
  return open == scan::npos ? AnsiString() : formula.substr(i, j - i + 1);
}

AnsiString GetTokenID(const AnsiString& formula, int start, int* position, int* length) {
  scan::Span id = scan::Identifier(formula, StartIndex(start));
  if (!id.found()) {
    *position = static_cast<int>(formula.size() + 1);
    *length = 0;
    return {};
  }
  *position = static_cast<int>(id.pos + 1);
  *length = static_cast<int>(id.len);
  return formula.substr(id.pos, id.len);
}

AnsiString GetFuncID(const AnsiString& formula, int start, int* position, int* length) {
  scan::CallName c = scan::FunctionCall(formula, StartIndex(start));
  if (!c.name.found()) {
    *position = static_cast<int>(formula.size() + 1);
    *length = static_cast<int>(c.call.len);
    return {};
  }
  *position = static_cast<int>(c.call.pos + 1);
  *length = static_cast<int>(c.call.len);
  return formula.substr(c.name.pos, c.name.len) + "(";
}

int SeekTokenID(const AnsiString& formula, const AnsiString& identifier) {
  const std::string_view s = formula;
  for (std::size_t from = 0;;) {
    scan::Span id = scan::Identifier(s, from);
    if (!id.found()) return 0;
    if (s.substr(id.pos, id.len) == identifier) return static_cast<int>(id.pos + 1);
    from = id.end();
  }
}

int SeekFuncID(const AnsiString& formula, const AnsiString& name) {
  const std::string_view s = formula;
  const std::string_view want = name;
  for (std::size_t from = 0;;) {
    scan::CallName c = scan::FunctionCall(s, from);
    if (!c.name.found()) return 0;
    if (want.size() == c.name.len + 1 && want.back() == '(' && s.substr(c.name.pos, c.name.len) == want.substr(0, c.name.len)) {
      return static_cast<int>(c.call.pos + 1);
    }
    from = c.call.end();
  }
}

AnsiString& UpperCaseFormula(AnsiString& formula) {
  // Single-quoted constants are found first; each run between them is upper-cased on its own, keeping its
  // double-quoted constants (a run is where the text before a single-quoted constant ends).
  char* p = formula.data();
  const std::size_t n = formula.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t open = formula.find('\'', i);
    if (open == scan::npos) open = n;
    UpperOutsideDoubleQuotes(p + i, open - i);
    if (open == n) break;
    std::size_t close = formula.find('\'', open + 1);
    if (close == scan::npos) break;
    i = close + 1;
  }
  return formula;
}
