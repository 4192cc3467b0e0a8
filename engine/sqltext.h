// String literals of formula and host values, as the engine and the statement builder write them into SQL.
#pragma once

#include <string_view>

#include "platform/ansistring.h"

namespace sql {

// Appends `value` as a string literal: between single quotes, each quote inside doubled. A GBK trail byte is
// never a quote (0x40-0xFE), so doubling bytes is doubling characters. AppendLiteral(s, "O'N") adds 'O''N'.
inline void AppendLiteral(AnsiString& out, std::string_view value) {
  out += '\'';
  for (std::size_t from = 0;;) {
    const std::size_t quote = value.find('\'', from);
    if (quote == std::string_view::npos) {
      out.append(value.substr(from));
      break;
    }
    out.append(value.substr(from, quote + 1 - from));
    out += '\'';
    from = quote + 1;
  }
  out += '\'';
}

// Every single quote of `value` doubled, without surrounding quotes: for values written into a constant.
[[nodiscard]] inline AnsiString DoubleQuotes(std::string_view value) {
  AnsiString out;
  AppendLiteral(out, value);
  return out.substr(1, out.size() - 2);
}

}  // namespace sql
