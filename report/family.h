// The eight function families the library serves, and how the command line finds a formula's family.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <vornix/vornix.h>

#define VORNIX_CLI_FAMILY_NAME(name) std::string_view(#name),
inline constexpr std::array kFamilies = {VORNIX_FAMILY_NAMES(VORNIX_CLI_FAMILY_NAME)};
#undef VORNIX_CLI_FAMILY_NAME

// The names in their order, separated by single blanks, for messages: "WLJE WLSL ... WLFLSL".
[[nodiscard]] std::string FamilyNames();

// The family named by `name` (any case), or nullopt. Example: FamilyNamed("wlje") == "WLJE".
[[nodiscard]] std::optional<std::string> FamilyNamed(std::string_view name);

// The family of a formula: the identifier before the first "(" with one trailing "_" dropped, upper-cased.
// Example: FamilyOfFormula("wlje_(0,0,0,1001,DQYE,0)") == "WLJE"; FamilyOfFormula("SUM(1)") == nullopt.
[[nodiscard]] std::optional<std::string> FamilyOfFormula(std::string_view formula);

// The identifier FamilyOfFormula looked at, for messages (cut to a readable length).
[[nodiscard]] std::string FormulaIdentifier(std::string_view formula);

// Upper-cases a formula in GBK outside its string constants, as the library's own UpperCaseFormula does:
// "wlje('abc',x)" becomes "WLJE('abc',X)". A double-quoted constant inside a run between single-quoted ones
// is kept too; an unclosed constant keeps the rest. A GBK character's trail byte is never taken for a letter.
void UpperCaseFormula(std::string& formula);
