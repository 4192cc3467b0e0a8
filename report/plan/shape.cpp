// Splitting a statement at its literals, and reading the shapes the library writes. Both are single passes
// over the text; anything unexpected answers nullopt, and the statement then runs as it stands.
#include "report/plan/shape.h"

#include <array>
#include <cstdint>

namespace {

bool IsWordByte(unsigned char c) {
  return c == '_' || c == '$' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         c >= 0x80;
}

bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

}  // namespace

std::optional<SplitStatement> SplitLiterals(std::string_view s) {
  SplitStatement out;
  out.shape.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\'') {
      if (i > 0 && IsWordByte(static_cast<unsigned char>(s[i - 1]))) return std::nullopt;
      std::string value;
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= s.size()) return std::nullopt;  // an open quote
        if (s[j] == '\'') {
          if (j + 1 < s.size() && s[j + 1] == '\'') {
            value += '\'';
            ++j;
            continue;
          }
          break;
        }
        value += s[j];
      }
      out.shape += '?';
      out.literals.push_back(std::move(value));
      i = j + 1;
      continue;
    }
    if (c == '"') {  // a quoted name: copied whole, whatever it holds
      const std::size_t close = s.find('"', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      out.shape.append(s.substr(i, close + 1 - i));
      i = close + 1;
      continue;
    }
    if (c == '?' || c == ':' || c == '@' || c == '$') return std::nullopt;
    if ((c == '-' || c == '/') && i + 1 < s.size() && s[i + 1] == (c == '-' ? '-' : '*')) return std::nullopt;
    if (IsGbkLead(c) && i + 1 < s.size()) {  // a double-byte character: its trail byte is not ASCII syntax
      if (static_cast<unsigned char>(s[i + 1]) < 0x40) return std::nullopt;  // not GBK: read as SQL reads it
      out.shape.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    out.shape += static_cast<char>(c);
    ++i;
  }
  return out;
}

const char* SqlOf(ShapeCondition::Op op) {
  switch (op) {
    case ShapeCondition::Op::kEqual: return " = ";
    case ShapeCondition::Op::kAtLeast: return " >= ";
    case ShapeCondition::Op::kAtMost: return " <= ";
    case ShapeCondition::Op::kNotEqual: return " <> ";
    case ShapeCondition::Op::kLike: return " LIKE ";
    case ShapeCondition::Op::kNotNull: return " IS NOT NULL";
  }
  return " = ";
}

std::string JoinLiterals(std::string_view shape, const std::vector<std::string>& literals) {
  std::string out;
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < shape.size()) {
    const char c = shape[i];
    if (c == '"') {
      const std::size_t close = shape.find('"', i + 1);
      const std::size_t end = close == std::string_view::npos ? shape.size() : close + 1;
      out.append(shape.substr(i, end - i));
      i = end;
      continue;
    }
    if (IsGbkLead(static_cast<unsigned char>(c)) && i + 1 < shape.size()) {
      out.append(shape.substr(i, 2));
      i += 2;
      continue;
    }
    if (c == '?' && next < literals.size()) {
      out += '\'';
      for (char v : literals[next]) {
        out += v;
        if (v == '\'') out += '\'';
      }
      out += '\'';
      ++next;
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

namespace {

// A shape's text as tokens: words (letters, digits, "_" and "."), the comparison operators, and single
// characters. Blanks only separate.
class Tokens {
 public:
  explicit Tokens(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
      } else if (IsWordByte(c) || c == '.') {
        std::size_t j = i;
        while (j < text.size() && (IsWordByte(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
        list_.push_back(text.substr(i, j - i));
        i = j;
      } else if ((c == '>' || c == '<' || c == '!') && i + 1 < text.size() && text[i + 1] == '=') {
        list_.push_back(text.substr(i, 2));
        i += 2;
      } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '>') {
        list_.push_back(text.substr(i, 2));
        i += 2;
      } else {
        list_.push_back(text.substr(i, 1));
        ++i;
      }
    }
  }

  [[nodiscard]] bool AtEnd() const { return at_ >= list_.size(); }
  [[nodiscard]] std::string_view Peek(std::size_t ahead = 0) const {
    return at_ + ahead < list_.size() ? list_[at_ + ahead] : std::string_view();
  }
  std::string_view Take() { return AtEnd() ? std::string_view() : list_[at_++]; }
  // Takes the next token when it is `word`.
  bool Accept(std::string_view word) {
    if (Peek() != word) return false;
    ++at_;
    return true;
  }

 private:
  std::vector<std::string_view> list_;
  std::size_t at_ = 0;
};

bool IsName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool ok = c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

// "YEB.MATNR" when `token` is `alias` "." and a plain name.
bool IsColumnOf(std::string_view token, std::string_view alias) {
  return token.size() > alias.size() + 1 && token.substr(0, alias.size()) == alias && token[alias.size()] == '.' &&
         IsName(token.substr(alias.size() + 1));
}

bool IsDigits(std::string_view s) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The material tables a statement of the library reads: the period tables with their year and month, and the
// two document tables.
bool IsMaterialTable(std::string_view table) {
  if (table == "PSMMPZ" || table == "PSMMCBPZ") return true;
  if (table.size() <= 4 || (table.substr(0, 4) != "MMYE" && table.substr(0, 4) != "MMFL")) return false;
  for (char c : table.substr(4)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

struct Literals {
  std::size_t next = 0, count = 0;
  bool Take(std::size_t* index) {
    if (next >= count) return false;
    *index = next++;
    return true;
  }
};

bool Comparison(std::string_view op, ShapeCondition::Op* out) {
  if (op == "=") *out = ShapeCondition::Op::kEqual;
  else if (op == ">=") *out = ShapeCondition::Op::kAtLeast;
  else if (op == "<=") *out = ShapeCondition::Op::kAtMost;
  else if (op == "<>" || op == "!=") *out = ShapeCondition::Op::kNotEqual;
  else return false;
  return true;
}

// One condition of the where clause; false when it is of no kind the planner knows.
bool ReadCondition(Tokens& t, Literals& literals, KnownShape& shape, bool* linked) {
  std::string column, reads;
  if (t.Peek() == "substr") {  // substr(YEB.BLDAT,5,2)
    t.Take();
    if (!t.Accept("(")) return false;
    const std::string_view of = t.Take();
    if (!IsColumnOf(of, "YEB") || !t.Accept(",")) return false;
    const std::string_view from = t.Take();
    if (!IsDigits(from) || !t.Accept(",")) return false;
    const std::string_view length = t.Take();
    if (!IsDigits(length) || !t.Accept(")")) return false;
    column = "substr(" + std::string(of) + "," + std::string(from) + "," + std::string(length) + ")";
    reads = std::string(of);
  } else if (IsColumnOf(t.Peek(), "YEB")) {
    column = std::string(t.Take());
    reads = column;
    if (column == "YEB.BUKRS" && t.Peek() == "=" && t.Peek(1) == "DWZD_SAPCODE") {  // the unit join's link
      t.Take();
      t.Take();
      if (*linked) return false;
      *linked = true;
      return true;
    }
  } else if (IsColumnOf(t.Peek(), "DWZD")) {
    ShapeCondition c;
    c.column = std::string(t.Take());
    c.reads = c.column;
    if (t.Accept("IS")) {
      if (!t.Accept("NOT") || !t.Accept("NULL")) return false;
      c.op = ShapeCondition::Op::kNotNull;
    } else {
      if (t.Accept("LIKE")) c.op = ShapeCondition::Op::kLike;
      else if (!t.Accept("=")) return false;
      if (!t.Accept("?") || !literals.Take(&c.literal)) return false;
    }
    shape.unitConditions.push_back(std::move(c));
    return true;
  } else {
    return false;
  }
  ShapeCondition c;
  c.column = std::move(column);
  c.reads = std::move(reads);
  if (!Comparison(t.Take(), &c.op) || !t.Accept("?") || !literals.Take(&c.literal)) return false;
  shape.conditions.push_back(std::move(c));
  return true;
}

}  // namespace

std::optional<KnownShape> ParseShape(std::string_view text, std::size_t literalCount) {
  Tokens t(text);
  Literals literals{0, literalCount};
  KnownShape shape;
  if (!t.Accept("select")) return std::nullopt;
  shape.negated = t.Accept("-");
  if (!t.Accept("sum") || !t.Accept("(")) return std::nullopt;
  const std::string_view sum = t.Take();
  if (!IsColumnOf(sum, "YEB") || !t.Accept(")") || !t.Accept("from")) return std::nullopt;
  shape.sumColumn = std::string(sum);
  const std::string_view table = t.Take();
  if (!IsMaterialTable(table) || !t.Accept("YEB")) return std::nullopt;
  shape.table = std::string(table);
  if (t.Accept(",")) {
    if (!t.Accept("HZDWZD") || !t.Accept("DWZD")) return std::nullopt;
    shape.unitJoin = true;
  }
  if (!t.Accept("where")) return std::nullopt;
  bool linked = false;
  // Brackets around conditions joined by "and" (an author's, "AND" as typed) group nothing: counted, not
  // followed, so that a deep nest costs no stack.
  std::size_t open = 0;
  do {
    while (t.Accept("(")) ++open;
    if (!ReadCondition(t, literals, shape, &linked)) return std::nullopt;
    for (; open > 0 && t.Peek() == ")"; --open) t.Take();
  } while (t.Accept("and") || t.Accept("AND"));
  if (open != 0) return std::nullopt;
  // The grouping only splits the sum into rows that the host adds up again.
  if (!t.Accept("group") || !t.Accept("by")) return std::nullopt;
  do {
    if (!IsColumnOf(t.Take(), "YEB")) return std::nullopt;
  } while (t.Accept(","));
  if (!t.AtEnd() || literals.next != literalCount) return std::nullopt;
  // The dictionary joined without its link, or conditions on it without the join, is not the unit join.
  if (shape.unitJoin != linked || (!shape.unitJoin && !shape.unitConditions.empty())) return std::nullopt;
  if (shape.conditions.empty()) return std::nullopt;
  return shape;
}
