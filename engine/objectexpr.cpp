// One forward pass over single bytes. Outside constants and names the allowed bytes are a fixed list: every
// database adds tokens of its own (SQLite's ":a((...)" parameters, PostgreSQL's "$$...$$" constants, MySQL's
// backslash escapes), and a list of what is known to be dangerous would miss the next one.
#include "engine/objectexpr.h"

#include <array>

namespace {

// The bytes that may stand outside constants and names; quotes open one, from 0x80 up is GBK text.
constexpr std::array<bool, 256> MakeCodeBytes() {
  std::array<bool, 256> allowed{};
  for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) allowed[c] = true;
  for (unsigned char c : std::string_view("_ \t\r\n(),.+-*/=<>!%'\"")) allowed[c] = true;
  for (int c = 0x80; c <= 0xFF; ++c) allowed[c] = true;
  return allowed;
}
constexpr std::array<bool, 256> kCodeBytes = MakeCodeBytes();

// A backslash escapes the quote after it in the constants of several databases (MySQL by default, PostgreSQL's
// E'...', servers without standard_conforming_strings): the constant's end would not be where it is read here.
constexpr char kBackslash = '\\';

}  // namespace

bool CheckObjectExpr(std::string_view e) {
  enum class In { Code, Constant, Name } in = In::Code;
  long long depth = 0;
  for (std::size_t i = 0; i < e.size(); ++i) {
    const char c = e[i];
    if (c == kBackslash) return false;
    const char next = i + 1 < e.size() ? e[i + 1] : '\0';
    switch (in) {
      case In::Constant:
      case In::Name: {
        // The translation of the expression knows single-quoted constants only: it would read a single quote
        // inside a name as the start of a constant, leave what follows untranslated (its identifiers unprefixed,
        // a subquery among them) and put the statement's code where this check saw a name.
        if (in == In::Name && c == '\'') return false;
        const char quote = in == In::Constant ? '\'' : '"';
        if (c == quote) {
          if (next == quote) {
            ++i;  // a doubled quote stays inside
          } else {
            in = In::Code;
          }
        }
        break;
      }
      case In::Code:
        if (!kCodeBytes[static_cast<unsigned char>(c)]) return false;
        switch (c) {
          case '\'': in = In::Constant; break;
          case '"': in = In::Name; break;
          case '(': ++depth; break;
          case ')':
            if (--depth < 0) return false;
            break;
          case '-':
            if (next == '-') return false;
            break;
          case '/':
            if (next == '*') return false;
            break;
          case '*':
            if (next == '/') return false;
            break;
          default: break;
        }
        break;
    }
  }
  return in == In::Code && depth == 0;
}
