// Family names: a small table and the formula rule over it.
#include "report/family.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string FamilyNames() {
  std::string names;
  for (std::string_view family : kFamilies) {
    if (!names.empty()) names += ' ';
    names += family;
  }
  return names;
}

std::optional<std::string> FamilyNamed(std::string_view name) {
  std::string upper(name);
  // ASCII only: a family name is ASCII, and a GBK trail byte must not be changed.
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::string_view family : kFamilies) {
    if (upper == family) return upper;
  }
  return std::nullopt;
}

std::string FormulaIdentifier(std::string_view formula) {
  const std::size_t paren = formula.find('(');
  std::string_view id = formula.substr(0, paren);
  while (!id.empty() && IsBlank(id.front())) id.remove_prefix(1);
  while (!id.empty() && IsBlank(id.back())) id.remove_suffix(1);
  if (id.size() > 40) return std::string(id.substr(0, 40)) + "...";
  return std::string(id);
}

std::optional<std::string> FamilyOfFormula(std::string_view formula) {
  if (formula.find('(') == std::string_view::npos) return std::nullopt;
  std::string id = FormulaIdentifier(formula);
  if (!id.empty() && id.back() == '_') id.pop_back();
  return FamilyNamed(id);
}

namespace {

bool IsGbkLeadByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x81 && u <= 0xFE;
}

// [from, to) of `text` upper-cased, a GBK character at a time.
void UpperAscii(std::string& text, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (IsGbkLeadByte(text[i])) {
      ++i;  // the trail byte belongs to the character
    } else if (text[i] >= 'a' && text[i] <= 'z') {
      text[i] = static_cast<char>(text[i] - 'a' + 'A');
    }
  }
}

// The first `quote` in [from, to) of `text`, or `to`.
std::size_t FindIn(const std::string& text, char quote, std::size_t from, std::size_t to) {
  const std::size_t at = text.find(quote, from);
  return at == std::string::npos || at > to ? to : at;
}

// Calls `each` on every run of [from, to) outside the constants `quote` opens and closes; a constant left
// open keeps the rest.
template <typename Each>
void EachOutside(std::string& text, char quote, std::size_t from, std::size_t to, const Each& each) {
  while (from < to) {
    const std::size_t open = FindIn(text, quote, from, to);
    each(from, open);
    if (open == to) return;
    const std::size_t close = FindIn(text, quote, open + 1, to);
    if (close == to) return;
    from = close + 1;
  }
}

}  // namespace

void UpperCaseFormula(std::string& formula) {
  // Each run between single-quoted constants is upper-cased on its own, keeping its double-quoted constants.
  EachOutside(formula, '\'', 0, formula.size(), [&formula](std::size_t from, std::size_t to) {
    EachOutside(formula, '"', from, to, [&formula](std::size_t a, std::size_t b) { UpperAscii(formula, a, b); });
  });
}
