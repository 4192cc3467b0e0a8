// A generated report of the demo account set as a real one is mixed: all eight families, absolute and relative
// periods, single materials, classes, ranges and all materials, units, cost centres, author conditions and
// repeats. The same seed gives the same report, so tests and benchmarks see the same cells every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mixed {

struct Options {
  std::size_t cells = 10000;
  std::uint32_t seed = 1;
  int repeatPercent = 30;     // a cell repeats an earlier cell's formula
  int conditionPercent = 2;   // a cell carries an author condition (planned: with "OR" run directly)
  bool otherAccountSet = false;  // a few cells read account set 002 through ZTBH
  bool missingTable = false;     // a few cells read a period the account set has no table for
};

class Sequence {
 public:
  explicit Sequence(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t Next(std::uint32_t bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33) % bound;
  }

 private:
  std::uint64_t state_;
};

// The demo's material classes and how many materials each has ("1001001" is the first of class 1001).
struct Class {
  const char* code;
  int count;
};
inline constexpr Class kClasses[] = {{"1001", 60}, {"1002", 50}, {"2001", 50}, {"3001", 40}};
inline constexpr const char* kCostCentres[] = {"100010", "100020", "100030", "200010", "200020", "300010"};
inline constexpr const char* kUnits[] = {"0", "0", "0", "0101", "0102", "0201", "01"};

inline std::string Material(Sequence& r) {
  const Class& c = kClasses[r.Next(4)];
  char code[16];
  std::snprintf(code, sizeof code, "%s%03u", c.code, 1 + r.Next(static_cast<std::uint32_t>(c.count)));
  return code;
}

// A material selection: one material, a class, a range of one class, or all.
inline std::string Materials(Sequence& r) {
  const std::uint32_t k = r.Next(100);
  if (k < 60) return Material(r);
  if (k < 80) return kClasses[r.Next(4)].code;
  if (k < 90) {
    const std::string low = Material(r);
    std::string high = low;
    high[5] = static_cast<char>(high[5] + 1 > '9' ? '9' : high[5] + 1);
    return low + ":" + high;
  }
  return "1:3";
}

// Year and month: relative ones most often, as report templates are written, else absolute.
inline std::string Period(Sequence& r, bool missingTable) {
  if (missingTable && r.Next(50) == 0) return "2002,7";
  const std::uint32_t k = r.Next(10);
  if (k < 4) return "0," + std::string(r.Next(2) == 0 ? "0" : "-" + std::to_string(1 + r.Next(2)));
  return std::to_string(2003 + r.Next(2)) + "," + std::to_string(1 + r.Next(12));
}

inline std::string Formula(Sequence& r, const Options& o) {
  static constexpr const char* kFamilies[] = {"WLJE", "WLSL", "WLPZJE", "WLPZSL", "WLCBJE", "WLCBSL", "WLFLJE", "WLFLSL"};
  static constexpr const char* kMovements[] = {"JFFS", "DFFS", "JFLJ", "DFLJ"};
  const std::string family = kFamilies[r.Next(8)];
  const bool voucher = family.find("PZ") != std::string::npos, cost = family.find("CB") != std::string::npos;
  const std::string item = voucher || cost ? kMovements[r.Next(4)] : "DQYE";
  const std::string unit = kUnits[r.Next(7)];
  std::string f = family + "(" + Period(r, o.missingTable) + "," + unit + "," + Materials(r) + ",";
  if (cost) f += std::string(kCostCentres[r.Next(6)]) + (r.Next(5) == 0 ? ":300010" : "") + ",";
  f += item;
  if (r.Next(100) < static_cast<std::uint32_t>(o.conditionPercent)) {
    static constexpr const char* kConditions[] = {",BUKRS<>'2000'", ",MANDT='000' AND BUKRS>='1000'",
                                                  ",BUKRS='1000' OR BUKRS='2000'"};
    f += kConditions[r.Next(3)];
  } else if (o.otherAccountSet && r.Next(40) == 0) {
    f += ",ZTBH=002";
  }
  return f + ")";
}

// The report as CSV: a header row, then rows of ten formula cells, each quoted.
inline std::string Report(const Options& o) {
  Sequence r(o.seed);
  std::vector<std::string> made;
  made.reserve(o.cells);
  std::string csv = "row,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10\n";
  for (std::size_t i = 0; i < o.cells; ++i) {
    if (i % 10 == 0) csv += (i ? "\n" : "") + std::to_string(i / 10 + 1);
    const bool repeat = !made.empty() && r.Next(100) < static_cast<std::uint32_t>(o.repeatPercent);
    made.push_back(repeat ? made[r.Next(static_cast<std::uint32_t>(made.size()))] : Formula(r, o));
    csv += ",\"=" + made.back() + "\"";
  }
  return csv + "\n";
}

}  // namespace mixed
