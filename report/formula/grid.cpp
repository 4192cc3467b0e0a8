// The grid's walk: a depth-first order over the formulas' references with an explicit stack, each formula's
// references to other formulas collected once, a cycle found as a formula met again while it waits.
#include "report/formula/grid.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

namespace {

// Computes formulas that read one another, each after the ones it reads. A Walk indexes the
// formulas by place, by name and by column, then goes depth first with its own stack, so a long
// chain of references does not deepen the call stack. Each formula is evaluated through an Inputs
// object, which takes other formulas' values from the Walk and the remaining cells from GridCells.
// MarkReaders uses the same indexes and order but evaluates nothing: it passes marks from formulas
// to their readers.
std::uint64_t Key(std::int32_t sheet, std::uint32_t row, std::uint32_t column) {
  // Column in the low 20 bits, row from bit 20, sheet in the 15 bits from 49; the mask makes a
  // negative sheet fit. Sheet 0, row 6, column 1 gives 6 * 1048576 + 1 = 6291457.
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(sheet) & 0x7FFF) << 49) |
         (static_cast<std::uint64_t>(row) << 20) | column;
}

class Walk {
 public:
  Walk(std::vector<GridFormula>& formulas, GridCells& cells) : formulas_(formulas), cells_(cells) {
    for (std::uint32_t i = 0; i < formulas_.size(); ++i) {
      const GridFormula& f = formulas_[i];
      if (!f.name.empty()) {
        // A named formula has no place in the grid, so references to cells and ranges do not find
        // it. Lookups use the upper-case names of the program, so f.name must be in upper case. Of
        // two equal names emplace keeps the first.
        names_.emplace(f.name, i);
        continue;
      }
      places_.emplace(Key(f.sheet, f.row, f.column), i);
      columns_[{f.sheet, f.column}].push_back({f.row, i});
    }
    // EachFormulaIn searches each column by row with lower_bound, which needs this order.
    for (auto& [column, rows] : columns_) std::sort(rows.begin(), rows.end());
  }

  void Run() {
    state_.assign(formulas_.size(), kNew);
    for (std::uint32_t i = 0; i < formulas_.size(); ++i) {
      if (state_[i] == kNew) From(i);
    }
  }

  // A formula is marked once a formula it reads is, the reads walked first.
  void Mark(std::vector<bool>& marked) {
    state_.assign(formulas_.size(), kNew);
    for (std::uint32_t start = 0; start < formulas_.size(); ++start) {
      if (state_[start] != kNew) continue;
      std::vector<Frame> stack;
      state_[start] = kWaiting;
      // marked needs one entry per formula; the entries set on entry are the ones that spread.
      stack.push_back({start, Needs(start)});
      while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.needs.size()) {
          // The need is copied and next moved on before the push, which may move the stack's
          // storage and leave top dangling.
          const std::uint32_t need = top.needs[top.next++];
          // A need that is waiting or done is not pushed again, so a cycle cannot keep the loop
          // going.
          if (state_[need] == kNew) {
            state_[need] = kWaiting;
            stack.push_back({need, Needs(need)});
          }
          continue;
        }
        for (std::uint32_t need : top.needs) {
          if (marked[need]) marked[top.formula] = true;
        }
        state_[top.formula] = kDone;
        stack.pop_back();
      }
    }
  }

  [[nodiscard]] std::string NameOf(std::uint32_t i) const {
    const GridFormula& f = formulas_[i];
    return f.name.empty() ? cells_.Name(f.sheet, f.row, f.column) : f.name;
  }

  // A formula's value as another formula reads it: a failure names the cell it began in.
  [[nodiscard]] Value Read(std::uint32_t i) const {
    Value v = formulas_[i].value;
    // An origin already set is kept, so the message goes on naming the cell where the failure
    // began. The change is made on a copy: the formula's own value keeps an empty origin and shows
    // the bare reason.
    if (v.error() && v.origin.empty()) v.origin = NameOf(i);
    return v;
  }

  [[nodiscard]] std::optional<std::uint32_t> FormulaAt(std::int32_t sheet, std::uint32_t row,
                                                       std::uint32_t column) const {
    const auto at = places_.find(Key(sheet, row, column));
    if (at == places_.end()) return std::nullopt;
    return at->second;
  }
  [[nodiscard]] std::optional<std::uint32_t> FormulaNamed(const std::string& name) const {
    const auto at = names_.find(name);
    if (at == names_.end()) return std::nullopt;
    return at->second;
  }
  // Calls `each` with every formula in the rectangle of `r` on `sheet`, through the index by column.
  void EachFormulaIn(std::int32_t sheet, const CellRange& r, const std::function<bool(std::uint32_t)>& each) const {
    // columns_ is ordered by sheet and then by column, so the columns of the rectangle follow one
    // another from here. Columns without formulas cost nothing, however wide the range.
    const auto first = columns_.lower_bound({sheet, r.column1});
    for (auto c = first; c != columns_.end() && c->first.first == sheet && c->first.second <= r.column2; ++c) {
      const auto& rows = c->second;
      for (auto at = std::lower_bound(rows.begin(), rows.end(), std::make_pair(r.row1, std::uint32_t{0}));
           at != rows.end() && at->first <= r.row2; ++at) {
        // Ends both loops, not just this column.
        if (!each(at->second)) return;
      }
    }
  }

 private:
  // kWaiting means the formula is on the stack with its needs not finished; meeting it again is a
  // cycle. kDone means its value, or its failure, is final.
  enum State : std::uint8_t { kNew, kWaiting, kDone };
  struct Frame {
    std::uint32_t formula;
    std::vector<std::uint32_t> needs;
    std::size_t next = 0;
  };

  // The formulas that formula `i` reads.
  std::vector<std::uint32_t> Needs(std::uint32_t i) const {
    std::vector<std::uint32_t> out;
    const GridFormula& f = formulas_[i];
    if (f.program == nullptr) return out;
    // Every op counts, whichever way the evaluation will go: a cell holding IF(TRUE,1,...) with a
    // reference to itself in the last argument is circular. A formula read twice is listed twice,
    // and the second time it is already done.
    for (const Op& op : f.program->ops) {
      if (op.kind == OpKind::kName) {
        if (const auto n = FormulaNamed(f.program->texts[op.index])) out.push_back(*n);
        continue;
      }
      if (op.kind != OpKind::kCell && op.kind != OpKind::kRange) continue;
      const CellRange& r = op.range;
      // Sheets below kOwnSheet are the unknown ones, which hold no formula.
      if (r.sheet < CellRange::kOwnSheet) continue;
      const std::int32_t sheet = r.sheet == CellRange::kOwnSheet ? f.sheet : r.sheet;
      EachFormulaIn(sheet, r, [&out](std::uint32_t n) {
        out.push_back(n);
        return true;
      });
    }
    return out;
  }

  void From(std::uint32_t start) {
    std::vector<Frame> stack;
    const auto open = [&](std::uint32_t i) {
      state_[i] = kWaiting;
      stack.push_back({i, Needs(i)});
    };
    open(start);
    while (!stack.empty()) {
      Frame& top = stack.back();
      // Cycle settles formulas while their frames are still stacked. They are dropped here
      // unevaluated, since evaluating them would overwrite the error.
      if (state_[top.formula] == kDone) {  // failed on a cycle
        stack.pop_back();
        continue;
      }
      if (top.next < top.needs.size()) {
        const std::uint32_t need = top.needs[top.next++];
        if (state_[need] == kNew) {
          open(need);
        } else if (state_[need] == kWaiting) {
          // Frames below the cycle stay waiting; they are evaluated later and read the failure
          // like any other value.
          Cycle(stack, need);
        }
        continue;
      }
      Evaluate(top.formula);
      state_[top.formula] = kDone;
      stack.pop_back();
    }
  }

  // Every formula on the stack from `need` up fails: "circular reference: B2 -> C2 -> B2".
  void Cycle(const std::vector<Frame>& stack, std::uint32_t need) {
    // A waiting formula is on the stack, so the search finds it: from ends one above its frame,
    // and the decrement below cannot pass zero. A formula that reads itself gives a path of its
    // own name twice, "A1 -> A1".
    std::size_t from = stack.size();
    while (from > 0 && stack[from - 1].formula != need) --from;
    --from;
    std::string path;
    for (std::size_t k = from; k < stack.size(); ++k) path += NameOf(stack[k].formula) + " -> ";
    path += NameOf(need);
    for (std::size_t k = from; k < stack.size(); ++k) {
      formulas_[stack[k].formula].value = Value::Error("circular reference: " + path);
      state_[stack[k].formula] = kDone;
    }
  }

  void Evaluate(std::uint32_t i);

  std::vector<GridFormula>& formulas_;
  GridCells& cells_;
  std::unordered_map<std::uint64_t, std::uint32_t> places_;
  std::unordered_map<std::string, std::uint32_t> names_;
  std::map<std::pair<std::int32_t, std::uint32_t>, std::vector<std::pair<std::uint32_t, std::uint32_t>>> columns_;
  std::vector<State> state_;
};

// What formula `formula` reads: the other formulas' values (done by then), the cells', its calls'.
class Inputs : public FormulaInputs {
 public:
  Inputs(const Walk& walk, GridCells& cells, const GridFormula& formula)
      : walk_(walk), cells_(cells), formula_(formula) {}

  Value Cell(std::int32_t sheet, std::uint32_t row, std::uint32_t column) override {
    sheet = Own(sheet);
    // The grid's formulas come first: for their places the cells are not asked.
    if (const auto f = walk_.FormulaAt(sheet, row, column)) return walk_.Read(*f);
    // The reason gets no origin, so it counts as this formula's own failure; an error held by a
    // cell is given that cell's name below.
    if (auto outside = cells_.Outside(sheet, row, column)) return Value::Error(*outside);
    Value v = cells_.At(sheet, row, column);
    if (v.error() && v.origin.empty()) v.origin = cells_.Name(sheet, row, column);
    return v;
  }

  void EachInRange(const CellRange& range, const std::function<bool(const Value&)>& each) override {
    CellRange r = range;
    r.sheet = Own(r.sheet);
    cells_.Each(r, [&](std::uint32_t row, std::uint32_t column, const Value& v) {
      // Without this skip a place that the cells also report would be passed twice, and a sum over
      // the range would count it twice.
      if (walk_.FormulaAt(r.sheet, row, column)) return true;  // read below, with the formulas
      if (v.error() && v.origin.empty()) return each(Value::Error(v.text, cells_.Name(r.sheet, row, column)));
      return each(v);
    });
    // The grid's own formulas in the range, which the cells do not know the values of.
    walk_.EachFormulaIn(r.sheet, r, [&](std::uint32_t f) { return each(walk_.Read(f)); });
  }

  Value Call(std::uint32_t index) override {
    // The calls' results are put in before the walk, in the order of Program::calls; a list that
    // is too short gives an error value.
    return index < formula_.calls.size() ? formula_.calls[index] : Value::Error("the call was not calculated");
  }

  Value Name(std::string_view upperCaseName) override {
    if (const auto f = walk_.FormulaNamed(std::string(upperCaseName))) return walk_.Read(*f);
    return Value::Error("unknown name '" + std::string(upperCaseName) + "'");
  }

 private:
  std::int32_t Own(std::int32_t sheet) const { return sheet == CellRange::kOwnSheet ? formula_.sheet : sheet; }

  const Walk& walk_;
  GridCells& cells_;
  const GridFormula& formula_;
};

void Walk::Evaluate(std::uint32_t i) {
  GridFormula& f = formulas_[i];
  // Without a program the value stays as the caller set it, and readers get that.
  if (f.program == nullptr) return;
  Inputs inputs(*this, cells_, f);
  // The "::" is needed because the member of the same name hides the free function.
  f.value = ::Evaluate(*f.program, inputs);
}

}  // namespace

void MarkReaders(std::vector<GridFormula>& formulas, std::vector<bool>& marked) {
  // Marking reads no cell: only the formulas' places and references.
  class NoCells : public GridCells {
   public:
    // These answers are placeholders that satisfy the interface; Mark uses the indexes and the
    // programs alone.
    Value At(std::int32_t, std::uint32_t, std::uint32_t) override { return {}; }
    void Each(const CellRange&, const std::function<bool(std::uint32_t, std::uint32_t, const Value&)>&) override {}
    std::string Name(std::int32_t, std::uint32_t, std::uint32_t) const override { return ""; }
    std::optional<std::string> Outside(std::int32_t, std::uint32_t, std::uint32_t) const override { return {}; }
  } cells;
  Walk walk(formulas, cells);
  walk.Mark(marked);
}

// The results are left in each formula's value. Programs and call results must be filled in
// beforehand.
void EvaluateGrid(std::vector<GridFormula>& formulas, GridCells& cells) {
  Walk walk(formulas, cells);
  walk.Run();
}
