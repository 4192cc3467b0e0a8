// A table's rows summed by the program as they stream by: one entry a distinct key (the values the shapes'
// conditions read), each sum exact (decimal.h). Its memory is that of the distinct keys, not of the rows.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "accountset/database.h"
#include "report/plan/decimal.h"

class Aggregate {
 public:
  // What stopped an aggregate: more keys than it may hold, or a value it cannot sum exactly.
  enum class Refusal { kNone, kKeys, kNotDecimal };

  // Rows of `groups` key columns, then `sums` columns to sum; at most `maxKeys` distinct keys.
  Aggregate(std::size_t groups, std::size_t sums, std::size_t maxKeys)
      : groups_(groups), sums_(sums), maxKeys_(maxKeys), scales_(sums, 0) {}

  // Adds a row; false (refusal() says why) once the aggregate cannot take it.
  bool Add(const Row& row);
  [[nodiscard]] Refusal refusal() const { return refusal_; }
  [[nodiscard]] std::size_t keys() const { return keyOf_.size(); }
  [[nodiscard]] std::size_t rows() const { return rows_; }

  // Adds the keys and sums of `other` (of the same columns): the slices of one table, summed apart, make the
  // table's aggregate. False (refusal() says why) when they pass what it may hold.
  bool Merge(const Aggregate& other);

  // One row a key, as the database's "group by" would give it: the key's values, then each sum's exact text
  // (null where every value was null).
  [[nodiscard]] QueryResult Result() const;

 private:
  // Every sum of column `s` in units of 10^-scale instead of its scale now; false when one does not fit.
  bool Rescale(std::size_t s, int scale);
  static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
  // The first of the sums of `key`'s entry, made when it is new; kNoEntry (refusal_ set) past maxKeys_.
  std::size_t EntryOf(const std::string& key);
  // Adds `units` (nullopt: they did not fit the column's scale) to the sum at `at`; false (refusal_ set) when
  // the sum passes 38 digits.
  bool AddAt(std::size_t at, const std::optional<Units>& units);

  std::size_t groups_, sums_, maxKeys_;
  std::size_t rows_ = 0;
  Refusal refusal_ = Refusal::kNone;
  std::vector<int> scales_;  // each sum column's, the finest of its values so far
  // A key: each value as a null mark or a length and its bytes, so that no two keys' texts meet.
  std::unordered_map<std::string, std::size_t> keyOf_;
  std::vector<const std::string*> keyTexts_;  // by entry, into keyOf_ (whose nodes stay where they are)
  std::vector<Units> totals_;                // sums_ an entry
  std::vector<bool> any_;                     // sums_ an entry: a value was not null
  std::string key_;                           // reused for each row
};
