// The formula compiler: a byte scanner and a shunting-yard pass that turns the infix text into postfix ops. A
// family call is one operand whose text is left to the library: its brackets are matched, its constants
// stepped over, nothing inside it is read as a spreadsheet's reference.
#include "report/formula/expression.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "report/family.h"

namespace {

// Turns formula text into postfix ops, and finds or tests family calls in text that need not
// compile. One Compiler handles one formula: its loop reads either an operand, which goes straight
// to the ops, or an operator, comma or closing bracket, which works on the stack of pending
// operators and brackets. The flag expectOperand_ says which of the two comes next, and so whether
// a '-' is a sign or a subtraction. When the text ends, the operators still pending are moved to
// the ops. FindCalls and IsLoneCall share the name, quote and bracket scanners with the compiler,
// so a change to a scanner reaches all of them.
constexpr std::uint32_t kMaxRows = 1048576, kMaxColumns = 16384;

constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
constexpr bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }
// '$' counts as a name byte so that "$B$7" is one run for ParseCell; high bytes count so that
// names outside ASCII stay whole.
constexpr bool IsNameStart(char c) { return IsLetter(c) || c == '_' || c == '\\' || c == '$' || IsHigh(c); }
constexpr bool IsNameByte(char c) { return IsNameStart(c) || IsDigit(c) || c == '.'; }
constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The length of the character at `at`: a GBK lead byte takes the next byte with it.
std::size_t CharLength(std::string_view text, std::size_t at, bool gbk) {
  const auto b = static_cast<unsigned char>(text[at]);
  // A lead byte that ends the text counts as one byte, so a step cannot pass the end. Scans must
  // step by whole characters, because the second byte of a GBK character can have the value of an
  // ASCII letter, '\\' or '^'.
  return gbk && b >= 0x81 && b <= 0xFE && at + 1 < text.size() ? 2 : 1;
}

// The end of the name run that begins at `at`.
std::size_t NameEnd(std::string_view text, std::size_t at, bool gbk) {
  while (at < text.size() && IsNameByte(text[at])) at += CharLength(text, at, gbk);
  return std::min(at, text.size());
}

// Just after the quote that closes the constant opened by the quote at `at`; npos when none does. A doubled
// quote closes and opens again, so it needs no case of its own.
std::size_t QuotedEnd(std::string_view text, std::size_t at, bool gbk) {
  const char quote = text[at];
  for (std::size_t i = at + 1; i < text.size(); i += CharLength(text, i, gbk)) {
    if (text[i] == quote) return i + 1;
  }
  return std::string_view::npos;
}

// Just after the ")" that closes the "(" at `open`, constants stepped over; npos when none does.
std::size_t CallEnd(std::string_view text, std::size_t open, bool gbk) {
  // The scan starts on the "(" itself, so depth is 1 before any ")" is met and cannot wrap below
  // zero. For "(1,(2))" with open 0 it goes 1, 2, 1, 0 and the result is 7.
  std::size_t depth = 0;
  for (std::size_t i = open; i < text.size();) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      i = QuotedEnd(text, i, gbk);
      if (i == std::string_view::npos) return i;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return i + 1;
    i += CharLength(text, i, gbk);
  }
  return std::string_view::npos;
}

// Whether `name` names one of our families ("wlje", "WLJE_").
bool IsFamilyName(std::string_view name) {
  if (!name.empty() && name.back() == '_') name.remove_suffix(1);
  return FamilyNamed(name).has_value();
}

// "$B$7" -> row 6, column 1; nullopt when `text` is no cell of a sheet.
std::optional<std::pair<std::uint32_t, std::uint32_t>> ParseCell(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  std::uint32_t column = 0, row = 0;
  std::size_t letters = 0;
  // Up to four letters are taken though three is the limit: the fourth makes the check below
  // refuse the text, and stopping there keeps the sum far from overflow. The letters are base 26
  // with A as 1, so "XFD" is 24*676 + 6*26 + 4 = 16384, the last column allowed.
  for (; i < text.size() && IsLetter(text[i]) && letters < 4; ++i, ++letters) {
    column = column * 26 + static_cast<std::uint32_t>(Upper(text[i]) - 'A' + 1);
  }
  if (letters == 0 || letters > 3 || column > kMaxColumns) return std::nullopt;
  if (i < text.size() && text[i] == '$') ++i;
  std::size_t digits = 0;
  // Eight digits fit in 32 bits; a ninth is left unread, so i stops short of the end and the text
  // is refused.
  for (; i < text.size() && IsDigit(text[i]) && digits < 8; ++i, ++digits) {
    row = row * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  // The whole text must be used up: "B7x" is no cell, and neither is "B0", since rows are written
  // from 1.
  if (digits == 0 || i != text.size() || row == 0 || row > kMaxRows) return std::nullopt;
  return std::make_pair(row - 1, column - 1);
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads b for as long as a lasts. Case is folded
  // for ASCII letters alone.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Upper(x) == Upper(y);
         });
}

// A text for a message: at most 24 bytes of it, not cut inside a character.
std::string Excerpt(std::string_view text, bool gbk) {
  std::size_t end = 0;
  while (end < text.size() && end < 24) end += CharLength(text, end, gbk);
  std::string out(text.substr(0, std::min(end, text.size())));
  if (end < text.size()) out += "...";
  return out;
}

Op OpOf(OpKind kind) {
  Op op;
  op.kind = kind;
  return op;
}

// An entry of the operator stack. A bracket entry shields the operators below it: popping stops
// there until the matching ")" removes it.
struct Pending {
  enum Kind : std::uint8_t { kOperator, kParen, kFunctionParen } kind;
  OpKind op = OpKind::kAdd;
  std::uint32_t text = 0;       // kFunctionParen: the function's name in texts
  std::uint32_t arguments = 0;  // kFunctionParen: the commas seen
};

// A higher number binds tighter. Negation stands above power, so "-2^2" becomes 2, negate, 2,
// power, which is (-2)^2.
int Precedence(OpKind op) {
  switch (op) {
    case OpKind::kNegate: return 7;
    case OpKind::kPower: return 5;
    case OpKind::kMultiply: case OpKind::kDivide: return 4;
    case OpKind::kAdd: case OpKind::kSubtract: return 3;
    case OpKind::kConcat: return 2;
    default: return 1;  // comparisons
  }
}

// One compilation: the text, where the scan stands, and the shunting-yard's two stacks.
class Compiler {
 public:
  Compiler(std::string_view text, const FormulaSyntax& syntax, Program& out)
      : text_(text), syntax_(syntax), out_(out) {}

  bool Run(std::string* error) {
    // Blanks are skipped before the end is tested, because Step reads text_[at_] without a check
    // and trailing blanks would otherwise reach it.
    while (Skip(), at_ < text_.size()) {
      if (!Step()) break;
    }
    // Finish reports errors of its own, so error_ is tested again after it.
    if (error_.empty()) Finish();
    if (!error_.empty()) {
      *error = error_;
      return false;
    }
    // A single call op is not proof enough: "(WLJE(1))" also compiles to one op, since brackets
    // leave none. LoneCall therefore compares the call's span with the text.
    out_.loneCall = out_.ops.size() == 1 && out_.ops[0].kind == OpKind::kCall && LoneCall();
    return true;
  }

 private:
  void Skip() {
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
  }
  // Keeps the first message and returns false, so that a caller can fail and leave in one
  // statement.
  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  // A size of 0 is raised to 1, so that a reference with no name bytes, as in "demo!+", still
  // names the byte found there.
  bool Unexpected(std::size_t size) {
    return Fail("syntax error: unexpected '" + Excerpt(text_.substr(at_, std::max<std::size_t>(size, 1)), syntax_.gbk) +
                "'");
  }
  bool LoneCall() const {
    std::size_t first = 0, last = text_.size();
    while (first < last && IsBlank(text_[first])) ++first;
    while (last > first && IsBlank(text_[last - 1])) --last;
    // Run asks this only after it has seen a call op, so calls[0] exists.
    return out_.calls[0].begin == first && out_.calls[0].begin + out_.calls[0].size == last;
  }

  void Operand(Op op) {
    out_.ops.push_back(op);
    expectOperand_ = false;
  }

  bool Step() {
    const char c = text_[at_];
    // After an operand only an operator, '%', ',' or ')' can follow. A '(' there is an error,
    // which is why a function's name must touch its bracket: "SUM (1)" reads SUM as a name and
    // then fails.
    if (!expectOperand_) return Operator(c);
    if (c == '-' || c == '+') {
      // A sign pops nothing, since its operand is still to come: "2^-3" becomes 2, 3, negate,
      // power. A '+' sign leaves no op at all.
      if (c == '-') pending_.push_back({Pending::kOperator, OpKind::kNegate});
      ++at_;
      return true;
    }
    if (c == '(') {
      pending_.push_back({Pending::kParen});
      ++at_;
      return true;
    }
    // A ")" where an operand is due is accepted for a call without arguments, such as "F()". In
    // "F(1,)" the flag is already cleared, so the ")" is reported as unexpected.
    if (c == ')' && !pending_.empty() && pending_.back().kind == Pending::kFunctionParen && justOpened_) {
      return Close();
    }
    justOpened_ = false;
    if (IsDigit(c) || (c == '.' && at_ + 1 < text_.size() && IsDigit(text_[at_ + 1]))) return Number();
    if (c == '"') return Text();
    if (c == '\'') return QuotedSheet();
    if (IsNameStart(c)) return Name();
    return Unexpected(CharLength(text_, at_, syntax_.gbk));
  }

  bool Operator(char c) {
    // The two-byte operators are tried first; otherwise "<=" would be read as '<' and its '='
    // would stand where an operand belongs. At the last byte substr just gives a shorter piece.
    const auto two = text_.substr(at_, 2);
    OpKind op;
    std::size_t size = 1;
    if (two == "<=") { op = OpKind::kLessEqual; size = 2; }
    else if (two == ">=") { op = OpKind::kGreaterEqual; size = 2; }
    else if (two == "<>") { op = OpKind::kNotEqual; size = 2; }
    else if (c == '+') op = OpKind::kAdd;
    else if (c == '-') op = OpKind::kSubtract;
    else if (c == '*') op = OpKind::kMultiply;
    else if (c == '/') op = OpKind::kDivide;
    else if (c == '^') op = OpKind::kPower;
    else if (c == '&') op = OpKind::kConcat;
    else if (c == '=') op = OpKind::kEqual;
    else if (c == '<') op = OpKind::kLess;
    else if (c == '>') op = OpKind::kGreater;
    else if (c == '%') {
      // Postfix and tighter than every binary operator: it applies to the operand just written.
      out_.ops.push_back(OpOf(OpKind::kPercent));
      ++at_;
      return true;
    } else if (c == ',') {
      return Comma();
    } else if (c == ')') {
      return Close();
    } else {
      // An operand where an operator belongs: named whole, "unexpected 'WLJE'".
      return Unexpected(IsNameStart(c) ? NameEnd(text_, at_, syntax_.gbk) - at_ : CharLength(text_, at_, syntax_.gbk));
    }
    const int precedence = Precedence(op);
    // Operators that bind at least as tightly go out first. Equal precedence pops too, which
    // groups to the left: "8-3-2" is (8-3)-2 and "2^3^2" is (2^3)^2. In "1+2*3" the '+' stays
    // pending, because 3 is less than 4.
    while (!pending_.empty() && pending_.back().kind == Pending::kOperator &&
           Precedence(pending_.back().op) >= precedence) {
      out_.ops.push_back(OpOf(pending_.back().op));
      pending_.pop_back();
    }
    pending_.push_back({Pending::kOperator, op});
    at_ += size;
    expectOperand_ = true;
    return true;
  }

  // Pops the operators down to the innermost bracket; false when there is none.
  bool PopToBracket() {
    while (!pending_.empty() && pending_.back().kind == Pending::kOperator) {
      out_.ops.push_back(OpOf(pending_.back().op));
      pending_.pop_back();
    }
    return !pending_.empty();
  }

  bool Comma() {
    // The pop completes the argument just read, so its ops stand before those of the next one. A
    // plain bracket does not take a list: "(1,2)" fails here.
    if (!PopToBracket() || pending_.back().kind != Pending::kFunctionParen) {
      return Fail("syntax error: a ',' outside a function's brackets");
    }
    ++pending_.back().arguments;
    ++at_;
    expectOperand_ = true;
    return true;
  }

  bool Close() {
    if (expectOperand_ && !justOpened_) return Fail("syntax error: an operand is missing before ')'");
    if (!PopToBracket()) return Fail("syntax error: a ')' without its '('");
    const Pending open = pending_.back();
    pending_.pop_back();
    if (open.kind == Pending::kFunctionParen) {
      Op f = OpOf(OpKind::kFunction);
      f.index = open.text;
      // Commas separate arguments, so there is one more argument than commas: "SUM(1,2,3)" has two
      // commas and three arguments. With nothing between the brackets the count is 0.
      f.arguments = justOpened_ ? 0 : open.arguments + 1;
      out_.ops.push_back(f);
    }
    justOpened_ = false;
    // A closed bracket is a finished operand, so an operator comes next, as in "(1+2)*3".
    expectOperand_ = false;
    ++at_;
    return true;
  }

  void Finish() {
    if (expectOperand_) {
      Fail(out_.ops.empty() && pending_.empty() ? "the formula is empty" : "syntax error: the formula ends early");
      return;
    }
    while (!pending_.empty()) {
      // A bracket still pending at the end never met its ")".
      if (pending_.back().kind != Pending::kOperator) {
        Fail("syntax error: a bracket is not closed");
        return;
      }
      out_.ops.push_back(OpOf(pending_.back().op));
      pending_.pop_back();
    }
  }

  bool Number() {
    std::size_t end = at_;
    while (end < text_.size() && IsDigit(text_[end])) ++end;
    if (end < text_.size() && text_[end] == '.') {
      ++end;
      while (end < text_.size() && IsDigit(text_[end])) ++end;
    }
    // The exponent is taken only when a digit follows: "1E+20" is read whole, while in "1E+" the
    // number ends before the 'E' and the next check refuses it.
    if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
      std::size_t exponent = end + 1;
      if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) ++exponent;
      if (exponent < text_.size() && IsDigit(text_[exponent])) {
        end = exponent;
        while (end < text_.size() && IsDigit(text_[end])) ++end;
      }
    }
    // A number that runs into a name or a ':' is refused rather than split: "12abc" gives
    // "unexpected '12a'", and "1:3" is no range of rows.
    if (end < text_.size() && (IsNameByte(text_[end]) || text_[end] == ':')) return Unexpected(end + 1 - at_);
    // strtod needs a terminated string, which a view into the formula is not.
    const std::string digits(text_.substr(at_, end - at_));
    Op op = OpOf(OpKind::kNumber);
    op.number = std::strtod(digits.c_str(), nullptr);
    at_ = end;
    Operand(op);
    return true;
  }

  bool Text() {
    const std::size_t end = QuotedEnd(text_, at_, syntax_.gbk);
    if (end == std::string_view::npos) return Fail("syntax error: a text constant is not closed");
    std::string value;
    // "a""b" is a"b: a doubled quote is one quote, and the scan goes on after it.
    std::size_t close = end;
    // Each turn appends the piece between two quotes. For "a""b" the first piece is bytes 1 to 1
    // and close is 3; the quote at 3 adds one '"' and also serves as the opening quote for the
    // next QuotedEnd, which gives 6, and the piece at 4 is "b".
    std::size_t from = at_ + 1;
    for (;;) {
      value.append(text_.substr(from, close - 1 - from));
      if (close < text_.size() && text_[close] == '"') {
        value += '"';
        from = close + 1;
        close = QuotedEnd(text_, close, syntax_.gbk);
        if (close == std::string_view::npos) return Fail("syntax error: a text constant is not closed");
        continue;
      }
      break;
    }
    at_ = close;
    Op op = OpOf(OpKind::kText);
    op.index = static_cast<std::uint32_t>(out_.texts.size());
    out_.texts.push_back(std::move(value));
    Operand(op);
    return true;
  }

  // 'My Sheet'!B3: a doubled quote inside is one quote.
  bool QuotedSheet() {
    std::string name;
    std::size_t i = at_ + 1;
    for (;;) {
      // i - 1 is the opening quote on the first turn and the second quote of a doubled pair on
      // later ones.
      const std::size_t close = QuotedEnd(text_, i - 1, syntax_.gbk);
      if (close == std::string_view::npos) return Fail("syntax error: a quoted sheet name is not closed");
      name.append(text_.substr(i, close - 1 - i));
      if (close < text_.size() && text_[close] == '\'') {
        name += '\'';
        i = close + 1;
        continue;
      }
      i = close;
      break;
    }
    if (i >= text_.size() || text_[i] != '!') return Fail("syntax error: a quoted sheet name without '!' after it");
    at_ = i + 1;
    return Reference(SheetIndex(name));
  }

  // The first sheet whose name matches without regard to case wins. With no list of sheets every
  // name is unknown.
  std::int32_t SheetIndex(std::string_view name) {
    if (syntax_.sheets != nullptr) {
      const auto& sheets = *syntax_.sheets;
      for (std::size_t k = 0; k < sheets.size(); ++k) {
        if (SameNameNoCase(sheets[k], name)) return static_cast<std::int32_t>(k);
      }
    }
    out_.unknownSheets.emplace_back(name);
    // Counted after the name is added, so the first unknown sheet is -2 and the next -3. This
    // keeps them apart from kOwnSheet, -1; entry k of unknownSheets is sheet -2 - k. A name used
    // twice is listed twice.
    return -1 - static_cast<std::int32_t>(out_.unknownSheets.size());
  }

  // A cell or a range after its sheet's "!" (or with no sheet), at at_.
  bool Reference(std::int32_t sheet) {
    const std::size_t end = NameEnd(text_, at_, syntax_.gbk);
    const auto first = ParseCell(text_.substr(at_, end - at_));
    if (!first) return Unexpected(end - at_);
    at_ = end;
    return RangeFrom(sheet, *first);
  }

  bool RangeFrom(std::int32_t sheet, std::pair<std::uint32_t, std::uint32_t> first) {
    Op op = OpOf(OpKind::kCell);
    op.range = {sheet, first.first, first.second, first.first, first.second};
    if (at_ < text_.size() && text_[at_] == ':') {
      const std::size_t begin = at_ + 1, end = NameEnd(text_, begin, syntax_.gbk);
      const auto second = ParseCell(text_.substr(begin, end - begin));
      if (!second) {
        // Moves past the ':' so that the message names the text after it.
        ++at_;
        return Unexpected(end - begin);
      }
      op.kind = OpKind::kRange;
      // The corners may be written in any order: "B7:A3" becomes rows 2 to 6 and columns 0 to 1,
      // so that readers can rely on row1 <= row2 and column1 <= column2.
      op.range.row1 = std::min(first.first, second->first);
      op.range.row2 = std::max(first.first, second->first);
      op.range.column1 = std::min(first.second, second->second);
      op.range.column2 = std::max(first.second, second->second);
      at_ = end;
    }
    Operand(op);
    return true;
  }

  bool Name() {
    const std::size_t end = NameEnd(text_, at_, syntax_.gbk);
    const std::string_view name = text_.substr(at_, end - at_);
    // The bracket is tested before the cell, because a function's name can look like one: in
    // "LOG10(100)" LOG10 is a function, but without the bracket it is a cell.
    if (end < text_.size() && text_[end] == '(') {
      if (IsFamilyName(name)) return Call(end);
      std::string upper(name);
      for (char& ch : upper) ch = Upper(ch);
      // The index is taken before the name is added, so it points at the name pushed next.
      pending_.push_back({Pending::kFunctionParen, OpKind::kAdd, static_cast<std::uint32_t>(out_.texts.size())});
      out_.texts.push_back(std::move(upper));
      at_ = end + 1;
      justOpened_ = true;
      return true;
    }
    if (end < text_.size() && text_[end] == '!') {
      at_ = end + 1;
      return Reference(SheetIndex(name));
    }
    // Cells go before names: a defined name such as "TAX2023" is read as column TAX, row 2023.
    if (const auto cell = ParseCell(name)) {
      at_ = end;
      return RangeFrom(CellRange::kOwnSheet, *cell);
    }
    std::string upper(name);
    for (char& ch : upper) ch = Upper(ch);
    at_ = end;
    if (upper == "TRUE" || upper == "FALSE") {
      Op op = OpOf(OpKind::kBool);
      op.index = upper == "TRUE" ? 1 : 0;
      Operand(op);
      return true;
    }
    Op op = OpOf(OpKind::kName);
    op.index = static_cast<std::uint32_t>(out_.texts.size());
    out_.texts.push_back(std::move(upper));
    Operand(op);
    return true;
  }

  bool Call(std::size_t open) {
    const std::size_t end = CallEnd(text_, open, syntax_.gbk);
    if (end == std::string_view::npos) return Fail("syntax error: a bracket is not closed");
    Op op = OpOf(OpKind::kCall);
    op.index = static_cast<std::uint32_t>(out_.calls.size());
    // The span runs from the first byte of the name to just after the ")". It is an offset into
    // the formula, so whoever cuts the call out needs the same text.
    out_.calls.push_back({at_, end - at_});
    at_ = end;
    Operand(op);
    return true;
  }

  std::string_view text_;
  // The text and the syntax are held by reference and must outlive the compiler.
  const FormulaSyntax& syntax_;
  Program& out_;
  std::size_t at_ = 0;
  // True at the start, after a binary operator, a comma or an opening bracket; false once an
  // operand is complete.
  bool expectOperand_ = true;
  bool justOpened_ = false;  // the last token opened a function's brackets
  std::vector<Pending> pending_;
  std::string error_;
};

}  // namespace

bool CompileFormula(std::string_view formula, const FormulaSyntax& syntax, Program* out, std::string* error) {
  // Compiled into a local program, so a failure leaves *out as it was. The error pointer is
  // written without a check when compiling fails.
  Program program;
  Compiler compiler(formula, syntax, program);
  if (!compiler.Run(error)) return false;
  *out = std::move(program);
  return true;
}

std::vector<CallSpan> FindCalls(std::string_view formula, bool gbk) {
  std::vector<CallSpan> calls;
  for (std::size_t i = 0; i < formula.size();) {
    const char c = formula[i];
    if (c == '"' || c == '\'') {
      i = QuotedEnd(formula, i, gbk);
      // After an unclosed quote the rest cannot be told from a constant, so the calls found so far
      // are the result.
      if (i == std::string_view::npos) break;
      continue;
    }
    if (!IsNameStart(c)) {
      i += CharLength(formula, i, gbk);
      continue;
    }
    // The name is taken as a whole run, so a family's name at the end of a longer name does not
    // match.
    const std::size_t end = NameEnd(formula, i, gbk);
    if (end < formula.size() && formula[end] == '(' && IsFamilyName(formula.substr(i, end - i))) {
      std::size_t close = CallEnd(formula, end, gbk);
      if (close == std::string_view::npos) close = formula.size();
      calls.push_back({i, close - i});
      // Goes on after the call, so a family call nested in another's brackets gets no span of its
      // own.
      i = close;
      continue;
    }
    i = end;
  }
  return calls;
}

bool IsLoneCall(std::string_view formula, bool gbk) {
  std::size_t first = 0, last = formula.size();
  while (first < last && IsBlank(formula[first])) ++first;
  while (last > first && IsBlank(formula[last - 1])) --last;
  // An empty or blank formula has first == last, and formula[first] must not be read then.
  if (first == last || !IsNameStart(formula[first])) return false;
  const std::size_t name = NameEnd(formula, first, gbk);
  if (name >= last || formula[name] != '(' || !IsFamilyName(formula.substr(first, name - first))) return false;
  // The call's own ")" must be the last byte that is not blank. "WLJE(1)/2" closes at 7 while last
  // is 9; an unclosed call gives npos, which equals no position.
  return CallEnd(formula, name, gbk) == last;
}
