// Financial periods: the check storage mode applies to the year and month parameters, and their resolution
// against the report date and the data client for the statement builder.
#include "engine/ffa.h"
#include "host/appclient.h"
#include "host/hosttext.h"

namespace {

// Years a call may name: 0 and below count back from the report's year, as far as 88 years; an absolute year
// lies between these bounds. Unreadable parameters read as kUnreadable, which no bound admits.
constexpr long long kOldestRelativeYear = -88;
constexpr long long kFirstYear = 1918;
constexpr long long kLastYear = 9998;
constexpr int kUnreadable = -10000;
// What the resolution takes for a report date whose year or month cannot be read.
constexpr int kNoReportYear = 2100;
constexpr int kNoReportMonth = 12;

}  // namespace

int TFFA::PeriodCount() const { return pClient == nullptr ? 0 : pClient->nPeriodCount; }

bool TFFA::CheckPeriod(std::string_view year, std::string_view month) {
  if (!month.empty() && month.back() == '@') month.remove_suffix(1);
  const long long y = StrToIntDef(year, kUnreadable);
  const long long m = StrToIntDef(month, kUnreadable);
  const long long periods = PeriodCount();
  const bool yearOk = (y >= kOldestRelativeYear && y <= 0) || (y >= kFirstYear && y <= kLastYear);
  const bool monthOk = m >= -periods && m <= periods;
  return yearOk && monthOk;
}

void TFFA::ResolvePeriod(std::string_view year, std::string_view month) {
  // 64-bit arithmetic: a parameter near the 32-bit limits plus the report's year must not overflow.
  long long y = StrToIntDef(year, 0);
  long long m = StrToIntDef(month, 0);
  const long long baseYear = StrToIntDef(SubView(asReportDate, 1, 4), kNoReportYear);
  const long long baseMonth = StrToIntDef(SubView(asReportDate, 5, 2), kNoReportMonth);

  if (y <= 0) y += baseYear;
  if (m <= 0) {
    m += baseMonth;
    if (m <= 0) {  // one wrap into the year before; a month still not positive goes on as it is
      y = CaDate.bAtMark ? 9999 : y - 1;
      m += PeriodCount();
    }
  }

  CaDate.asYear = IntToStr(y);
  CaDate.asMonth = IntToStr(m);
  if (m < 10) CaDate.asMonth.insert(0, 1, '0');

  AnsiString current;
  if (pClient != nullptr) {
    current = AnsiString(HostTextView(pClient->GetSysDate((nFlags & kAnotherAccountSet) != 0 ? 4 : 0)));
  }
  CaDate.asTableYear = CaDate.asYear == current ? AnsiString() : CaDate.asYear;
}
