/*
 * Answers sum statements from rows held in memory instead of asking the database for each one.
 * Columns are gathered from the shapes first, then the scan text is built from them, and Load
 * turns its rows into ranks per group column and whole-number units per sum column. The first
 * statement of a shape sorts the row numbers and builds running sums; later ones reuse them, and
 * shapes whose columns play the same parts share one index. A statement then turns its literals
 * into ranks, finds the partitions they meet and subtracts two running sums in each. Add must be
 * done with before Load, because ranks and sums are stored flat with the column counts as stride,
 * and Load must have returned true before Sum.
 */
#include "report/plan/rollup.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// Gives names.size() when the name is absent, and RolesOf uses the result as an index unchecked,
// so a shape must have gone through Add before it is asked for.
std::size_t FoundIn(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

constexpr char kCompany[] = "YEB.BUKRS";

}  // namespace

// "<>" is let in as well, since Ask can express it as a span less one rank; LIKE and IS NOT NULL
// are turned away. Only the conditions on the table itself are looked at, not the shape's
// unitConditions.
bool Rollup::Decides(const KnownShape& shape) {
  return std::all_of(shape.conditions.begin(), shape.conditions.end(), [](const ShapeCondition& c) {
    return c.op == ShapeCondition::Op::kEqual || c.op == ShapeCondition::Op::kAtLeast ||
           c.op == ShapeCondition::Op::kAtMost || c.op == ShapeCondition::Op::kNotEqual;
  });
}

void Rollup::Add(const KnownShape& shape) {
  for (const ShapeCondition& c : shape.conditions) PlaceOf(groups_, c.column);
  // The join compares the company column although no condition need name it, so it has to be
  // scanned too.
  if (shape.unitJoin) PlaceOf(groups_, kCompany);
  PlaceOf(sums_, shape.sumColumn);
}

// The order of the list is what Load relies on: the group columns in the order of groups_, then
// the sums in the order of sums_.
std::string Rollup::Scan(const std::string& table) const {
  std::string list;
  for (const std::string& g : groups_) list += g + ", ";
  for (std::size_t s = 0; s < sums_.size(); ++s) list += (s ? ", " : "") + sums_[s];
  return "select " + list + " from " + table + " YEB";
}

// On false the members may be partly filled, so Sum must not be called after it.
bool Rollup::Load(QueryResult result, std::size_t maxRows) {
  // A blob compares otherwise than its bytes, and sums otherwise than their text.
  if (result.rows.size() > maxRows || result.blob) return false;
  const std::vector<Row>& rows = result.rows;
  rowCount_ = rows.size();
  const std::size_t groups = groups_.size(), sums = sums_.size();
  // Every rank starts as null, so the loop below can simply skip null values.
  ranks_.assign(rowCount_ * groups, kNull);
  for (std::size_t r = 0; r < rowCount_; ++r) {
    // Checked for all rows before LoadSums and the ranking index into them by column.
    if (rows[r].size() != groups + sums) return false;
  }
  if (!LoadSums(rows, groups)) return false;
  // Each column's values sorted once, byte for byte (std::string compares as unsigned bytes, as memcmp does);
  // a row keeps their places.
  // A column has few distinct values: they are found first, then sorted.
  values_.assign(groups, {});
  // The keys are views into the text of `result`, which lives until the return; values_ takes
  // copies, so nothing kept points into the rows.
  std::unordered_map<std::string_view, std::uint32_t> seen;
  std::vector<std::uint32_t> place;
  for (std::size_t g = 0; g < groups; ++g) {
    seen.clear();
    std::vector<std::string_view> distinct;
    for (std::uint32_t r = 0; r < rowCount_; ++r) {
      if (!rows[r][g]) continue;
      // The rank is at first the order of appearance: for "B", "A", "B" the rows get 0, 1, 0.
      const auto [it, added] = seen.try_emplace(*rows[r][g], static_cast<std::uint32_t>(distinct.size()));
      if (added) distinct.push_back(it->first);
      ranks_[r * groups + g] = it->second;
    }
    std::vector<std::uint32_t> sorted(distinct.size());
    for (std::uint32_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) { return distinct[a] < distinct[b]; });
    place.assign(distinct.size(), 0);
    // Turns orders of appearance into sorted places. With "B" as 0 and "A" as 1, sorted is {1, 0}
    // and place is {1, 0}, so the rows' 0, 1, 0 become 1, 0, 1.
    for (std::uint32_t i = 0; i < sorted.size(); ++i) {
      place[sorted[i]] = i;
      values_[g].emplace_back(distinct[sorted[i]]);
    }
    for (std::uint32_t r = 0; r < rowCount_; ++r) {
      std::uint32_t& rank = ranks_[r * groups + g];
      if (rank != kNull) rank = place[rank];
    }
  }
  return true;
}

// Two passes, because the scale of a column is known only after its last value: 1.5 and 2.25 give
// scale 2, and only then can they be stored as 150 and 225.
bool Rollup::LoadSums(const std::vector<Row>& rows, std::size_t groups) {
  const std::size_t sums = sums_.size();
  // Each sum column at the finest scale of its values, so that every value is a whole number of its units.
  std::vector<Decimal> values(rowCount_ * sums);
  scales_.assign(sums, 0);
  for (std::size_t r = 0; r < rowCount_; ++r) {
    for (std::size_t s = 0; s < sums; ++s) {
      const auto& text = rows[r][groups + s];
      if (!text) continue;
      const auto value = ParseDecimal(*text);
      if (!value) return false;
      values[r * sums + s] = *value;
      scales_[s] = std::max(scales_[s], value->scale);
    }
  }
  // The sum of every value's magnitude within range: then so is every running sum and every difference of two.
  totals_.assign(rowCount_ * sums, 0);
  std::vector<Units> magnitude(sums, 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto units = ScaledTo(values[i], scales_[i % sums]);
    if (!units) return false;
    // Magnitudes are added, not the signed values: 5 and -5 sum to 0 but count as 10 here, which
    // bounds the sum of whatever subset or order of rows is taken later.
    const auto total = AddUnits(magnitude[i % sums], *units < 0 ? -*units : *units);
    if (!total) return false;
    magnitude[i % sums] = *total;
    totals_[i] = *units;
  }
  return true;
}

// Answers the size of the column's values when none qualifies, so callers check before indexing.
// With values "A" and "C", the literal "B" gives 1 either way, "C" gives 1, or 2 with `after`, and
// "D" gives 2.
std::uint32_t Rollup::Bound(std::size_t column, std::string_view literal, bool after) const {
  const std::vector<std::string>& values = values_[column];
  const auto it = after ? std::upper_bound(values.begin(), values.end(), literal,
                                           [](std::string_view l, const std::string& v) { return l < v; })
                        : std::lower_bound(values.begin(), values.end(), literal,
                                           [](const std::string& v, std::string_view l) { return v < l; });
  return static_cast<std::uint32_t>(it - values.begin());
}

// Holds just what MakeIndex depends on. Operators, literals and the summed column are left out, so
// shapes that differ only in those share an index. Equal {2}, others {0} and range 3 give {2,
// mark, 0, mark, 3}; without the marks, columns in different parts could give the same key.
std::vector<std::size_t> Rollup::Roles::Key() const {
  // The columns in their parts; a part's end marked by one past every column number.
  const std::size_t mark = SIZE_MAX;
  std::vector<std::size_t> key;
  for (const Test& t : equal) key.push_back(t.column);
  key.push_back(mark);
  key.insert(key.end(), others.begin(), others.end());
  key.push_back(mark);
  if (range) key.push_back(*range);
  return key;
}

// Sorts a shape's columns into parts: at most one range, the columns with a single "=", and the
// rest. The literals are kept as positions in the statement's list, so the roles serve every
// statement of the shape.
Rollup::Roles Rollup::RolesOf(const KnownShape& shape) const {
  Roles roles;
  roles.sum = FoundIn(sums_, shape.sumColumn);
  // Each column the conditions name, with its conditions, in the order they name it.
  std::vector<std::pair<std::size_t, std::vector<const ShapeCondition*>>> columns;
  for (const ShapeCondition& c : shape.conditions) {
    const std::size_t g = FoundIn(groups_, c.column);
    auto it = std::find_if(columns.begin(), columns.end(), [g](const auto& entry) { return entry.first == g; });
    if (it == columns.end()) it = columns.insert(columns.end(), {g, {}});
    it->second.push_back(&c);
  }
  const auto isRange = [](const std::vector<const ShapeCondition*>& cs) {
    const auto is = [&](ShapeCondition::Op a, ShapeCondition::Op b) { return cs[0]->op == a && cs[1]->op == b; };
    using Op = ShapeCondition::Op;
    return cs.size() == 2 && (is(Op::kAtLeast, Op::kAtMost) || is(Op::kAtMost, Op::kAtLeast));
  };
  if (shape.unitJoin) roles.company = FoundIn(groups_, kCompany);
  // The range searched is the material's when it has one, else the first column's that does; never the
  // company's, whose count must be the same over a partition.
  const std::size_t material = FoundIn(groups_, "YEB.MATNR");
  for (const auto& [g, cs] : columns) {
    if (!isRange(cs) || g == roles.company) continue;
    // The material's range replaces one chosen earlier; the column that loses its place falls to
    // the others below, with both its bounds as separate tests.
    if (!roles.range || g == material) roles.range = g;
  }
  for (const auto& [g, cs] : columns) {
    if (roles.range == g) {
      // The two bounds may be written in either order.
      const bool lowFirst = cs[0]->op == ShapeCondition::Op::kAtLeast;
      roles.low = (lowFirst ? cs[0] : cs[1])->literal;
      roles.high = (lowFirst ? cs[1] : cs[0])->literal;
    } else if (cs.size() == 1 && cs[0]->op == ShapeCondition::Op::kEqual) {
      roles.equal.push_back({g, cs[0]->op, cs[0]->literal});
    } else {
      roles.others.push_back(g);
      for (const ShapeCondition* c : cs) roles.otherTests.push_back({g, c->op, c->literal});
    }
  }
  const bool companyRead =
      std::any_of(roles.equal.begin(), roles.equal.end(), [&](const Test& t) { return t.column == roles.company; }) ||
      std::find(roles.others.begin(), roles.others.end(), roles.company) != roles.others.end();
  // Being among the others makes the company part of the partition, so one row tells the count for
  // the whole partition, and rows with a null company are left out of the index.
  if (roles.company && !companyRead) roles.others.push_back(*roles.company);
  return roles;
}

std::vector<bool> Rollup::SortRows(const std::vector<std::size_t>& read, std::size_t partitionColumns,
                                   std::vector<std::uint32_t>* rowsOut) const {
  std::vector<std::uint32_t>& rows = *rowsOut;
  // Sorted by one number made of the ranks where they fit in 64 bits, as a report's few columns do; the
  // partition is then that number without the range's bits.
  std::size_t bits = 0, rangeBits = 0;
  std::vector<std::size_t> widths;
  for (std::size_t i = 0; i < read.size(); ++i) {
    // The fewest bits that hold every rank of the column: 5 values need 3 bits, and a column with
    // a single value needs none.
    std::size_t width = 0;
    while ((std::size_t{1} << width) < values_[read[i]].size()) ++width;
    widths.push_back(width);
    bits += width;
    if (i == partitionColumns) rangeBits = width;
  }
  std::vector<bool> starts(rows.size(), false);
  if (bits <= 64) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    keyed.reserve(rows.size());
    for (std::uint32_t r : rows) {
      std::uint64_t key = 0;
      // Earlier columns take the higher bits, so the numbers sort as the columns would one by one.
      // Ranks 2 and 1 with widths 2 and 3 give 2 << 3 | 1 = 17, and if the second is the range, 17
      // >> 3 = 2 is the partition.
      for (std::size_t i = 0; i < read.size(); ++i) key = widths[i] == 0 ? key : (key << widths[i]) | Rank(r, read[i]);
      keyed.emplace_back(key, r);
    }
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
      rows[i] = keyed[i].second;
      starts[i] = i == 0 || (rangeBits == 64 ? false : (keyed[i].first >> rangeBits) != (keyed[i - 1].first >> rangeBits));
    }
  } else {
    // Too many bits for one number: the ranks are compared column by column, for the same order.
    std::sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
      for (std::size_t g : read) {
        if (Rank(a, g) != Rank(b, g)) return Rank(a, g) < Rank(b, g);
      }
      return false;
    });
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto differs = [&](std::size_t g) { return Rank(rows[i], g) != Rank(rows[i - 1], g); };
      // The test for the first row comes first, so that `differs` never reads the row before it.
      starts[i] = i == 0 || std::any_of(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(partitionColumns),
                                        differs);
    }
  }
  return starts;
}

// The equal columns must lead the sort, because FirstPartition searches by them, and the range
// must come last, so that its ranks ascend within each partition.
Rollup::Index Rollup::MakeIndex(const Roles& roles) const {
  Index index;
  std::vector<std::size_t> read;  // in the order rows are sorted by
  for (const Test& t : roles.equal) read.push_back(t.column);
  read.insert(read.end(), roles.others.begin(), roles.others.end());
  const std::size_t partitionColumns = read.size();
  if (roles.range) read.push_back(*roles.range);
  // A row with a null where a condition or the join reads never meets it.
  for (std::uint32_t r = 0; r < rowCount_; ++r) {
    if (std::none_of(read.begin(), read.end(), [&](std::size_t g) { return Rank(r, g) == kNull; })) {
      index.rows.push_back(r);
    }
  }
  const std::vector<bool> starts = SortRows(read, partitionColumns, &index.rows);
  // Every sum column's running sums: the shapes that differ only in what they sum share the sort.
  const std::size_t sums = sums_.size();
  // One entry more than there are rows, the first being zero: totals 5, 7, 2 run as 0, 5, 12, 14,
  // and rows 1 and 2 sum to 14 - 5 = 9.
  index.running.assign((index.rows.size() + 1) * sums, 0);
  for (std::size_t i = 0; i < index.rows.size(); ++i) {
    for (std::size_t s = 0; s < sums; ++s) {
      index.running[(i + 1) * sums + s] = index.running[i * sums + s] + totals_[index.rows[i] * sums + s];
    }
    if (starts[i]) index.starts.push_back(static_cast<std::uint32_t>(i));
  }
  // The end mark lets partition p run from starts[p] to starts[p + 1] for the last one too. With
  // no rows it is the only entry, which makes zero partitions.
  index.starts.push_back(static_cast<std::uint32_t>(index.rows.size()));
  return index;
}

// The roles are kept by id alone, so an id must stand for the same shape at every call.
const Rollup::Known& Rollup::KnownOf(std::uint32_t id, const KnownShape& shape) {
  auto found = shapes_.find(id);
  if (found == shapes_.end()) {
    Roles roles = RolesOf(shape);
    std::vector<std::size_t> key = roles.Key();
    auto made = indexes_.find(key);
    // Known keeps a pointer to the index, which holds because a std::map does not move its entries
    // when others are added.
    if (made == indexes_.end()) made = indexes_.emplace(std::move(key), MakeIndex(roles)).first;
    found = shapes_.emplace(id, Known{std::move(roles), &made->second}).first;
  }
  return found->second;
}

// False here means a sum of zero, not a failure. `asked` must come in empty, since ranks and spans
// are appended to it.
bool Rollup::Ask(const Roles& roles, const std::vector<std::string_view>& literals, const Companies* companies,
                 Asked* asked) const {
  // The equal columns' ranks; a literal that no row holds meets no row.
  for (const Test& t : roles.equal) {
    const std::uint32_t rank = Bound(t.column, literals[t.literal], false);
    if (rank == values_[t.column].size() || values_[t.column][rank] != literals[t.literal]) return false;
    // Pushed in the order of roles.equal, which Order relies on to pair ranks with columns.
    asked->equal.push_back(rank);
  }
  // The other conditions as ranges of ranks, [from, below), less one rank for "<>".
  for (const Test& t : roles.otherTests) {
    const std::string_view literal = literals[t.literal];
    const std::uint32_t at = Bound(t.column, literal, false), after = Bound(t.column, literal, true);
    // Starts as the whole column and is narrowed by the operator. With values "01", "03", "05", a
    // test >= "02" gives [1, 3) and <= "04" gives [0, 2). kNull as `except` excludes nothing, as
    // indexed rows have no null in these columns.
    Span span{t.column, 0, static_cast<std::uint32_t>(values_[t.column].size()), kNull};
    switch (t.op) {
      case ShapeCondition::Op::kEqual: span = {t.column, at, after, kNull}; break;
      case ShapeCondition::Op::kAtLeast: span.from = at; break;
      case ShapeCondition::Op::kAtMost: span.below = after; break;
      case ShapeCondition::Op::kNotEqual: span.except = at < after ? at : kNull; break;  // all but its rank
      default: return false;  // no condition Decides() lets in
    }
    if (span.from >= span.below) return false;
    asked->spans.push_back(span);
  }
  // With the join, how many times each company's rows count.
  if (roles.company) {
    if (companies == nullptr) return false;
    // A company that `companies` does not name keeps zero, and Sum skips its partitions.
    asked->times.assign(values_[*roles.company].size(), 0);
    for (const auto& [company, count] : *companies) {
      const std::uint32_t rank = Bound(*roles.company, company, false);
      if (rank < asked->times.size() && values_[*roles.company][rank] == company) asked->times[rank] = count;
    }
  }
  if (roles.range) {
    asked->low = Bound(*roles.range, literals[roles.low], false);
    asked->below = Bound(*roles.range, literals[roles.high], true);
    // No value lies between the bounds, or the low one is above the high one.
    if (asked->low >= asked->below) return false;
  }
  return true;
}

// A binary search for the first partition whose equal columns are not below the asked ones.
// Without equal columns Order is 0 everywhere, so it gives 0 and Sum walks every partition.
std::size_t Rollup::FirstPartition(const Roles& roles, const Index& index, const Asked& asked) const {
  std::size_t first = 0, count = index.starts.size() - 1;
  while (count > 0) {
    const std::size_t half = count / 2;
    if (Order(roles, index, first + half, asked) < 0) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

int Rollup::Order(const Roles& roles, const Index& index, std::size_t partition, const Asked& asked) const {
  // The first row speaks for its partition, since all its rows share the ranks of the equal and
  // other columns.
  const std::uint32_t head = index.rows[index.starts[partition]];
  for (std::size_t e = 0; e < asked.equal.size(); ++e) {
    const std::uint32_t rank = Rank(head, roles.equal[e].column);
    if (rank != asked.equal[e]) return rank < asked.equal[e] ? -1 : 1;
  }
  return 0;
}

// Nullopt means the exact sum could not be held, while 0.0 is a true answer for no matching rows.
std::optional<double> Rollup::Sum(std::uint32_t id, const KnownShape& shape, const std::vector<std::string_view>& literals,
                   const Companies* companies) {
  const Known& known = KnownOf(id, shape);
  const Roles& roles = known.roles;
  const Index& index = *known.index;
  Asked asked;
  if (!Ask(roles, literals, companies, &asked)) return 0.0;
  const std::size_t partitions = index.starts.size() - 1;
  std::optional<Units> sum = 0;
  // Partitions with the same equal columns lie side by side, so the walk ends at the first that
  // differs.
  for (std::size_t p = FirstPartition(roles, index, asked); p < partitions && Order(roles, index, p, asked) == 0; ++p) {
    const std::uint32_t row = index.rows[index.starts[p]];
    // The spans cover partition columns only, so testing one row settles it for the whole
    // partition.
    if (!std::all_of(asked.spans.begin(), asked.spans.end(), [&](const Span& s) {
          const std::uint32_t rank = Rank(row, s.column);
          return rank >= s.from && rank < s.below && rank != s.except;
        })) {
      continue;
    }
    const std::size_t count = roles.company ? asked.times[Rank(row, *roles.company)] : 1;
    if (count == 0) continue;
    const auto begin = index.rows.begin() + index.starts[p], end = index.rows.begin() + index.starts[p + 1];
    auto from = begin, to = end;
    if (roles.range) {
      const std::size_t g = *roles.range;
      const auto below = [&](std::uint32_t r, std::uint32_t rank) { return Rank(r, g) < rank; };
      // Finds the rows with ranks in [low, below); the second search can start at `from` because
      // low is less than below.
      from = std::lower_bound(begin, end, asked.low, below);
      to = std::lower_bound(from, end, asked.below, below);
      if (from == to) continue;
    }
    // Within range by LoadSums: the difference of two running sums is the sum of the rows between them.
    const Units rows = index.running[static_cast<std::size_t>(to - index.rows.begin()) * sums_.size() + roles.sum] -
                       index.running[static_cast<std::size_t>(from - index.rows.begin()) * sums_.size() + roles.sum];
    // LoadSums bounds the plain sums only; counting rows several times can leave the range, so the
    // product and the addition are checked.
    const auto counted = MultiplyUnits(rows, static_cast<Units>(count));
    if (counted) sum = AddUnits(*sum, *counted);
    if (!counted || !sum) return std::nullopt;
  }
  // The sign and the scale are applied once, to the exact total, so rounding happens only in this
  // last conversion.
  return ToDouble(shape.negated ? -*sum : *sum, scales_[roles.sum]);
}
