// The stack machine and the spreadsheet functions. Values follow the spreadsheet's rules: a number that a
// text spells is a number in arithmetic, an empty cell is 0 (or "" beside a text), a text or truth value in a
// range is left out of SUM and its kin; where the spreadsheet shows #VALUE!, #DIV/0! or #NUM!, the cell fails
// with a reason.
#include "report/formula/evaluate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A stack item: a value, or a reference (a cell or a range) that functions read cell by cell.
struct Item {
  Value value;
  bool reference = false;
  CellRange range;
};

std::string Quoted(std::string_view text) {
  std::string out = "'";
  out += text.substr(0, 40);
  if (text.size() > 40) out += "...";
  return out + "'";
}

std::optional<double> NumberOfText(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double n = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(n)) return std::nullopt;
  // strtod also reads "inf", "nan" and hexadecimal, which a spreadsheet does not.
  if (copy.find_first_of("xXnN") != std::string::npos) return std::nullopt;
  return n;
}

// A value as a number in arithmetic, or the error why not.
Value AsNumber(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kEmpty: return Value::Number(0);
    case Value::Kind::kNumber:
    case Value::Kind::kBool: return Value::Number(v.number);
    case Value::Kind::kError: return v;
    case Value::Kind::kText:
      if (const auto n = NumberOfText(v.text)) return Value::Number(*n);
      return Value::Error("the text " + Quoted(v.text) + " is not a number");
  }
  return v;
}

std::string AsText(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNumber: return NumberLiteral(v.number);
    case Value::Kind::kBool: return v.number != 0 ? "TRUE" : "FALSE";
    case Value::Kind::kText: return v.text;
    default: return "";
  }
}

Value Finite(double n) {
  if (!std::isfinite(n)) return Value::Error("the result is not a finite number");
  return Value::Number(n);
}

// The spreadsheet's order of kinds in a comparison: numbers, then texts, then truth values.
int KindRank(Value::Kind k) { return k == Value::Kind::kNumber ? 0 : k == Value::Kind::kText ? 1 : 2; }

int CompareNoCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(Upper(a[i])), y = static_cast<unsigned char>(Upper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

int Compare(Value a, Value b) {
  // An empty cell is what the other side is empty of.
  const auto fill = [](Value& e, const Value& other) {
    if (e.kind != Value::Kind::kEmpty) return;
    if (other.kind == Value::Kind::kText) e = Value::Text("");
    else if (other.kind == Value::Kind::kBool) e = Value::Bool(false);
    else e = Value::Number(0);
  };
  fill(a, b);
  fill(b, a);
  if (a.kind != b.kind) return KindRank(a.kind) < KindRank(b.kind) ? -1 : 1;
  if (a.kind == Value::Kind::kText) return CompareNoCase(a.text, b.text);
  return a.number == b.number ? 0 : a.number < b.number ? -1 : 1;
}

// Rounds half away from zero at `digits` decimals, on the value's 15 significant digits (as the spreadsheet
// does: ROUND(2.675,2) is 2.68, though 2.675 is stored a little below it).
double RoundAt(double x, double digits, int mode /* 0 nearest, 1 up (away from 0), -1 down (toward 0) */) {
  const double d = std::trunc(digits);
  const double scale = std::pow(10.0, std::fabs(d));
  double y = d >= 0 ? std::fabs(x) * scale : std::fabs(x) / scale;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", y);
  y = std::strtod(buffer, nullptr);
  const double r = mode == 0 ? std::floor(y + 0.5) : mode > 0 ? std::ceil(y) : std::floor(y);
  const double back = d >= 0 ? r / scale : r * scale;
  return x < 0 ? -back : back;
}

class Machine {
 public:
  Machine(const Program& program, FormulaInputs& inputs) : program_(program), inputs_(inputs) {}

  Value Run() {
    for (const Op& op : program_.ops) {
      if (!Step(op)) break;
    }
    if (failed_) return std::move(failure_);
    if (stack_.size() != 1) return Value::Error("the formula does not give one value");
    return Scalar(std::move(stack_.back()));
  }

 private:
  bool Fail(Value error) {
    failed_ = true;
    failure_ = std::move(error);
    return false;
  }

  Item Pop() {
    Item top = std::move(stack_.back());
    stack_.pop_back();
    return top;
  }
  void Push(Value v) {
    Item item;
    item.value = std::move(v);
    stack_.push_back(std::move(item));
  }

  // A reference as one value: a cell is its value; a range of several cells is no single value.
  Value Scalar(Item item) {
    if (!item.reference) return std::move(item.value);
    const CellRange& r = item.range;
    if (r.row1 != r.row2 || r.column1 != r.column2) return Value::Error("a range where one value is wanted");
    return inputs_.Cell(r.sheet, r.row1, r.column1);
  }

  bool Step(const Op& op) {
    switch (op.kind) {
      case OpKind::kNumber: Push(Value::Number(op.number)); return true;
      case OpKind::kText: Push(Value::Text(program_.texts[op.index])); return true;
      case OpKind::kBool: Push(Value::Bool(op.index != 0)); return true;
      case OpKind::kCall: Push(inputs_.Call(op.index)); return true;
      case OpKind::kName: Push(inputs_.Name(program_.texts[op.index])); return true;
      case OpKind::kCell:
      case OpKind::kRange:
        if (op.range.sheet < CellRange::kOwnSheet) {
          Push(Value::Error("unknown sheet " +
                            Quoted(program_.unknownSheets[static_cast<std::size_t>(-2 - op.range.sheet)])));
        } else {
          Item reference;
          reference.reference = true;
          reference.range = op.range;
          stack_.push_back(std::move(reference));
        }
        return true;
      case OpKind::kFunction: return Function(program_.texts[op.index], op.arguments);
      case OpKind::kNegate:
      case OpKind::kPercent: {
        const Value v = AsNumber(Scalar(Pop()));
        if (v.error()) Push(v);
        else Push(Value::Number(op.kind == OpKind::kNegate ? -v.number : v.number / 100));
        return true;
      }
      default: return Binary(op.kind);
    }
  }

  bool Binary(OpKind kind) {
    Value b = Scalar(Pop()), a = Scalar(Pop());
    if (a.error()) return Push(std::move(a)), true;
    if (b.error()) return Push(std::move(b)), true;
    switch (kind) {
      case OpKind::kConcat: Push(Value::Text(AsText(a) + AsText(b))); return true;
      case OpKind::kEqual: Push(Value::Bool(Compare(a, b) == 0)); return true;
      case OpKind::kNotEqual: Push(Value::Bool(Compare(a, b) != 0)); return true;
      case OpKind::kLess: Push(Value::Bool(Compare(a, b) < 0)); return true;
      case OpKind::kLessEqual: Push(Value::Bool(Compare(a, b) <= 0)); return true;
      case OpKind::kGreater: Push(Value::Bool(Compare(a, b) > 0)); return true;
      case OpKind::kGreaterEqual: Push(Value::Bool(Compare(a, b) >= 0)); return true;
      default: break;
    }
    const Value x = AsNumber(a), y = AsNumber(b);
    if (x.error()) return Push(x), true;
    if (y.error()) return Push(y), true;
    switch (kind) {
      case OpKind::kAdd: Push(Finite(x.number + y.number)); break;
      case OpKind::kSubtract: Push(Finite(x.number - y.number)); break;
      case OpKind::kMultiply: Push(Finite(x.number * y.number)); break;
      case OpKind::kDivide:
        Push(y.number == 0 ? Value::Error("division by zero") : Finite(x.number / y.number));
        break;
      default:
        Push(x.number == 0 && y.number <= 0 ? Value::Error("zero to the power of " + NumberLiteral(y.number))
                                            : Finite(std::pow(x.number, y.number)));
        break;
    }
    return true;
  }

  // The numbers of SUM and its kin: a reference's numbers (texts, truth values and empty cells left out), a
  // direct argument as a number. The first error found is the answer.
  std::optional<Value> Numbers(std::vector<Item>& args, std::vector<double>& out, bool directTextsCount) {
    std::optional<Value> error;
    for (Item& a : args) {
      if (a.reference) {
        inputs_.EachInRange(a.range, [&](const Value& v) {
          if (v.error()) {
            error = v;
            return false;
          }
          if (v.kind == Value::Kind::kNumber) out.push_back(v.number);
          return true;
        });
        if (error) return error;
        continue;
      }
      if (a.value.error()) return a.value;
      if (a.value.kind == Value::Kind::kText && !directTextsCount) continue;
      const Value n = AsNumber(a.value);
      if (n.error()) return n;
      out.push_back(n.number);
    }
    return std::nullopt;
  }

  bool Function(const std::string& name, std::uint32_t count) {
    std::vector<Item> args(count);
    for (std::uint32_t i = count; i-- > 0;) args[i] = Pop();
    Push(Apply(name, args));
    return true;
  }

  using Args = std::vector<Item>;
  // A function of the spreadsheet: its name, how many arguments it takes, and what it does with them.
  struct Rule {
    std::string_view name;
    std::size_t least, most;
    Value (Machine::*apply)(const std::string& name, Args& args);
  };

  Value Apply(const std::string& name, Args& args) {
    static constexpr Rule kRules[] = {
        {"SUM", 1, 255, &Machine::Aggregate},   {"AVERAGE", 1, 255, &Machine::Aggregate},
        {"MIN", 1, 255, &Machine::Aggregate},   {"MAX", 1, 255, &Machine::Aggregate},
        {"COUNT", 1, 255, &Machine::Count},     {"ROUND", 2, 2, &Machine::Round},
        {"ROUNDUP", 2, 2, &Machine::Round},     {"ROUNDDOWN", 2, 2, &Machine::Round},
        {"ABS", 1, 1, &Machine::OfOne},         {"INT", 1, 1, &Machine::OfOne},
        {"NOT", 1, 1, &Machine::OfOne},         {"IF", 2, 3, &Machine::If},
        {"AND", 1, 255, &Machine::Logic},       {"OR", 1, 255, &Machine::Logic},
    };
    for (const Rule& rule : kRules) {
      if (rule.name != name) continue;
      if (args.size() < rule.least || args.size() > rule.most) {
        return Value::Error(name + " takes " +
                            (rule.least == rule.most ? std::to_string(rule.least)
                                                     : std::to_string(rule.least) + " to " + std::to_string(rule.most)) +
                            " arguments, not " + std::to_string(args.size()));
      }
      return (this->*rule.apply)(name, args);
    }
    return Value::Error("unknown function " + Quoted(name));
  }

  Value Number(Args& args, std::size_t i) { return AsNumber(Scalar(std::move(args[i]))); }

  // SUM, AVERAGE, MIN, MAX: of the numbers among the arguments (a range's texts and truth values left out).
  Value Aggregate(const std::string& name, Args& args) {
    std::vector<double> numbers;
    if (auto error = Numbers(args, numbers, true)) return *error;
    if (name == "SUM" || name == "AVERAGE") {
      double s = 0;
      for (double x : numbers) s += x;
      if (name == "SUM") return Finite(s);
      if (numbers.empty()) return Value::Error("division by zero: AVERAGE of no numbers");
      return Finite(s / static_cast<double>(numbers.size()));
    }
    if (numbers.empty()) return Value::Number(0);
    return Value::Number(name == "MIN" ? *std::min_element(numbers.begin(), numbers.end())
                                       : *std::max_element(numbers.begin(), numbers.end()));
  }

  // COUNT counts the numbers and skips everything else, errors too.
  Value Count(const std::string&, Args& args) {
    double n = 0;
    for (Item& a : args) {
      if (a.reference) {
        inputs_.EachInRange(a.range, [&n](const Value& v) {
          n += v.kind == Value::Kind::kNumber ? 1 : 0;
          return true;
        });
      } else {
        n += a.value.kind == Value::Kind::kNumber || a.value.kind == Value::Kind::kBool ? 1 : 0;
      }
    }
    return Value::Number(n);
  }

  Value Round(const std::string& name, Args& args) {
    const Value x = Number(args, 0), d = Number(args, 1);
    if (x.error()) return x;
    if (d.error()) return d;
    return Finite(RoundAt(x.number, d.number, name == "ROUND" ? 0 : name == "ROUNDUP" ? 1 : -1));
  }

  // ABS, INT and NOT of one number.
  Value OfOne(const std::string& name, Args& args) {
    const Value x = Number(args, 0);
    if (x.error()) return x;
    if (name == "NOT") return Value::Bool(x.number == 0);
    return Value::Number(name == "ABS" ? std::fabs(x.number) : std::floor(x.number));
  }

  Value If(const std::string&, Args& args) {
    const Value condition = Scalar(std::move(args[0]));
    if (condition.error()) return condition;
    if (condition.kind == Value::Kind::kText) return Value::Error("IF's condition is the text " + Quoted(condition.text));
    if (condition.number != 0) return Scalar(std::move(args[1]));
    return args.size() == 3 ? Scalar(std::move(args[2])) : Value::Bool(false);
  }

  Value Logic(const std::string& name, Args& args) {
    std::vector<double> numbers;
    if (auto error = Numbers(args, numbers, false)) return *error;
    if (numbers.empty()) return Value::Error(name + " has no truth value to work on");
    const bool all = std::all_of(numbers.begin(), numbers.end(), [](double x) { return x != 0; });
    const bool any = std::any_of(numbers.begin(), numbers.end(), [](double x) { return x != 0; });
    return Value::Bool(name == "AND" ? all : any);
  }

  const Program& program_;
  FormulaInputs& inputs_;
  std::vector<Item> stack_;
  bool failed_ = false;
  Value failure_;
};

}  // namespace

Value Evaluate(const Program& program, FormulaInputs& inputs) { return Machine(program, inputs).Run(); }

bool IsKnownFunction(std::string_view name) {
  constexpr std::string_view kKnown[] = {"SUM", "AVERAGE", "MIN", "MAX", "COUNT", "ROUND", "ROUNDUP",
                                         "ROUNDDOWN", "ABS", "INT", "IF", "AND", "OR", "NOT"};
  return std::find(std::begin(kKnown), std::end(kKnown), name) != std::end(kKnown);
}

std::string NumberLiteral(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text = buffer;
  if (text == "-0") text = "0";
  return text;
}
