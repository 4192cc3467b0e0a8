// The bounds a formula's statement must keep before it is sent, and SQLite's own limits set to match them.
#include "accountset/bounds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(StatementBounds, RefusesWhatIsLongerThanItsLimitAndNothingElse) {
  StatementBounds small;
  small.statementBytes = 200;
  small.constantBytes = 8;
  small.numberDigits = 6;
  small.likePatternBytes = 4;
  struct Case {
    std::string sql;
    std::optional<std::string> broken;
  };
  const Case cases[] = {
      {"select sum(SALK3) from MMYE200403 where MATNR>='1001' and GJAHR=2004", std::nullopt},
      // A digit run inside a name, a quoted name, a doubled quote: none of them a long number or constant.
      {"select \"MMYE12345678\".x, [a123456789] from MMYE12345678 where A='it''s'", std::nullopt},
      {"select 1 from T where A='123456789'", "a text constant of 9 bytes is longer than the limit of 8 bytes"},
      {"select 1 from T where A='12345678'", std::nullopt},
      {"select 1234567 from T", "a number of 7 characters is longer than the limit of 6 characters"},
      {"select 1.5e+10 from T", "a number of 7 characters is longer than the limit of 6 characters"},
      {"select 1 from T where A like '%a%bc'", "a LIKE pattern of 5 bytes is longer than the limit of 4 bytes"},
      {"select 1 from T where A LIKE ( '%a%' )", std::nullopt},
      {"select 1 from T where A NOT LIKE '%abc%' ", "a LIKE pattern of 5 bytes is longer than the limit of 4 bytes"},
      {"select 1 from T where '%ab%' like A", std::nullopt},  // the text side is a constant, held to its own limit
      {"select 1 from T where A='never closed", "a text constant of 11 bytes is longer than the limit of 8 bytes"},
      {std::string(201, ' '), "the statement of 201 bytes is longer than the limit of 200 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(BreaksBounds(c.sql, small), c.broken);
  }
}

// A statement of many short constants near the limit keeps the bounds; past the limit it does not.
TEST(StatementBounds, KeepsTheLibrarysStatementsAtTheDefaults) {
  std::string in = "select sum(YEB.SALK3) from MMYE200403 YEB where YEB.MATNR in (";
  while (in.size() < 60000) in += "'1001',";
  in += "'1001')";
  EXPECT_EQ(BreaksBounds(in, StatementBounds{}), std::nullopt);
  in += std::string(8000, ' ');
  EXPECT_EQ(BreaksBounds(in, StatementBounds{}),
            "the statement of " + std::to_string(in.size()) + " bytes is longer than the limit of 65536 bytes");
}

}  // namespace
