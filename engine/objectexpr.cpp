// One forward pass over single bytes; a GBK trail byte is never a quote, a bracket, ";", "-", "/" or "*", so
// reading bytes instead of characters can only refuse more, never less.
#include "engine/objectexpr.h"

bool CheckObjectExpr(std::string_view e) {
  enum class In { Code, Constant, Name } in = In::Code;
  long long depth = 0;
  for (std::size_t i = 0; i < e.size(); ++i) {
    const char c = e[i];
    const char next = i + 1 < e.size() ? e[i + 1] : '\0';
    switch (in) {
      case In::Constant:
        if (c == '\'') {
          if (next == '\'') {
            ++i;  // a doubled quote stays inside the constant
          } else {
            in = In::Code;
          }
        }
        break;
      case In::Name:
        if (c == '"') in = In::Code;
        break;
      case In::Code:
        switch (c) {
          case '\'': in = In::Constant; break;
          case '"': in = In::Name; break;
          case '(': ++depth; break;
          case ')':
            if (--depth < 0) return false;
            break;
          case ';': case '[': case ']': case '`': return false;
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
