// The report macros of batch formulas: MACRO calls replaced by the expanded heading texts and configuration
// values they name, and the department macro "@BMBH@". The batch driver runs ExpandMacroCalls, then
// ExpandDeptMacro, on each formula before it hands the formula to SQL mode.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/ansistring.h"

class TAppClient;
struct TReportContext;

// The client and the context belong to the batch request, which always has both. A null one is outside that
// contract but harmless: a null context reads as unit kind 0 with empty texts, a null client as empty texts
// and no configuration (every key gives its default). Null text members of either read as empty. None of the
// three reports an error; like every engine operation they can only throw std::bad_alloc, which the boundary
// catches.

// Replaces every MACRO call of the formula (found in any letter case, inside string constants too) by its
// value from ExpandMacroText, each occurrence of the call's text wherever it stands; macro names outside a
// MACRO call stay (the statement builder fills "@YYYY@", "@MM@" and "@DD@" later).
// With report date "200403": "WLJE(@YYYY@,1)+MACRO('@NY@-@NM@')" becomes "WLJE(@YYYY@,1)+'2004-03'".
// Single quotes are masked with the placeholder "{8[9(8)9]8}" while calls are sought, so a formula that
// holds the placeholder text itself gets a single quote in its place. At most 1000 distinct call texts are
// replaced (each one everywhere it occurs); a call whose brackets do not match stops the expansion there and
// stays in the formula: "MACRO('@NY@'" is kept.
// False when values that bring macros and calls again would grow the formula past 64 KB, or four times its own
// length if more (no report formula does): the formula is then left half expanded and cannot be used.
// Each pass reads only what it changes, so the work stays linear in that bound however many passes it takes.
[[nodiscard]] bool ExpandMacroCalls(TAppClient* client, const TReportContext* context, AnsiString& formula);

// A whole MACRO call on entry, its value on return: the call's parameter list with every macro of the table
// replaced, then, if an "@" is left, trimmed and stripped of its first two "@".
// "MACRO('@YYYY@')" becomes "'2004年'"; "MACRO( @XYZ@ )" becomes "XYZ"; "MACRO('a@b@c@')" becomes "'abc@'".
void ExpandMacroText(TAppClient* client, const TReportContext* context, AnsiString& text);

// ExpandMacroText within `cap` bytes, the step ExpandMacroCalls takes for each call: false, with the text cut
// short, as soon as a value or the text would grow past them (the macros after it are then not asked).
[[nodiscard]] bool ExpandMacroTextWithin(TAppClient* client, const TReportContext* context, AnsiString& text,
                                         std::size_t cap);

// When "@BMBH@" occurs in any letter case, the formula is upper-cased whole (string constants included) and
// every "@BMBH@" becomes the department code as given; otherwise the formula is left as it is.
// With "0101": "X(@bmbh@,'abc')" becomes "X(0101,'ABC')"; "x('abc')" stays "x('abc')".
void ExpandDeptMacro(std::string_view deptCode, AnsiString& formula);
