// Statements as the report planner sees them. The library writes every statement of a family from the same
// pieces, so a report's thousands of statements share a few hundred shapes: the text with its string literals
// taken out. A shape the planner knows (one sum over a material table, conditions joined by "and", the unit
// dictionary joined) can be answered for all its statements at once; any other runs as it stands.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A statement split at its string literals. Invariant: JoinLiterals(shape, literals) gives the statement back
// byte for byte.
// Example: " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR='1001' " gives the shape
// " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR=? " and the literals {"1001"}.
struct SplitStatement {
  std::string shape;                  // each literal replaced by "?"
  std::vector<std::string> literals;  // their values, doubled quotes made single, in order
};

// Nullopt when the statement holds something a placeholder could change the meaning of: a comment, an open
// quote, a parameter sign ("?", ":", "@", "$") outside a literal, or a literal glued to a word (E'..', X'..').
[[nodiscard]] std::optional<SplitStatement> SplitLiterals(std::string_view statement);

// The statement again: each "?" of `shape` replaced by its literal, quoted as SQL writes it.
[[nodiscard]] std::string JoinLiterals(std::string_view shape, const std::vector<std::string>& literals);

// One condition of a known shape: a column (or the document month) compared with a literal.
struct ShapeCondition {
  enum class Op { kEqual, kAtLeast, kAtMost, kNotEqual, kLike, kNotNull };
  std::string column;        // "YEB.MATNR", "substr(YEB.BLDAT,5,2)"; on the unit dictionary "DWZD.DWZD_BH"
  std::string reads;         // the table's column it reads: "YEB.MATNR", "YEB.BLDAT", "DWZD.DWZD_BH"
  Op op = Op::kEqual;
  std::size_t literal = 0;   // the literal compared with (not for kNotNull)
};

// A shape the planner answers from a pre-aggregate of its table: the sum of one column of the table over the
// rows that meet every condition; with the unit dictionary joined on the row's company. An author's condition
// of the same kinds ("(YEB.MANDT='000' AND YEB.BUKRS<>'2000')") is more of them: only "and" joins them, so its
// brackets change nothing.
struct KnownShape {
  std::string table;       // "MMYE200403", "PSMMPZ"
  bool negated = false;    // "-sum("
  std::string sumColumn;   // "YEB.SALK3"
  std::vector<ShapeCondition> conditions;  // on the table's rows
  bool unitJoin = false;
  std::vector<ShapeCondition> unitConditions;  // on the dictionary's row, when joined
};

// The operator as a statement writes it, blanks around: " >= ", " IS NOT NULL".
[[nodiscard]] const char* SqlOf(ShapeCondition::Op op);

// The place of `name` in `names` (the columns a query groups by or sums), added at the end when new.
inline std::size_t PlaceOf(std::vector<std::string>& names, const std::string& name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  names.push_back(name);
  return names.size() - 1;
}

// The known shape of `shape` (a SplitStatement's shape with `literals` literals), or nullopt.
// Example: " select -sum(YEB.DMBTR) from   PSMMPZ YEB  where  YEB.MATNR>=? and YEB.MATNR<=?  and YEB.GJAHR=? "
// "group by  YEB.MATNR" gives table PSMMPZ, negated, YEB.DMBTR, three conditions.
[[nodiscard]] std::optional<KnownShape> ParseShape(std::string_view shape, std::size_t literals);
