// The formula-text utilities: stateless functions over GBK formula texts, used by the function objects and
// exported from the library for the host's report engine. Positions are 1-based byte positions, 0 is "not
// found", and sub-texts follow the substring rule (see platform/ansistring.h). All of them work in time linear
// in their input and without recursion, so a formula of a megabyte is as safe as one of a line.
//
// Exported interface: add new functions at the end only.
#pragma once

#include "platform/ansistring.h"
#include "platform/export.h"
#include "platform/stringlist.h"

// ---- Tokens and brackets ----

// Cuts the first token off a delimited list: from "a,b,c" with "," it answers "a" and leaves "b,c"; when the
// delimiter is missing or empty it answers the whole source and leaves it empty.
VORNIX_API AnsiString asGetToken(AnsiString& source, const AnsiString& delimiter);
// True when "(" and ")" occur equally often; their order is not examined (")(" balances).
VORNIX_API bool bCheckBrackets(const AnsiString& formula);
// Position of the ")" matching the "(" at `pos`, or 0 when there is none or `pos` holds no "(".
VORNIX_API int nRightBracket(const AnsiString& formula, int pos);
// The code number after `number` in `radix` (2-36, else 10), of the same width: "0099" gives "0100"; "?" for a
// text that is not a number of the radix (checked only when `validated` is false), "*" when none follows.
VORNIX_API AnsiString asNextNo(AnsiString number, int radix, bool validated);

// The scanners below take a 1-based start position; a start below 1 is read as 1.

// The first constant quoted with `quote` from `start`, quotes included (to the end when it is never closed);
// *position and *length say where. Empty when there is no opening quote; the outputs then mean nothing.
VORNIX_API AnsiString GetCharConst(const AnsiString& formula, int start, int* position, int* length, char quote);
// The first identifier from `start` outside single-quoted constants: "12+ABC_1*2" gives "ABC_1" at 4, length 5.
// Empty with *length 0 when there is none.
VORNIX_API AnsiString GetTokenID(const AnsiString& formula, int start, int* position, int* length);
// The next function-call name with "(" appended: "A + SUM (B)" gives "SUM(" at 5, length 5 (through the "(").
VORNIX_API AnsiString GetFuncID(const AnsiString& formula, int start, int* position, int* length);
// Position of `identifier` as a whole identifier outside single-quoted constants, or 0 (case-sensitive).
VORNIX_API int SeekTokenID(const AnsiString& formula, const AnsiString& identifier);
// Position of the call name `name` (written with its "(", as "WLJE("), or 0; blanks may stand before the "(".
VORNIX_API int SeekFuncID(const AnsiString& formula, const AnsiString& name);
// Upper-cases everything outside string constants: "wlje('abc',x)" becomes "WLJE('abc',X)".
VORNIX_API AnsiString& UpperCaseFormula(AnsiString& formula);

// ---- Parameter lists and call splitting ----

// Fills `list` with the parameters of a call, trimmed, an empty one as "0":
// "WLJE(1, F(2,3), 'a,b', , X)" gives "1", "F(2,3)", "'a,b'", "0", "X". "F()" gives none.
VORNIX_API void SplitParams(const AnsiString& call, TStringList* list);
// The text between the first "(" and its matching ")": "F(a,(b))+c" gives "a,(b)"; empty without a match.
VORNIX_API AnsiString GetFuncParamList(const AnsiString& call);
// From `start` through the ")" that closes the first "(" at or after it: "X+F(a,(b))+c" from 3 is "F(a,(b))".
VORNIX_API AnsiString ApartFunc(const AnsiString& formula, int start);
// The last `count` bytes (the whole text when it is shorter; empty for a count of 0 or less).
VORNIX_API AnsiString asRight(const AnsiString& text, int count);
// The text from `start` to the end (empty when shorter than `start`; the whole text for a start below 1).
VORNIX_API AnsiString asRightThis(const AnsiString& text, int start);
// The value of the clause `name op value` ("ZTBH = 001" gives "001"); with a non-empty `newClause` the whole
// clause is replaced by " newClause ". Empty when the name is absent or not followed by the operator.
VORNIX_API AnsiString asRightValue(AnsiString& expression, const AnsiString& name, const AnsiString& op,
                                   const AnsiString& newClause);
// Every occurrence of `search` replaced, left to right; empty when the source or search text is empty.
VORNIX_API AnsiString asReplaceID(const AnsiString& source, const AnsiString& search, const AnsiString& replacement,
                                  bool caseSensitive);
// The n-th field (from 1) of a text cut at `separator`, found byte by byte: "a$b$c" field 2 is "b".
VORNIX_API AnsiString AnalyzeString(const AnsiString& source, const AnsiString& separator, int n);
// Position of the first occurrence of `search` that no byte of `wordBytes` touches on either side, or 0.
VORNIX_API int PosWith(const AnsiString& source, const AnsiString& search, const AnsiString& wordBytes);

// ---- Cell references ----

// Column letters: 1 is "A", 27 "AA", 702 "ZZ" (at most two letters).
VORNIX_API AnsiString ColumnID(long column);
// Cell reference: (3, 2) gives "B3".
VORNIX_API AnsiString CellID(long row, long column);
// Reads "b12" (blanks around and case ignored) as row 12, column 2. False when it is not a cell: without letters,
// or with nothing behind them, neither output is written; when what follows is not a row other than 0, *row
// receives 0 and the column is left untouched.
VORNIX_API bool CellRowCol(const AnsiString& cell, int* row, int* column);
VORNIX_API bool CellRowCol(const AnsiString& cell, long* row, long* column);
// Splits "A1:C5" into its two cells and their numbers; true when both are cells and in order. In the `int`
// form a null `lastColumn` leaves all four numbers unwritten; in the `long` form null pointers are skipped.
VORNIX_API bool CellRange(const AnsiString& range, AnsiString& firstCell, AnsiString& lastCell, int* firstRow,
                          int* firstColumn, int* lastRow, int* lastColumn);
VORNIX_API bool CellRange(const AnsiString& range, AnsiString& firstCell, AnsiString& lastCell, long* firstRow,
                          long* firstColumn, long* lastRow, long* lastColumn);
// Decimal text padded in front with "0" to `width`: (12, 4) gives "0012", (-5, 4) gives "00-5".
VORNIX_API AnsiString AnsiCode(int number, int width);

// ---- Hierarchical code grades ----
// A code structure has one byte per grade giving the bytes that grade adds ("3343"). The decimal reading takes
// "0"-"9" as 0-9 and any other byte as 0; the extended reading also takes "A" as 10.

// First byte position of the grade's segment within a code (decimal reading): "3343" grade 3 gives 7.
VORNIX_API int PosOfGrade(const AnsiString& structure, int grade);
// Bytes that the grade adds (decimal reading); a grade of 0 or less reads grade 1, one past the end gives 0.
VORNIX_API int LengthOfGrade(const AnsiString& structure, int grade);
// Length of a complete code of the grade, extended reading: "2A2" grade 2 gives 12.
VORNIX_API int LengthToGrade(const AnsiString& structure, int grade);
// Length of a complete code of the grade, decimal reading: "2A2" grade 2 gives 2.
VORNIX_API int LenToGrade(const AnsiString& structure, int grade);
// The grade a code of this length belongs to (extended reading); an incomplete code counts in the grade it
// has begun, a longer one in the last grade; an empty structure gives 0.
VORNIX_API int InWhichGrade(const AnsiString& structure, const AnsiString& code);

// ---- Dates, periods and numbers ----

// Absolute period "YYYYMM" from a year and month that may be relative (0 or less) to `base` ("200503"):
// (0, -3) gives "200412". An unreadable base year is 9999, an unreadable base month 12.
VORNIX_API AnsiString RelToAbsYM(int year, int month, const AnsiString& base, int periodsPerYear);
// Sign of x - y after rounding both half away from zero to `decimals` places: -1, 0 or 1.
VORNIX_API int FltCmp(long double x, long double y, int decimals);
// x rounded to `decimals` places, halves away from zero: ROUND(2.675, 2) is 2.68.
VORNIX_API double ROUND(double x, int decimals);
// 10 raised to decimals + 1 (10 for a negative count).
VORNIX_API long double GetGene(int decimals);
// +5 or -5 divided by `factor`, rounded to double precision: (1000, true) gives 0.005.
VORNIX_API long double ConversionGene(double factor, bool positive);
// Today as "2005-3-2" (kind 1), "2005/3/2" (kind 2) or "200532" (any other kind).
VORNIX_API AnsiString GetCurrDate(long kind);
// Now as "9:5:7" (kind 1), "9-5-7" (kind 2) or "957" (any other kind).
VORNIX_API AnsiString GetCurrTime(long kind);
