// A report's formulas evaluated in the order their references ask for: a cell that reads another is
// evaluated after it, a cycle fails every cell on it, and a cell that reads a failed one fails with the first
// failure's cell and reason. The walk keeps its own stack: a chain of a million cells is no deeper a call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/formula/evaluate.h"
#include "report/formula/expression.h"

// A formula the grid evaluates: a cell's, or a defined name's (which cells read by its name).
struct GridFormula {
  std::int32_t sheet = 0;
  std::uint32_t row = 0, column = 0;
  std::string name;  // a defined name, upper case; empty: the cell at sheet, row, column
  const Program* program = nullptr;
  std::vector<Value> calls;  // the values of program->calls, in their order
  Value value;               // the outcome
};

// The cells that are none of the grid's formulas: values, texts, and the formulas whose value is known.
class GridCells {
 public:
  virtual ~GridCells() = default;
  [[nodiscard]] virtual Value At(std::int32_t sheet, std::uint32_t row, std::uint32_t column) = 0;
  // Every cell of `range` that holds something, its place and value; stops when `each` answers false.
  virtual void Each(const CellRange& range,
                    const std::function<bool(std::uint32_t row, std::uint32_t column, const Value&)>& each) = 0;
  // How a message names a cell: "B3", "demo!B3".
  [[nodiscard]] virtual std::string Name(std::int32_t sheet, std::uint32_t row, std::uint32_t column) const = 0;
  // Why a reference to that cell is none, or nullopt ("reference outside the sheet: Z99999").
  [[nodiscard]] virtual std::optional<std::string> Outside(std::int32_t sheet, std::uint32_t row,
                                                           std::uint32_t column) const = 0;
};

// Evaluates every formula of `formulas` into its value.
void EvaluateGrid(std::vector<GridFormula>& formulas, GridCells& cells);

// Marks every formula of `formulas` that reads a marked one, directly or through others (`marked` has one
// entry a formula). Their programs and places are read; values and calls are not.
void MarkReaders(std::vector<GridFormula>& formulas, std::vector<bool>& marked);
