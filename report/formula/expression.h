// A cell's formula as the report program evaluates it: its family calls found and cut out, the rest compiled
// into a postfix program that the evaluator runs on a stack. One pass over the text, no recursion on it: a
// formula is hostile input and may be a megabyte of brackets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A family call inside a formula: formula.substr(begin, size) == "WLJE(1001,DQYE)".
struct CallSpan {
  std::size_t begin = 0, size = 0;
};

// A rectangle of cells, 0-based and inclusive; a single cell has row1 == row2 and column1 == column2.
struct CellRange {
  static constexpr std::int32_t kOwnSheet = -1;
  std::int32_t sheet = kOwnSheet;  // an index of the sheet names given to CompileFormula
  std::uint32_t row1 = 0, column1 = 0, row2 = 0, column2 = 0;
};

enum class OpKind : std::uint8_t {
  kNumber, kText, kBool, kCell, kRange, kCall, kName, kFunction,
  kNegate, kPercent,  // unary
  kAdd, kSubtract, kMultiply, kDivide, kPower, kConcat,
  kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual,
};

struct Op {
  OpKind kind = OpKind::kNumber;
  // kCall: the call's index in Program::calls; kText, kName, kFunction: an index into Program::texts;
  // kBool: 0 or 1.
  std::uint32_t index = 0;
  std::uint32_t arguments = 0;  // kFunction
  double number = 0;            // kNumber
  CellRange range;              // kCell, kRange
};

struct Program {
  std::vector<Op> ops;
  std::vector<std::string> texts;  // text constants, names (upper case) and function names (upper case)
  std::vector<CallSpan> calls;     // in the order they stand
  std::vector<std::string> unknownSheets;  // sheet names no sheet has, in the order they stand
  bool loneCall = false;           // the formula is one family call and nothing else (blanks aside)
};

struct FormulaSyntax {
  bool gbk = true;  // the text's encoding: GBK (a lead byte takes the next byte with it) or UTF-8
  // The workbook's sheet names as a reference writes them unquoted ("demo", "My Sheet"), same encoding; a
  // reference to another name goes to Program::unknownSheets and reads as an error when evaluated.
  const std::vector<std::string>* sheets = nullptr;
};

// Compiles `formula` (without its leading "="). False with *error for a text that is no formula: a bracket or
// a text constant not closed, an operator without its operand, a token the evaluator does not know ("syntax
// error: unexpected ')'"). Unknown functions and names compile; they fail when evaluated.
// Example: "WLJE(1001,DQYE)/1000" gives ops {call 0, number 1000, divide} and calls {{0, 15}}.
bool CompileFormula(std::string_view formula, const FormulaSyntax& syntax, Program* out, std::string* error);

// Whether `formula` is one family call and nothing else (blanks aside), as CompileFormula would find: a quick
// look that allocates nothing, for the lone calls that make most of a report. IsLoneCall(" WLJE(1,'a)') ") is
// true, IsLoneCall("WLJE(1)/2") false.
[[nodiscard]] bool IsLoneCall(std::string_view formula, bool gbk);

// The family calls of `formula` alone, as CompileFormula finds them, for a text that need not compile; an
// unclosed call runs to the end. Example: FindCalls("1+wlje(1,'a)')", true) == {{2, 11}}.
[[nodiscard]] std::vector<CallSpan> FindCalls(std::string_view formula, bool gbk);
