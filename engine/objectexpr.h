// The check an object expression must pass before it may stand inside "(" ... ")" of an SQL statement: it
// must neither close that bracket early ("1=1) OR (2>1"), nor comment out or end the rest of the statement,
// nor leave a constant open, or it would escape the client and unit restrictions around it.
#pragma once

#include <string_view>

// True when the expression, read as SQL lexes it ('...' constants with '' inside, "..." quoted names), keeps
// its brackets balanced and never below 0, and holds none of ";", "--", "/*", "*/", "[", "]", "`" outside
// constants and names. Bytes are read singly: a GBK trail byte equal to "[", "]" or "`" counts as that byte.
// "WLBH='A;1' AND (GSDM='1000')" passes; "1=1) OR (2>1", "X=1 --", "WLBH='A" do not.
[[nodiscard]] bool CheckObjectExpr(std::string_view expression);
