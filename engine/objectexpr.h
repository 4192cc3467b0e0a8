// The check an object or item expression must pass before it may stand inside "(" ... ")" of an SQL statement:
// it must neither close that bracket early ("1=1) OR (2>1"), nor comment out or end the rest of the statement,
// nor leave a constant open, nor use any token of a database's own dialect (parameters such as ":a" or "$1",
// dollar-quoted constants, escapes), or it would escape the client and unit restrictions around it.
#pragma once

#include <string_view>

// True when the expression, read as SQL lexes it ('...' constants with '' inside, "..." quoted names with ""
// inside), uses outside constants and names only ASCII letters and digits, "_", blank, tab, CR, LF,
// "( ) , . + - * / = < > ! %", the quotes that open a constant or a name, and bytes from 0x80 up; keeps its
// brackets balanced and never below 0; holds no "--", "/*" or "*/" outside constants and names, no single quote
// inside a name, and no backslash anywhere. Bytes are read singly, as SQLite lexes them: a GBK character whose
// trail byte is refused ("\x81\x5B", trail "[") is refused outside a constant.
// "WLBH='A;1' AND (GSDM='1000')" passes; "1=1) OR (2>1", "X=1 --", "WLBH='A", "WLBH=:1", "WLBH=$$x$$" do not.
[[nodiscard]] bool CheckObjectExpr(std::string_view expression);
