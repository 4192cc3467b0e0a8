// The report macros of batch formulas: the macro table (name and how its value is computed, in expansion
// order), the expansion of one MACRO call, the pass loop over a formula's calls, and "@BMBH@".
#include "engine/macros.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "host/appclient.h"
#include "host/hosttext.h"
#include "host/reportcontext.h"
#include "platform/texts.h"
#include "pubfunc/pubfunc.h"
#include "pubfunc/scan.h"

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

// ExpandMacroText on a call's parameter list, within `cap` bytes: false, with the text cut short, when it would
// grow past them.
bool ExpandParams(const MacroSources& sources, AnsiString& text, std::size_t cap) {
  // Every name begins with "@", and so must a mark to strip: without one the text is its own value.
  if (text.find('@') == AnsiString::npos) return true;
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

constexpr std::string_view kCallName = "MACRO";
constexpr std::size_t kSiteBytes = kCallName.size();

[[nodiscard]] constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

[[nodiscard]] bool IsLead(char c) { return gbk::IsLeadByte(static_cast<unsigned char>(c)); }

// Whether byte x of s starts a character when s is read from byte `from` (from <= x): after a byte that is no
// lead byte a character starts, and lead bytes pair up from there. The bytes looked at run back to the last one
// that is no lead byte, so candidates that are no lead bytes themselves are told apart in one walk in all.
[[nodiscard]] bool StartsChar(std::string_view s, std::size_t from, std::size_t x) {
  std::size_t leads = 0;
  while (x - leads > from && IsLead(s[x - leads - 1])) ++leads;
  return leads % 2 == 0;
}

[[nodiscard]] bool IsSiteAt(std::string_view s, std::size_t g) {
  if (g + kSiteBytes > s.size()) return false;
  for (std::size_t i = 0; i < kSiteBytes; ++i) {
    if (UpperAscii(s[g + i]) != kCallName[i]) return false;
  }
  return true;
}

// The places where the bytes of "MACRO" stand in any letter case, in ascending order: the two letter cases of
// the first byte are sought apart, each search going on from where it stopped.
class SiteFinder {
 public:
  explicit SiteFinder(std::string_view s) : s_(s), upper_(s.find('M')), lower_(s.find('m')) {}
  [[nodiscard]] std::size_t Next() {
    while (true) {
      const std::size_t g = std::min(upper_, lower_);
      if (g == scan::npos) return g;
      if (g == upper_) {
        upper_ = s_.find('M', g + 1);
      } else {
        lower_ = s_.find('m', g + 1);
      }
      if (IsSiteAt(s_, g)) return g;
    }
  }

 private:
  std::string_view s_;
  std::size_t upper_;
  std::size_t lower_;
};

// Whether "MACRO" occurs in the upper-cased formula as the double-byte-aware search finds it: on a character,
// read from the start (upper-casing changes no lead byte, and leaves a trail byte as it is).
[[nodiscard]] bool HoldsCallName(std::string_view formula) {
  SiteFinder sites(formula);
  for (std::size_t g = sites.Next(); g != scan::npos; g = sites.Next()) {
    if (StartsChar(formula, 0, g)) return true;
  }
  return false;
}

// Every single quote that starts a character replaced by `with`, as the replace-all reads the rest after each
// one afresh: a quote is no lead byte, so the rest after it reads as the whole text does.
[[nodiscard]] AnsiString ReplaceQuotes(std::string_view s, std::string_view with) {
  AnsiString r;
  std::size_t copied = 0;
  for (std::size_t q = s.find('\''); q != scan::npos; q = s.find('\'', q + 1)) {
    if (!StartsChar(s, copied, q)) continue;
    if (r.empty()) r.reserve(s.size() + s.size() / 8);
    r.append(s, copied, q - copied).append(with);
    copied = q + 1;
  }
  if (copied == 0) return AnsiString(s);
  return r.append(s, copied);
}

// Every placeholder that starts a character becomes a single quote again, in place; the placeholder ends in a
// byte that is no lead byte, so the rest after it reads as the whole text does.
void RestoreQuotes(AnsiString& text) {
  const std::string_view s = text;
  std::size_t out = 0;
  std::size_t copied = 0;
  for (std::size_t p = s.find(kQuotePlaceholder); p != scan::npos; p = s.find(kQuotePlaceholder, p + 1)) {
    if (p < copied || !StartsChar(s, copied, p)) continue;
    std::copy(text.begin() + static_cast<std::ptrdiff_t>(copied), text.begin() + static_cast<std::ptrdiff_t>(p),
              text.begin() + static_cast<std::ptrdiff_t>(out));
    out += p - copied;
    text[out++] = '\'';
    copied = p + kQuotePlaceholder.size();
  }
  if (copied == 0) return;
  std::copy(text.begin() + static_cast<std::ptrdiff_t>(copied), text.end(), text.begin() + static_cast<std::ptrdiff_t>(out));
  text.resize(out + text.size() - copied);
}

// A call text that begins at a site is "MACRO", blanks, "(" and the bytes through the ")" that closes it, counted
// as the bracket match counts them. A site's key holds what such a call text shows in the site's first
// kKeyBytes: its length when it ends there, and a hash of those bytes with their letters upper-cased. Texts that
// are equal without regard to case have equal keys, so a call is compared in full only where the keys agree.
constexpr std::size_t kKeyBytes = 64;
constexpr std::uint64_t kNoCallText = 0;  // no call text fits at the site: the key of no call

template <class Byte>
[[nodiscard]] std::uint64_t KeyOf(Byte byte, std::size_t avail) {
  const std::size_t window = std::min(avail, kKeyBytes);
  std::size_t length = 0;  // the call text's, when it ends within the window
  std::size_t i = kSiteBytes;
  while (i < window && IsAsciiSpace(byte(i))) ++i;
  if (i < window) {
    if (byte(i) != '(') return kNoCallText;
    std::size_t depth = 0;
    for (; i < window; ++i) {
      const char c = byte(i);
      if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        length = i + 1;
        break;
      }
    }
  }
  if (length == 0 && avail <= kKeyBytes) return kNoCallText;  // it would end past the text
  std::uint64_t h = 14695981039346656037ull ^ length;
  for (std::size_t k = 0, n = length != 0 ? length : window; k < n; ++k) {
    h = (h ^ static_cast<unsigned char>(UpperAscii(byte(k)))) * 1099511628211ull;
  }
  return h | 1;
}

// The formula while its calls are replaced, pass after pass. A pass finds the first MACRO call from the start,
// as the call scanner reads the text, and replaces every occurrence of the call's text, as the case-blind
// replace-all finds them. Both would read the whole text in every pass; this keeps each pass to what it
// changes:
// - the scanner keeps no state between positions, so a pass resumes it where the last pass left it clean
//   (nothing at or behind that point read) instead of at the start, since nothing before the first occurrence
//   replaced changes;
// - an occurrence of a call's text begins with "MACRO" in some letter case, so only the places where those
//   bytes stand (the sites) are looked at, and of those only the ones whose key is the call's are compared;
// - the part the scanner has passed (`done_`) only grows at its end, and the rest lies at the end of `buf_`
//   with room before it, so replacing in the rest moves only what lies before the last occurrence, and only
//   the sites near an occurrence are looked for or keyed again.
// Rest sites are kept as their distance from the end of the text, which a change in front of them leaves as it
// is, the nearest one last.
class PassText {
 public:
  explicit PassText(AnsiString formula) : buf_(std::move(formula)) {
    const std::string_view s = buf_;
    SiteFinder sites(s);
    for (std::size_t g = sites.Next(); g != scan::npos; g = sites.Next()) {
      fresh_.push_back({g, KeyAt(g)});
    }
    for (std::size_t k = fresh_.size(); k-- > 0;) restSites_.push_back({s.size() - fresh_[k].at, fresh_[k].key});
  }

  // Where the next pass's call stands in the rest: the call name, its "(", and the scanner's last clean place
  // before it.
  struct Call {
    std::size_t name = scan::npos;
    std::size_t open = 0;
    std::size_t resume = 0;
  };

  // The first MACRO call from the rest's front, read as SeekFuncID reads the upper-cased formula. The reading
  // leaves marks behind it and goes from a mark straight to the next one where an earlier reading went that way
  // and nothing between them has changed since.
  [[nodiscard]] Call NextCall() {
    const std::string_view s = Rest();
    const std::size_t n = s.size();
    auto mark = [&](std::size_t k) { return n - marks_[k].at; };  // as a rest offset
    std::size_t k = marks_.size();  // marks_[k - 1] is the nearest mark not behind the reading
    std::size_t lastMark = 0;
    bool chained = false;  // the reading stood on the last mark behind it and read on from there
    std::size_t i = 0;
    std::size_t readTo = 0;  // one past the last byte read
    std::size_t resume = 0;
    while (true) {
      if (readTo <= i) {
        resume = i;
        for (; k > 0 && mark(k - 1) < i; --k) chained = false;
        if (k > 0 && mark(k - 1) == i) {
          --k;
          if (chained) marks_[k].linked = true;
          chained = true;
          lastMark = i;
          if (k > 0 && marks_[k - 1].linked) {
            i = readTo = mark(k - 1);
            continue;
          }
        } else if (i >= lastMark + kMarkSpacing && i < n && !IsLead(s[i - 1])) {
          if (k > 0) marks_[k - 1].linked = false;  // the way to it no longer starts at the mark before it
          newMarks_.push_back({n - i, chained});
          chained = true;
          lastMark = i;
        }
      }
      if (i >= n) return Settle({});
      const char c = s[i];
      if (c == '\'') {
        const std::size_t close = s.find('\'', i + 1);
        if (close == scan::npos) return Settle({});
        readTo = std::max(readTo, close + 1);
        i = close + 1;
      } else if (scan::IsIdentStart(c)) {
        std::size_t j = i + 1;
        while (j < n && scan::IsIdentChar(s[j])) ++j;
        std::size_t e = j;
        while (e < n && IsAsciiSpace(s[e])) ++e;
        if (e >= n) return Settle({});
        readTo = std::max(readTo, e + 1);
        if (s[e] != '(') {
          i = e;
        } else if (IsCallName(s.substr(i, j - i), done_.size() + i)) {
          return Settle({i, e, resume});
        } else {
          i = e + 1;
        }
      } else {
        readTo = std::max(readTo, i + 1);
        ++i;
      }
    }
  }

  // The marks a reading left among the earlier ones, in their order.
  [[nodiscard]] Call Settle(Call call) {
    if (newMarks_.empty()) return call;
    const std::size_t old = marks_.size();
    marks_.insert(marks_.end(), newMarks_.rbegin(), newMarks_.rend());
    std::inplace_merge(marks_.begin(), marks_.begin() + static_cast<std::ptrdiff_t>(old), marks_.end(),
                       [](const Mark& a, const Mark& b) { return a.at < b.at; });
    newMarks_.clear();
    return call;
  }

  [[nodiscard]] std::string_view Rest() const { return std::string_view(buf_).substr(front_); }
  [[nodiscard]] std::size_t Size() const { return done_.size() + buf_.size() - front_; }
  [[nodiscard]] AnsiString Whole() const {
    AnsiString r;
    r.reserve(Size());
    return r.append(done_).append(Rest());
  }

  enum class Outcome { kReplaced, kUnchanged, kTooLong };

  // Replaces every occurrence of `call` (the text of `at`) by `value` unless the result would be longer than
  // `cap`, as StringReplaceAll(text, call, value, true, cap) does; then lets the scanner resume past what it has
  // read for good.
  Outcome Replace(std::string_view call, std::string_view value, const Call& at, std::size_t cap) {
    const std::uint64_t key = KeyOf([call](std::size_t i) { return call[i]; }, call.size());
    std::vector<std::size_t>& found = found_;
    found.clear();
    std::size_t rest = 0;  // where the replace-all reads on from, as a fresh text
    auto consider = [&](std::size_t q, std::uint64_t siteKey) {
      if (siteKey != key || q < rest || !MatchesAt(q, call) || !IsCharStart(rest, q)) return;
      found.push_back(q);
      rest = q + call.size();
    };
    for (const Site& site : doneSites_) consider(site.at, site.key);
    for (std::size_t k = restSites_.size(); k-- > 0;) consider(Size() - restSites_[k].at, restSites_[k].key);

    const std::size_t n = found.size();
    if (value.size() > call.size() && n > (cap - Size()) / (value.size() - call.size())) return Outcome::kTooLong;
    if (std::all_of(found.begin(), found.end(), [&](std::size_t q) { return BytesEqual(q, call.size(), value); })) {
      return Outcome::kUnchanged;  // also when nothing was found
    }
    if (found.front() < done_.size()) {
      ReplaceEverywhere(call.size(), value);
      return Outcome::kReplaced;
    }
    ReplaceInRest(call.size(), value);
    // Resuming behind an occurrence replaced before the call would skip what it changed.
    if (done_.size() + at.resume <= found.front()) Pass(at.resume);
    return Outcome::kReplaced;
  }

 private:
  // A "MACRO" of the text: `at` is its position (done sites) or its distance from the text's end (rest sites).
  struct Site {
    std::size_t at;
    std::uint64_t key;
  };

  // A place where a reading of the rest stood clean (nothing read at or behind it), behind a byte that is no lead
  // byte, so that what a reading from there finds depends on the bytes from there alone. `linked`: a reading
  // went there from the mark before it without finding a call. `at` is the distance from the text's end.
  struct Mark {
    std::size_t at;
    bool linked;
  };
  static constexpr std::size_t kMarkSpacing = 256;
  static constexpr std::size_t kNoMark = scan::npos;

  [[nodiscard]] char At(std::size_t g) const {
    return g < done_.size() ? done_[g] : buf_[front_ + g - done_.size()];
  }
  // Appends the text's bytes [g, g + count), which lie within it.
  void AppendBytes(AnsiString& to, std::size_t g, std::size_t count) const {
    if (g < done_.size()) {
      const std::size_t n = std::min(count, done_.size() - g);
      to.append(done_, g, n);
      g += n;
      count -= n;
    }
    if (count > 0) to.append(buf_, front_ + g - done_.size(), count);
  }
  [[nodiscard]] bool BytesEqual(std::size_t g, std::size_t count, std::string_view bytes) const {
    if (bytes.size() != count) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (At(g + i) != bytes[i]) return false;
    }
    return true;
  }

  [[nodiscard]] bool IsSite(std::size_t g) const {
    if (g + kSiteBytes > Size()) return false;
    for (std::size_t i = 0; i < kSiteBytes; ++i) {
      if (UpperAscii(At(g + i)) != kCallName[i]) return false;
    }
    return true;
  }
  [[nodiscard]] std::uint64_t KeyAt(std::size_t g) const {
    return KeyOf([this, g](std::size_t i) { return At(g + i); }, Size() - g);
  }

  // Whether byte x starts a character when the text is read from byte `from` (from <= x).
  [[nodiscard]] bool IsCharStart(std::size_t from, std::size_t x) const {
    std::size_t leads = 0;
    while (x - leads > from && IsLead(At(x - leads - 1))) ++leads;
    return leads % 2 == 0;
  }

  // The upper-cased formula holds "MACRO" there: a lower-case first letter that is the trail byte of a Chinese
  // character is not upper-cased (the other four follow a letter).
  [[nodiscard]] bool IsCallName(std::string_view name, std::size_t g) const {
    if (name.size() != kSiteBytes) return false;
    for (std::size_t i = 0; i < kSiteBytes; ++i) {
      if (UpperAscii(name[i]) != kCallName[i]) return false;
    }
    return name[0] == kCallName[0] || IsCharStart(0, g);
  }

  // The bytes from q, read as a text of their own, equal `call` without regard to case. Equal upper-cased texts
  // have their lead bytes in the same places, so one walk reads both.
  [[nodiscard]] bool MatchesAt(std::size_t q, std::string_view call) const {
    if (q + call.size() > Size()) return false;
    for (std::size_t i = 0; i < call.size(); ++i) {
      const char a = At(q + i);
      const char b = call[i];
      if (IsLead(b)) {
        if (a != b) return false;
        if (++i < call.size() && At(q + i) != call[i]) return false;  // the trail byte as it is
      } else if (UpperAscii(a) != UpperAscii(b)) {
        return false;
      }
    }
    return true;
  }

  // An occurrence before the scanner's place: the whole text is built again and scanned from the start.
  void ReplaceEverywhere(std::size_t callSize, std::string_view value) {
    AnsiString whole;
    std::size_t at = 0;
    for (std::size_t q : found_) {
      AppendBytes(whole, at, q - at);
      whole.append(value);
      at = q + callSize;
    }
    AppendBytes(whole, at, Size() - at);
    *this = PassText(std::move(whole));
  }

  // Occurrences in the rest only: the bytes between them move in place, toward the room before the rest when the
  // text grows, toward its end when it shrinks, and the tail behind the last one stays where it is.
  void ReplaceInRest(std::size_t callSize, std::string_view value) {
    const std::size_t start = done_.size();
    const std::size_t oldSize = Size();
    const std::size_t end = found_.back() + callSize;
    const std::size_t tail = oldSize - end;
    const std::size_t n = found_.size();
    const std::size_t newSize = oldSize - n * callSize + n * value.size();
    const std::size_t newLength = newSize - start;  // of the rest

    // The rest sites before the tail move, or go with the bytes they stood on; ascending old positions.
    moved_.clear();
    while (!restSites_.empty() && restSites_.back().at > tail) {
      moved_.push_back({oldSize - restSites_.back().at, restSites_.back().key});
      restSites_.pop_back();
    }

    // Buffer offsets of the old and the new rest's first byte.
    const std::size_t oldFront = front_;
    if (newLength > oldFront + (buf_.size() - oldFront)) {
      // Room before the rest for as much again as it holds, so that the next move waits for as much growth.
      const std::size_t room = std::max<std::size_t>(newLength, 4096);
      AnsiString grown(room, '\0');
      grown.append(buf_, oldFront);
      buf_ = std::move(grown);
      front_ = room;
    }
    const std::size_t from = front_;  // where the old rest's first byte now is
    const std::size_t to = buf_.size() - newLength;
    // Piece k is the old rest's bytes before occurrence k (behind occurrence k - 1), then the value.
    auto pieceStart = [&](std::size_t k) { return k == 0 ? start : found_[k - 1] + callSize; };
    auto newOffset = [&](std::size_t k) {  // where piece k goes, as a rest offset
      return pieceStart(k) - start - k * callSize + k * value.size();
    };
    auto place = [&](std::size_t k) {
      const std::size_t src = from + pieceStart(k) - start;
      const std::size_t len = found_[k] - pieceStart(k);
      const std::size_t dst = to + newOffset(k);
      std::memmove(buf_.data() + dst, buf_.data() + src, len);
      std::memcpy(buf_.data() + dst + len, value.data(), value.size());
    };
    if (to <= from) {
      for (std::size_t k = 0; k < n; ++k) place(k);
    } else {
      for (std::size_t k = n; k-- > 0;) place(k);
    }
    front_ = to;

    // The sites again, ascending: the moved ones that kept their bytes, keyed again where an occurrence lies in
    // their first kKeyBytes, and the ones found where a value stands (from four bytes before it: a site across
    // its front).
    fresh_.clear();
    std::size_t m = 0;
    std::size_t scanned = start >= kSiteBytes - 1 ? start - (kSiteBytes - 1) : 0;
    for (std::size_t k = 0; k <= n; ++k) {
      for (; m < moved_.size() && (k == n || moved_[m].at < found_[k]); ++m) {
        const Site site = moved_[m];
        if (k > 0 && site.at < found_[k - 1] + callSize) continue;  // inside the occurrence before
        if (k == n || site.at + kSiteBytes > found_[k]) continue;   // across the occurrence after
        const std::size_t g = site.at - k * callSize + k * value.size();
        fresh_.push_back({g, site.at + kKeyBytes > found_[k] ? KeyAt(g) : site.key});
      }
      if (k == n) break;
      const std::size_t valueAt = start + newOffset(k) + (found_[k] - pieceStart(k));
      for (std::size_t g = std::max(scanned, valueAt >= kSiteBytes - 1 ? valueAt - (kSiteBytes - 1) : 0);
           g < valueAt + value.size(); ++g) {
        if (IsSite(g)) fresh_.push_back({g, KeyAt(g)});
      }
      scanned = valueAt + value.size();
    }
    for (std::size_t k = fresh_.size(); k-- > 0;) restSites_.push_back({newSize - fresh_[k].at, fresh_[k].key});
    // The marks again: one on a replaced byte or behind one is gone, and the way to the first one behind an
    // occurrence is read again.
    movedMarks_.clear();
    while (!marks_.empty() && marks_.back().at > tail) {
      movedMarks_.push_back({oldSize - marks_.back().at, marks_.back().linked});
      marks_.pop_back();
    }
    if (!marks_.empty()) marks_.back().linked = false;
    std::size_t before = 0;  // occurrences wholly before the mark
    bool changed = false;    // an occurrence lies between the mark and the one before it
    for (std::size_t k = 0; k < movedMarks_.size(); ++k) {
      Mark& mark = movedMarks_[k];
      for (; before < n && found_[before] < mark.at; ++before) changed = true;
      if (before > 0 && mark.at <= found_[before - 1] + callSize) {
        mark.at = kNoMark;
        continue;
      }
      mark.at = newSize - (mark.at - before * callSize + before * value.size());
      if (changed) mark.linked = false;
      changed = false;
    }
    for (std::size_t k = movedMarks_.size(); k-- > 0;) {
      if (movedMarks_[k].at != kNoMark) marks_.push_back(movedMarks_[k]);
    }
    // Done sites whose first kKeyBytes reach the first occurrence.
    for (std::size_t k = doneSites_.size(); k-- > 0 && doneSites_[k].at + kKeyBytes > found_.front();) {
      doneSites_[k].key = KeyAt(doneSites_[k].at);
    }
  }

  // The scanner has read the rest's first `count` bytes for good.
  void Pass(std::size_t count) {
    done_.append(buf_, front_, count);
    front_ += count;
    while (!marks_.empty() && marks_.back().at > buf_.size() - front_) marks_.pop_back();
    while (!restSites_.empty() && Size() - restSites_.back().at + kSiteBytes <= done_.size()) {
      doneSites_.push_back({Size() - restSites_.back().at, restSites_.back().key});
      restSites_.pop_back();
    }
  }

  AnsiString done_;
  AnsiString buf_;
  std::size_t front_ = 0;
  std::vector<Site> doneSites_;  // ascending text positions, each site wholly in done_
  std::vector<Site> restSites_;  // distances from the text's end, descending positions
  std::vector<std::size_t> found_;  // the occurrences of the pass, ascending
  std::vector<Site> moved_;         // scratch of ReplaceInRest: rest sites before the tail, old positions
  std::vector<Site> fresh_;         // scratch: sites at their new positions, ascending
  std::vector<Mark> marks_;         // in the rest, as restSites_ are
  std::vector<Mark> movedMarks_;    // scratch of ReplaceInRest
  std::vector<Mark> newMarks_;      // scratch of NextCall: the marks it left, ascending
};

}  // namespace

bool ExpandMacroTextWithin(TAppClient* client, const TReportContext* context, AnsiString& text, std::size_t cap) {
  text = GetFuncParamList(text);
  return ExpandParams(MacroSources(client, context), text, cap);
}

void ExpandMacroText(TAppClient* client, const TReportContext* context, AnsiString& text) {
  (void)ExpandMacroTextWithin(client, context, text, kNoCap);
}

bool ExpandMacroCalls(TAppClient* client, const TReportContext* context, AnsiString& formula) {
  if (!HoldsCallName(formula)) return true;
  formula = ReplaceQuotes(formula, kQuotePlaceholder);
  const std::size_t cap =
      formula.size() <= kNoCap / kExpansionGrowth ? std::max(kExpansionFloor, kExpansionGrowth * formula.size())
                                                  : kNoCap;
  const MacroSources sources(client, context);
  PassText text(std::move(formula));
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const PassText::Call at = text.NextCall();
    if (at.name == scan::npos) break;
    const std::string_view rest = text.Rest();
    const std::size_t close = scan::MatchingBracket(rest, at.open);
    // Unmatched brackets: every later pass would find this call again, unchanged.
    if (close == scan::npos) break;
    const AnsiString call(rest.substr(at.name, close + 1 - at.name));
    AnsiString value(rest.substr(at.open + 1, close - at.open - 1));
    if (!ExpandParams(sources, value, cap)) {
      formula = text.Whole();
      return false;
    }
    const PassText::Outcome outcome = text.Replace(call, value, at, cap);
    if (outcome == PassText::Outcome::kTooLong) {
      formula = text.Whole();
      return false;
    }
    // The pass depends on the formula alone, so an unchanged formula would repeat this pass to the bound.
    if (outcome == PassText::Outcome::kUnchanged) break;
  }
  formula = text.Whole();
  RestoreQuotes(formula);
  return true;
}

void ExpandDeptMacro(std::string_view deptCode, AnsiString& formula) {
  AnsiString upper = AnsiUpperCase(formula);
  if (AnsiFind(upper, "@BMBH@") == 0) return;
  formula = StringReplaceAll(upper, "@BMBH@", deptCode);
}
