// TStringList: the platform's list of texts, with what the library uses of it. Header-only, so that a list
// made by a caller and one filled inside the library are the same code on both sides of the boundary.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ansistring.h"

class TStringList {
 public:
  void Clear() { items_.clear(); }
  // Appends and answers the new entry's index.
  int Add(AnsiString s) {
    items_.push_back(std::move(s));
    return Count() - 1;
  }
  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  // Entries are 0-based, as on the platform; an index out of range reads as the empty text.
  [[nodiscard]] const AnsiString& operator[](int i) const {
    static const AnsiString empty;
    return (i >= 0 && i < Count()) ? items_[static_cast<std::size_t>(i)] : empty;
  }
  // Out-of-range indexes are ignored by the writers.
  void Set(int i, AnsiString s) {
    if (i >= 0 && i < Count()) items_[static_cast<std::size_t>(i)] = std::move(s);
  }
  void Insert(int i, AnsiString s) {
    if (i < 0) i = 0;
    if (i > Count()) i = Count();
    items_.insert(items_.begin() + i, std::move(s));
  }
  void Delete(int i) {
    if (i >= 0 && i < Count()) items_.erase(items_.begin() + i);
  }
  // Case-insensitive lookup (ANSI upper-casing on both sides): index of the first equal entry, or -1.
  [[nodiscard]] int IndexOf(std::string_view s) const {
    const AnsiString key = AnsiUpperCase(s);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].size() == key.size() && AnsiUpperCase(items_[i]) == key) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  std::vector<AnsiString> items_;
};
