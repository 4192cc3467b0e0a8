// The boundary index must agree with reading the rest of a text from each of its bytes, for any bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gbk_test_util.h"
#include "platform/ansistring.h"
#include "platform/gbkindex.h"

namespace {

// Character starts of s[from..], found the slow and obvious way.
std::vector<bool> StartsFrom(const std::string& s, std::size_t from) {
  std::vector<bool> r(s.size() + 1, false);
  for (std::size_t i = from; i < s.size();) {
    r[i] = true;
    i += (gbk::IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
  }
  return r;
}

TEST(GbkIndex, AgreesWithAFreshReadingFromEveryByte) {
  // Few byte values, so that runs of lead bytes, trail bytes that look like letters and lone leads all occur.
  const char alphabet[] = {'a', 'A', '(', '\x81', '\xB0', '\xFE', '\x80', '\xFF'};
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    std::string s;
    std::size_t n = rng() % 24;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % sizeof alphabet];
    GbkIndex index(s);
    for (std::size_t from = 0; from < s.size(); ++from) {
      std::vector<bool> starts = StartsFrom(s, from);
      for (std::size_t x = from; x < s.size(); ++x) {
        ASSERT_EQ(index.IsCharStart(from, x), starts[x]) << Hex(s) << " from " << from << " x " << x;
      }
      // Upper-casing the rest afresh differs from the whole text's upper-casing at most at one byte.
      std::string fresh = AnsiUpperCase(std::string_view(s).substr(from));
      std::string whole = AnsiUpperCase(s).substr(from);
      std::size_t d = index.DivergentByte(from);
      for (std::size_t x = 0; x < fresh.size(); ++x) {
        if (from + x != d) {
          ASSERT_EQ(fresh[x], whole[x]) << Hex(s) << " from " << from;
        }
      }
    }
  }
}

TEST(GbkIndex, FindsOnlyOccurrencesThatStartACharacterOfTheRest) {
  const std::string s = "\xB0" "a" "\xB0" "a";
  GbkIndex index(s);
  EXPECT_EQ(index.Find(s, 0, "a"), GbkIndex::npos);
  EXPECT_EQ(index.Find(s, 1, "a"), 1u);
  EXPECT_EQ(index.Find(s, 2, "a"), GbkIndex::npos);
  EXPECT_EQ(index.Find(s, 0, ""), GbkIndex::npos);
}

}  // namespace
