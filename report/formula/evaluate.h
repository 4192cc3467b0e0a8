// The evaluator of a compiled formula: a stack machine over its postfix ops, the spreadsheet functions a
// report uses, and the values they work on. An error is a value with its reason, so that a formula's own
// failure and a failure it inherits from a cell it reads stay apart.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "report/formula/expression.h"

struct Value {
  enum class Kind : std::uint8_t { kEmpty, kNumber, kText, kBool, kError };
  Kind kind = Kind::kEmpty;
  double number = 0;   // kNumber; kBool: 0 or 1
  std::string text;    // kText: the text; kError: the reason
  std::string origin;  // kError: the cell whose own failure this is, when it is another cell's; else empty

  static Value Number(double n) { return {Kind::kNumber, n, {}, {}}; }
  static Value Text(std::string t) { return {Kind::kText, 0, std::move(t), {}}; }
  static Value Bool(bool b) { return {Kind::kBool, b ? 1.0 : 0.0, {}, {}}; }
  static Value Error(std::string reason, std::string origin = {}) {
    return {Kind::kError, 0, std::move(reason), std::move(origin)};
  }
  [[nodiscard]] bool error() const { return kind == Kind::kError; }
  // The message of an error value: the reason, or "depends on B3 (division by zero)" for another cell's.
  [[nodiscard]] std::string Message() const {
    return origin.empty() ? text : "depends on " + origin + " (" + text + ")";
  }
};

// What a formula's references, calls and names read. Sheets are resolved already: CellRange::kOwnSheet or an
// index of the sheet names the formula was compiled with.
class FormulaInputs {
 public:
  virtual ~FormulaInputs() = default;
  [[nodiscard]] virtual Value Cell(std::int32_t sheet, std::uint32_t row, std::uint32_t column) = 0;
  // Calls `each` for every cell of `range` that holds something; stops when `each` answers false.
  virtual void EachInRange(const CellRange& range, const std::function<bool(const Value&)>& each) = 0;
  [[nodiscard]] virtual Value Call(std::uint32_t index) = 0;
  [[nodiscard]] virtual Value Name(std::string_view upperCaseName) = 0;
};

// The value of `program` on `inputs`.
[[nodiscard]] Value Evaluate(const Program& program, FormulaInputs& inputs);

// Whether `name` (upper case) is a function the evaluator knows: SUM, ROUND, ABS, IF, MIN, MAX, AVERAGE, ...
[[nodiscard]] bool IsKnownFunction(std::string_view name);

// A number as a formula's text writes it: "2388792.66", "-0.5", "1E+20"; 15 significant digits at most.
[[nodiscard]] std::string NumberLiteral(double value);
