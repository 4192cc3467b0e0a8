// The report macros of batch formulas: the macro table (name and how its value is computed, in expansion
// order), the expansion of one MACRO call, the pass loop over a formula's calls, and "@BMBH@".
#include "engine/macros.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "host/appclient.h"
#include "host/hosttext.h"
#include "host/reportcontext.h"
#include "platform/texts.h"
#include "pubfunc/pubfunc.h"

namespace {

// Unit kinds of the report context that choose where the unit caption and code come from.
constexpr std::int32_t kKindUnit = 10;
constexpr std::int32_t kKindCategory = 11;
constexpr std::int32_t kKindNamed = 12;

// Stands in for each single quote while calls are sought, so that calls inside string constants are seen by
// the call scanner (which skips quoted text). It holds no quote and its brackets balance, so a call's bracket
// match is not disturbed by it.
constexpr std::string_view kQuotePlaceholder = "{8[9(8)9]8}";

// A formula with more calls than this keeps the rest; it also bounds a call whose value brings a new call.
constexpr int kMaxPasses = 1000;

// Values may hold macros and calls again, so the text being expanded could grow without end across the passes.
// It may grow to this size, or to this many times the formula's own (quotes masked), whichever is more: no
// report formula comes near, and the passes' work stays bounded by the formula's length.
constexpr std::size_t kExpansionFloor = 64 * 1024;
constexpr std::size_t kExpansionGrowth = 4;

// What the macro values are made of, read as the host lays its objects out; null reads as empty.
class MacroSources {
 public:
  MacroSources(TAppClient* client, const TReportContext* context) : client_(client), context_(context) {}

  [[nodiscard]] std::int32_t UnitKind() const { return context_ == nullptr ? 0 : context_->nUnitKind; }
  [[nodiscard]] std::string_view Report(char* TReportContext::*member) const {
    return context_ == nullptr ? std::string_view() : HostTextView(context_->*member);
  }
  [[nodiscard]] std::string_view Client(char* TAppClient::*member) const {
    return client_ == nullptr ? std::string_view() : HostTextView(client_->*member);
  }
  // The answer is the client's until its next call, so it is copied at once.
  [[nodiscard]] AnsiString Config(const char* key, const char* defaultValue) const {
    if (client_ == nullptr) return defaultValue;
    return AnsiString(HostTextView(client_->GetLsCfg(key, defaultValue)));
  }

  // Fixed byte ranges, unchecked: a short date gives short or empty parts.
  [[nodiscard]] std::string_view ReportDate() const { return Report(&TReportContext::pszReportDate); }
  [[nodiscard]] std::string_view ReportYear() const { return SubView(ReportDate(), 1, 4); }
  [[nodiscard]] std::string_view ReportMonth() const { return SubView(ReportDate(), 5, 2); }
  [[nodiscard]] std::string_view LoginDate() const { return Client(&TAppClient::pszLoginDate); }
  [[nodiscard]] std::string_view LoginYear() const { return SubView(LoginDate(), 1, 4); }
  [[nodiscard]] std::string_view LoginMonth() const { return SubView(LoginDate(), 5, 2); }
  [[nodiscard]] std::string_view LoginDay() const { return SubView(LoginDate(), 7, 2); }

 private:
  TAppClient* client_;
  const TReportContext* context_;
};

AnsiString Join(std::string_view a, std::string_view b) {
  AnsiString r;
  r.reserve(a.size() + b.size());
  return r.append(a).append(b);
}

AnsiString UnitCaption(const MacroSources& s) {
  std::string_view name;
  switch (s.UnitKind()) {
    case kKindUnit: name = s.Report(&TReportContext::pszUnitName); break;
    case kKindCategory: name = s.Report(&TReportContext::pszCategoryName); break;
    case kKindNamed: name = s.Report(&TReportContext::pszKind12Name); break;
    default: name = s.Client(&TAppClient::pszOwnUnitName); break;
  }
  return Join(txt::kUnitCaption, name);
}

AnsiString UnitCode(const MacroSources& s) {
  return AnsiString(s.UnitKind() == kKindUnit ? s.Report(&TReportContext::pszDefUnitCode)
                                              : s.Client(&TAppClient::pszOwnUnitCode));
}

AnsiString AmountUnit(const MacroSources& s) {
  const std::string_view code = s.Report(&TReportContext::pszAmountUnitCode);
  if (!code.empty()) return Join(txt::kAmountCaption, s.Report(&TReportContext::pszAmountUnitName));
  // The consolidation module keeps its own amount unit.
  const char* key = s.Client(&TAppClient::pszModule) == "HZ" ? "HZ_JEDW" : "BB_JEDW";
  return Join(txt::kAmountCaption, s.Config(key, txt::kDefaultAmountUnit));
}

AnsiString YearCaption(const MacroSources& s) { return Join(s.ReportYear(), txt::kYearSuffix); }
AnsiString MonthCaption(const MacroSources& s) { return Join(s.ReportMonth(), txt::kMonthSuffix); }
AnsiString DayCaption(const MacroSources& s) { return Join(s.LoginDay(), txt::kDaySuffix); }

// The full date is the login date's, while year and month alone are the report's.
AnsiString DateCaption(const MacroSources& s) {
  AnsiString r(s.LoginYear());
  r.append(txt::kYearSuffix).append(s.LoginMonth()).append(txt::kMonthSuffix);
  return r.append(s.LoginDay()).append(txt::kDaySuffix);
}

// Only a category report names its category; two blanks indent it under the unit caption.
AnsiString CategoryPart(const MacroSources& s, char* TReportContext::*member) {
  if (s.UnitKind() != kKindCategory) return {};
  return Join("  ", s.Report(member));
}

// The configured "kind,code" pairs carry the code in their second field.
AnsiString SecondField(const MacroSources& s, const char* key, const char* defaultValue) {
  return AnalyzeString(s.Config(key, defaultValue), ",", 2);
}

struct Macro {
  std::string_view name;
  AnsiString (*value)(const MacroSources&);
};

// Expansion order matters: a later macro is still found in an earlier one's value, never the other way round.
const std::array<Macro, 21> kMacros = {{
    {"@DWMC@", UnitCaption},
    {"@DWBH@", UnitCode},
    {"@YYYY@", YearCaption},
    {"@MM@", MonthCaption},
    {"@DD@", DayCaption},
    {"@JEDW@", AmountUnit},
    {"@YEAR@", YearCaption},
    {"@MONTH@", MonthCaption},
    {"@DAY@", DayCaption},
    {"@DATE@", DateCaption},
    {"@LBMC@", [](const MacroSources& s) { return CategoryPart(s, &TReportContext::pszCategoryName); }},
    {"@LBBH@", [](const MacroSources& s) { return CategoryPart(s, &TReportContext::pszCategoryCode); }},
    {"@NY@", [](const MacroSources& s) { return AnsiString(s.ReportYear()); }},
    {"@NM@", [](const MacroSources& s) { return AnsiString(s.ReportMonth()); }},
    {"@ND@", [](const MacroSources& s) { return AnsiString(s.LoginDay()); }},
    {"@NR@", [](const MacroSources& s) { return AnsiString(s.LoginDate()); }},
    {"@JYDWBH@", [](const MacroSources& s) { return s.Config("ZW_JYDWBH", "2002"); }},
    {"@JYDWLB@", [](const MacroSources& s) { return s.Config("ZW_JYDWLB", "010010"); }},
    {"@JYGSXZ@", [](const MacroSources& s) { return SecondField(s, "ZW_JYGSXZ", "03,0010"); }},
    {"@JYSSJT@", [](const MacroSources& s) { return SecondField(s, "ZW_JYSSJT", "02,0010"); }},
    {"@JYSYB@", [](const MacroSources& s) { return SecondField(s, "ZW_JYSYB", "04,0013"); }},
}};

// A name the table does not know loses its "@" signs: the first two of the text, after trimming. An "@" that
// is the trail byte of a Chinese character is part of that character and stays.
void StripUnknownMarks(AnsiString& text) {
  if (AnsiFind(text, "@") == 0) return;
  text = Trim(text);
  for (int removed = 0; removed < 2; ++removed) {
    const int at = AnsiFind(text, "@");
    if (at == 0) return;
    text.erase(static_cast<std::size_t>(at - 1), 1);
  }
}

// ExpandMacroText within `cap` bytes: false, with the text cut short, when it would grow past them.
bool ExpandWithin(const MacroSources& sources, AnsiString& text, std::size_t cap) {
  text = GetFuncParamList(text);
  AnsiString upper = AnsiUpperCase(text);
  for (const Macro& macro : kMacros) {
    if (AnsiFind(upper, macro.name) == 0) continue;  // a value is computed (and configuration read) only here
    const AnsiString value = macro.value(sources);
    if (value.size() > cap) return false;
    // The text holds the name, so it is not empty: the replace-all is asReplaceID's, without regard to case.
    text = StringReplaceAll(text, macro.name, value, true, cap);
    if (text.size() > cap) return false;
    upper = AnsiUpperCase(text);
  }
  StripUnknownMarks(text);
  return true;
}

}  // namespace

void ExpandMacroText(TAppClient* client, const TReportContext* context, AnsiString& text) {
  (void)ExpandWithin(MacroSources(client, context), text, kNoCap);
}

bool ExpandMacroCalls(TAppClient* client, const TReportContext* context, AnsiString& formula) {
  if (AnsiFind(AnsiUpperCase(formula), "MACRO") == 0) return true;
  formula = StringReplaceAll(formula, "'", kQuotePlaceholder);
  const std::size_t cap =
      formula.size() <= kNoCap / kExpansionGrowth ? std::max(kExpansionFloor, kExpansionGrowth * formula.size())
                                                  : kNoCap;
  const MacroSources sources(client, context);
  int p = SeekFuncID(AnsiUpperCase(formula), "MACRO(");
  for (int pass = 0; pass < kMaxPasses && p != 0; ++pass) {
    const AnsiString call = ApartFunc(formula, p);
    if (call.empty()) break;  // unmatched brackets: every later pass would find this call again, unchanged
    AnsiString value = call;
    if (!ExpandWithin(sources, value, cap)) return false;
    AnsiString next = StringReplaceAll(formula, call, value, true, cap);
    if (next.size() > cap) return false;
    // The pass depends on the formula alone, so an unchanged formula would repeat this pass to the bound.
    if (next == formula) break;
    formula = std::move(next);
    p = SeekFuncID(AnsiUpperCase(formula), "MACRO(");
  }
  formula = StringReplaceAll(formula, kQuotePlaceholder, "'");
  return true;
}

void ExpandDeptMacro(std::string_view deptCode, AnsiString& formula) {
  AnsiString upper = AnsiUpperCase(formula);
  if (AnsiFind(upper, "@BMBH@") == 0) return;
  formula = StringReplaceAll(upper, "@BMBH@", deptCode);
}
