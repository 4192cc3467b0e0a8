// Summing rows by key in one pass: a hash of each row's key values finds its entry, its sums are added
// exactly; a finer decimal than a column's so far rescales that column's sums once.
#include "report/plan/aggregate.h"

#include <cstring>

namespace {

// Writes one value so that Result can split the key again: a null is a single 0 byte, a text a 1
// byte, its four-byte length and its bytes. A null and an empty text thus differ, and "ab", "c"
// makes another key than "a", "bc".
void AppendValue(std::string& key, const std::optional<std::string>& value) {
  if (!value) {
    key += '\0';
    return;
  }
  const auto length = static_cast<std::uint32_t>(value->size());
  key += '\1';
  key.append(reinterpret_cast<const char*>(&length), sizeof length);
  key += *value;
}

}  // namespace

// The first refusal is final: each later Add or Merge returns false at once. A row refused midway
// keeps the sums it had already added.
bool Aggregate::Add(const Row& row) {
  if (refusal_ != Refusal::kNone || row.size() != groups_ + sums_) {
    if (refusal_ == Refusal::kNone) refusal_ = Refusal::kNotDecimal;
    return false;
  }
  key_.clear();
  for (std::size_t g = 0; g < groups_; ++g) AppendValue(key_, row[g]);
  // The entry is made before the sums are read, so a key whose sums are all null still gets its
  // row.
  const std::size_t at = EntryOf(key_);
  if (at == kNoEntry) return false;
  for (std::size_t s = 0; s < sums_; ++s) {
    const auto& text = row[groups_ + s];
    if (!text) continue;
    const auto value = ParseDecimal(*text);
    // With the column at scale 1, "0.125" first rescales its sums to scale 3; a coarser "2.5" that
    // follows is itself scaled up, to 2500.
    if (!value || (value->scale > scales_[s] && !Rescale(s, value->scale))) {
      refusal_ = Refusal::kNotDecimal;
      return false;
    }
    if (!AddAt(at + s, ScaledTo(*value, scales_[s]))) return false;
  }
  ++rows_;
  return true;
}

bool Aggregate::Merge(const Aggregate& other) {
  if (refusal_ == Refusal::kNone) refusal_ = other.refusal_;
  if (refusal_ != Refusal::kNone) return false;
  // Scales are raised before anything is added, since ScaledTo refuses to go to a coarser one.
  for (std::size_t s = 0; s < sums_; ++s) {
    if (other.scales_[s] > scales_[s] && !Rescale(s, other.scales_[s])) {
      refusal_ = Refusal::kNotDecimal;
      return false;
    }
  }
  for (std::size_t e = 0; e < other.keyTexts_.size(); ++e) {
    const std::size_t at = EntryOf(*other.keyTexts_[e]);
    if (at == kNoEntry) return false;
    const std::size_t from = e * sums_;
    for (std::size_t s = 0; s < sums_; ++s) {
      // Skipping these keeps a sum null, not 0, when both sides had only nulls.
      if (!other.any_[from + s]) continue;
      if (!AddAt(at + s, ScaledTo({other.totals_[from + s], other.scales_[s]}, scales_[s]))) return false;
    }
  }
  rows_ += other.rows_;
  return true;
}

std::size_t Aggregate::EntryOf(const std::string& key) {
  auto found = keyOf_.find(key);
  if (found == keyOf_.end()) {
    if (keyOf_.size() >= maxKeys_) {
      refusal_ = Refusal::kKeys;
      return kNoEntry;
    }
    // The new entry's number is the count of keys before it, so keyTexts_, totals_ and any_ must
    // grow together here.
    found = keyOf_.emplace(key, keyTexts_.size()).first;
    keyTexts_.push_back(&found->first);
    totals_.resize(totals_.size() + sums_, 0);
    any_.resize(any_.size() + sums_, false);
  }
  // With two sums an entry, the third key (entry 2) starts at 4.
  return found->second * sums_;
}

bool Aggregate::AddAt(std::size_t at, const std::optional<Units>& units) {
  const auto sum = units ? AddUnits(totals_[at], *units) : std::nullopt;
  if (!sum) {
    refusal_ = Refusal::kNotDecimal;
    return false;
  }
  totals_[at] = *sum;
  any_[at] = true;
  return true;
}

// A failure midway leaves the column's sums at mixed scales, so both callers set refusal_ on
// false.
bool Aggregate::Rescale(std::size_t s, int scale) {
  for (std::size_t e = 0; e < keyTexts_.size(); ++e) {
    const auto units = ScaledTo({totals_[e * sums_ + s], scales_[s]}, scale);
    if (!units) return false;
    totals_[e * sums_ + s] = *units;
  }
  scales_[s] = scale;
  return true;
}

QueryResult Aggregate::Result() const {
  QueryResult result;
  result.rows.reserve(keyTexts_.size());
  for (std::size_t e = 0; e < keyTexts_.size(); ++e) {
    Row row;
    row.reserve(groups_ + sums_);
    const std::string& key = *keyTexts_[e];
    std::size_t i = 0;
    for (std::size_t g = 0; g < groups_; ++g) {
      if (key[i++] == '\0') {
        row.emplace_back(std::nullopt);
        continue;
      }
      std::uint32_t length;
      // Copied bytewise because the length may sit at an unaligned offset.
      std::memcpy(&length, key.data() + i, sizeof length);
      i += sizeof length;
      row.emplace_back(key.substr(i, length));
      i += length;
    }
    for (std::size_t s = 0; s < sums_; ++s) {
      if (any_[e * sums_ + s]) {
        row.emplace_back(DecimalText(totals_[e * sums_ + s], scales_[s]));
      } else {
        row.emplace_back(std::nullopt);
      }
    }
    result.rows.push_back(std::move(row));
  }
  return result;
}
