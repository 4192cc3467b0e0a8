// Finding a statement again: a hash of its text finds the candidates, the text decides. The text is not kept
// whole: a split statement is its shape and its literals, from which JoinLiterals gives it back.
#include "report/plan/statements.h"

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// A hash of a text eight bytes at a time.
std::uint64_t WordHash(std::string_view text) {
  // The length seeds the hash because the last bytes are padded with zeros: without it, "a" and
  // "a" followed by a zero byte would mix the same words.
  std::uint64_t h = 0x243F6A8885A308D3ull ^ text.size();
  const auto mix = [&h](std::uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    mix(w);
  }
  std::uint64_t tail = 0;
  // The 0 to 7 bytes left over: of an 11-byte text, one full word is mixed above and 3 bytes here.
  std::memcpy(&tail, text.data() + i, text.size() - i);
  mix(tail);
  return h;
}

}  // namespace

std::uint64_t StatementSet::HashOf(std::string_view statement) const { return collide_ ? 0 : WordHash(statement); }

std::size_t StatementSet::Add(Database* database, std::string_view statement) {
  // The database goes into the hash, so the same text on two databases is two statements with
  // separate outcomes.
  const std::uint64_t hash = HashOf(statement) ^ std::hash<Database*>{}(database);
  for (auto [it, end] = byHash_.equal_range(hash); it != end; ++it) {
    const Statement& found = statements_[it->second];
    // The cheap comparisons come first, since TextOf rebuilds the whole text from shape and
    // literals.
    if (found.database == database && found.length == statement.size() && TextOf(it->second) == statement) {
      return it->second;
    }
  }
  Statement s;
  s.database = database;
  s.length = statement.size();
  // ParseShape runs once for a shape, when its first statement arrives; later ones find the entry
  // through shapeIds_.
  if (auto split = SplitLiterals(statement)) {
    auto it = shapeIds_.find(split->shape);
    if (it == shapeIds_.end()) {
      ShapeEntry entry;
      entry.literalCount = split->literals.size();
      entry.known = ParseShape(split->shape, entry.literalCount);
      // Copied, not moved: the string is still needed as the map's key below.
      entry.text = split->shape;
      shapes_.push_back(std::move(entry));
      it = shapeIds_.emplace(std::move(split->shape), static_cast<std::uint32_t>(shapes_.size() - 1)).first;
    }
    s.shape = it->second;
    for (const std::string& literal : split->literals) {
      s.literals += literal;
      // The end mark keeps empty literals countable: {"1001", ""} is stored as 1001, mark, mark,
      // and reads back as two.
      s.literals += '\0';
    }
  } else {
    s.literals = std::string(statement);
  }
  statements_.push_back(std::move(s));
  byHash_.emplace(hash, statements_.size() - 1);
  return statements_.size() - 1;
}

const KnownShape* StatementSet::KnownOf(std::size_t id) const {
  const Statement& s = statements_[id];
  if (s.shape == kNoShape || !shapes_[s.shape].known) return nullptr;
  // Points into the vector shapes_, so an Add that brings a new shape can invalidate it.
  return &*shapes_[s.shape].known;
}

// For split statements only: the loop relies on a '\0' after each literal. The views stay good
// across later Adds, as a deque growing at its end doesn't move its elements.
void StatementSet::LiteralsOf(std::size_t id, std::vector<std::string_view>* out) const {
  out->clear();
  const std::string_view all = statements_[id].literals;
  std::size_t from = 0;
  while (from < all.size()) {
    const std::size_t end = all.find('\0', from);
    out->push_back(all.substr(from, end - from));
    from = end + 1;
  }
}

std::vector<std::string_view> StatementSet::LiteralsOf(std::size_t id) const {
  std::vector<std::string_view> out;
  LiteralsOf(id, &out);
  return out;
}

std::string StatementSet::TextOf(std::size_t id) const {
  const Statement& s = statements_[id];
  if (s.shape == kNoShape) return s.literals;
  const std::vector<std::string_view> views = LiteralsOf(id);
  return JoinLiterals(shapes_[s.shape].text, std::vector<std::string>(views.begin(), views.end()));
}

void StatementSet::AnswerAll(const std::vector<std::size_t>& ids, const Outcome& outcome) {
  for (std::size_t id : ids) {
    statements_[id].outcome = outcome;
    statements_[id].answered = true;
  }
}

double NumberOf(const std::optional<std::string>& text) {
  // strtod reads the leading number, so text that doesn't begin with one counts as 0.
  return text.has_value() ? std::strtod(text->c_str(), nullptr) : 0;
}

double SumOfFirstColumn(const QueryResult& result) {
  double sum = 0;
  for (const Row& row : result.rows) {
    if (!row.empty()) sum += NumberOf(row[0]);
  }
  return sum;
}
