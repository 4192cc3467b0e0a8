// Byte scanners shared by the text utilities: each step takes a view and a 0-based position and answers a
// position and a length, allocating nothing. The exported functions are thin 1-based wrappers over these.
#pragma once

#include <cstddef>
#include <string_view>

namespace scan {

inline constexpr std::size_t npos = std::string_view::npos;

struct Span {
  std::size_t pos = npos;  // 0-based; npos when nothing was found
  std::size_t len = 0;
  [[nodiscard]] bool found() const { return pos != npos; }
  [[nodiscard]] std::size_t end() const { return pos + len; }
};

[[nodiscard]] constexpr bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
[[nodiscard]] constexpr bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// The first identifier at or after `from` that lies outside single-quoted constants.
[[nodiscard]] Span Identifier(std::string_view s, std::size_t from);

// The next function-call name from `from`: an identifier followed, after optional white space, by "(".
// `call` runs from the name through the "("; `name` is the identifier alone. When none is found, call.len is
// what the last identifier tried gave (as the exported GetFuncID reports it).
struct CallName {
  Span call;
  Span name;
};
[[nodiscard]] CallName FunctionCall(std::string_view s, std::size_t from);

// Position of the ")" that closes the "(" at `open`, counting brackets byte by byte, or npos.
[[nodiscard]] std::size_t MatchingBracket(std::string_view s, std::size_t open);

// Position of the first occurrence of `needle` that begins on a character of `s` read from its start
// (the double-byte-aware search), or npos.
[[nodiscard]] std::size_t Find(std::string_view s, std::string_view needle);

}  // namespace scan
