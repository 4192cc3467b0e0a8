// Code-structure arithmetic: segment positions and lengths, code lengths per grade, the grade of a code.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "pubfunc/pubfunc.h"

namespace {

// One row shared by the four table tests that take a grade number. The expected value is a 1-based
// position for PosOfGrade and a length in bytes for the other three.
struct GradeCase {
  const char* structure;
  int grade;
  int expected;
};

// A segment starts at 1 plus the lengths before it, so grade 4 of "3343" starts at 1+3+3+4 = 11.
// Any grade past the end stays at 14, one past the 13 bytes of a full code, and a byte that is no
// decimal digit adds 0, as "x" does in "x9".
TEST(PosOfGrade, SumsTheDecimalLengthsOfTheGradesBefore) {
  const GradeCase cases[] = {
      {"3343", 1, 1},  {"3343", 2, 4}, {"3343", 3, 7},  {"3343", 4, 11},      {"3343", 5, 14},
      {"3343", 6, 14}, {"3343", 0, 1}, {"3343", -5, 1}, {"3343", INT_MIN, 1}, {"3343", INT_MAX, 14},
      {"2A2", 3, 3},   {"2A2", 4, 5},  {"x9", 2, 1},    {"", 3, 1},           {"99", 3, 19},
  };
  for (const GradeCase& c : cases) {
    SCOPED_TRACE(std::string(c.structure) + " grade " + std::to_string(c.grade));
    EXPECT_EQ(PosOfGrade(c.structure, c.grade), c.expected);
  }
}

// A grade past the end has no byte to read and gives 0, the same answer as a byte that is no
// digit. A result of 0 therefore does not tell a missing grade from an unreadable one.
TEST(LengthOfGrade, ReadsTheGradesByteWithTheSubstringRule) {
  const GradeCase cases[] = {
      {"3343", 1, 3},
      {"3343", 2, 3},
      {"3343", 3, 4},
      {"3343", 4, 3},
      {"3343", 5, 0},
      // Grade 0 or less reads the first byte.
      {"3343", 0, 3},
      {"5343", -1, 5},
      {"5343", INT_MIN, 5},
      {"3343", INT_MAX, 0},
      {"2A2", 2, 0},
      {"2a2", 2, 0},
      {"2-2", 2, 0},
      {"", 1, 0},
      {"", 0, 0},
  };
  for (const GradeCase& c : cases) {
    SCOPED_TRACE(std::string(c.structure) + " grade " + std::to_string(c.grade));
    EXPECT_EQ(LengthOfGrade(c.structure, c.grade), c.expected);
  }
}

// The sum stops at the end of the structure, so a grade of INT_MAX gives the full 13 for "3343".
// In "2A2" grade 3 is 2+10+2 = 14, while the lower-case "a" adds nothing and leaves 4.
TEST(LengthToGrade, SumsTheExtendedLengthsThroughTheGrade) {
  const GradeCase cases[] = {
      {"3343", 1, 3},
      {"3343", 2, 6},
      {"3343", 3, 10},
      {"3343", 4, 13},
      {"3343", 5, 13},
      {"3343", 99, 13},
      {"3343", INT_MAX, 13},
      {"3343", 0, 0},
      {"3343", -1, 0},
      {"3343", INT_MIN, 0},
      // Only an upper-case "A" counts 10.
      {"2A2", 2, 12},
      {"2A2", 3, 14},
      {"2a2", 3, 4},
      {"AAA", 3, 30},
      {"", 2, 0},
  };
  for (const GradeCase& c : cases) {
    SCOPED_TRACE(std::string(c.structure) + " grade " + std::to_string(c.grade));
    EXPECT_EQ(LengthToGrade(c.structure, c.grade), c.expected);
  }
}

// This is the sum behind PosOfGrade: the start of a grade is 1 plus this length for the grade
// before. For "2A2" the length through grade 3 is 2+0+2 = 4, and PosOfGrade puts grade 4 at 5.
TEST(LenToGrade, SumsTheDecimalLengthsThroughTheGrade) {
  const GradeCase cases[] = {
      {"3343", 1, 3},
      {"3343", 2, 6},
      {"3343", 3, 10},
      {"3343", 4, 13},
      {"3343", 5, 13},
      {"3343", 99, 13},
      {"3343", INT_MAX, 13},
      {"3343", 0, 0},
      {"3343", -1, 0},
      {"3343", INT_MIN, 0},
      // "A" reads 0 here, unlike LengthToGrade.
      {"2A2", 2, 2},
      {"2A2", 3, 4},
      {"AAA", 3, 0},
      {"", 2, 0},
  };
  for (const GradeCase& c : cases) {
    SCOPED_TRACE(std::string(c.structure) + " grade " + std::to_string(c.grade));
    EXPECT_EQ(LenToGrade(c.structure, c.grade), c.expected);
  }
}

// The answer is the first grade whose running length reaches the code's length. For "3343" the
// sums are 3, 6, 10 and 13, so 6 bytes just fill grade 2 and a seventh begins grade 3. A code
// longer than the whole structure stays in the last grade, and an empty structure gives 0.
TEST(InWhichGrade, CountsAnIncompleteCodeInTheGradeItHasBegun) {
  struct Case {
    const char* structure;
    std::string code;
    int expected;
  };
  const Case cases[] = {
      {"2222", "", 1},
      {"2222", "1001", 2},
      {"2222", "10010", 3},
      {"2222", std::string(20, '1'), 4},
      {"3343", "1", 1},
      {"3343", "123", 1},
      {"3343", "1234", 2},
      {"3343", "123456", 2},
      {"3343", "1234567", 3},
      {"3343", "1234567890", 3},
      {"3343", "12345678901", 4},
      {"3343", "1234567890123", 4},
      {"2A2", std::string(12, '1'), 2},
      {"2A2", std::string(13, '1'), 3},
      {"2a2", std::string(3, '1'), 3},
      // A Chinese character counts its two bytes.
      {"2222", "\xD6\xD0\xB9\xFA", 2},
      // A grade that adds nothing still ends the run when the sum is enough.
      {"0", "", 1},
      {"00", "1", 2},
      {"", "", 0},
      {"", "123", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.structure) + " / " + std::to_string(c.code.size()) + " bytes");
    EXPECT_EQ(InWhichGrade(c.structure, c.code), c.expected);
  }
}

}  // namespace
