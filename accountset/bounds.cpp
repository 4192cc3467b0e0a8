// The statement bounds: one scan of the statement, token class by token class.
#include "accountset/bounds.h"

namespace {

bool IsNameByte(char c) {
  return c == '_' || c == '$' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the quoted text that begins at `open` (a doubled quote stays inside), or the text's end.
std::size_t QuotedEnd(std::string_view sql, std::size_t open) {
  const char quote = sql[open];
  std::size_t i = open + 1;
  while (i < sql.size()) {
    if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return sql.size();
}

// The end of the number that begins at `i`: digits, one point, an exponent with its sign.
std::size_t NumberEnd(std::string_view sql, std::size_t i) {
  while (i < sql.size() && (IsDigit(sql[i]) || sql[i] == '.')) ++i;
  if (i < sql.size() && (sql[i] == 'e' || sql[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < sql.size() && (sql[j] == '+' || sql[j] == '-')) ++j;
    if (j < sql.size() && IsDigit(sql[j])) {
      i = j;
      while (i < sql.size() && IsDigit(sql[i])) ++i;
    }
  }
  return i;
}

bool IsLikeWord(std::string_view word) {
  if (word.size() != 4) return false;
  constexpr std::string_view kLike = "like";
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
    if (c != kLike[i]) return false;
  }
  return true;
}

std::string TooLong(const char* what, std::size_t length, const char* unit, std::size_t limit) {
  return std::string(what) + " of " + std::to_string(length) + " " + unit + " is longer than the limit of " +
         std::to_string(limit) + " " + unit;
}

}  // namespace

std::optional<std::string> BreaksBounds(std::string_view sql, const StatementBounds& bounds) {
  if (sql.size() > bounds.statementBytes) return TooLong("the statement", sql.size(), "bytes", bounds.statementBytes);
  bool afterLike = false;  // the last word was LIKE: the next constant is a pattern
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'') {
      const std::size_t end = QuotedEnd(sql, i);
      const std::size_t length = end - i >= 2 ? end - i - 2 : 0;
      if (afterLike && length > bounds.likePatternBytes) {
        return TooLong("a LIKE pattern", length, "bytes", bounds.likePatternBytes);
      }
      if (length > bounds.constantBytes) return TooLong("a text constant", length, "bytes", bounds.constantBytes);
      afterLike = false;
      i = end;
    } else if (c == '"' || c == '`' || c == '[') {
      i = c == '[' ? sql.find(']', i) : QuotedEnd(sql, i) - 1;  // a quoted name: no constant inside
      i = i == std::string_view::npos ? sql.size() : i + 1;
      afterLike = false;
    } else if (IsDigit(c) || (c == '.' && i + 1 < sql.size() && IsDigit(sql[i + 1]))) {
      const std::size_t end = NumberEnd(sql, i);
      if (end - i > bounds.numberDigits) return TooLong("a number", end - i, "characters", bounds.numberDigits);
      afterLike = false;
      i = end;
    } else if (IsNameByte(c)) {
      std::size_t end = i;
      while (end < sql.size() && IsNameByte(sql[end])) ++end;
      afterLike = IsLikeWord(sql.substr(i, end - i));
      i = end;
    } else {
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '(') afterLike = false;
      ++i;
    }
  }
  return std::nullopt;
}
