// Family names: a small table and the formula rule over it.
#include "cli/family.h"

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
