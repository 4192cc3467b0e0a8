// Resident size after one million SQL-mode calls against after one thousand, through the entry points of all
// eight families with a mix of typical formulas: anything the library kept per call would show as growth
// (goal: no growth beyond 1 MB).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boundary/entrypoints.h"
#include "boundary/records.h"
#include "quiet_client.h"

namespace {

struct Formula {
  int(VORNIX_STDCALL* entry)(void*);
  const char* call;
};

const Formula kMix[] = {
    {WLJE_SQLMode, "WLJE_(2004,3,0,1001,DQYE,0)"},
    {WLSL_SQLMode, "WLSL_(0,0,0,1001:1099,DQYE,WLBH LIKE '10%' AND GSDM='1000')"},
    {WLPZJE_SQLMode, "WLPZJE_(2004,3,0,1001,JFFS,0)"},
    {WLPZSL_SQLMode, "WLPZSL_(2004,-1,01,1001,DFLJ,BWART='101')"},
    {WLPZJE_SQLMode, "WLPZJE_(0,0,0,1001:,JFFS-DFFS,BLDAT>='@YYYY@@MM@01')"},
    {WLCBJE_SQLMode, "WLCBJE_(2004,3,0,1001,5001:5099,JFLJ,CBZX LIKE '50%')"},
    {WLCBSL_SQLMode, "WLCBSL_(2004,3,0,1,5001,DFFS,0)"},
    {WLFLJE_SQLMode, "WLFLJE_(2004,3,0,1001,DQYE,WLFL='A1')"},
    {WLFLSL_SQLMode, "WLFLSL_(2003,12,0,:1099,DQYE,0)"},
    {WLJE_SQLMode, "WLJE_(2004,3,0,1001,DQYE,ZTBH=002 AND SUBSTR(WLBH,1,4)='1001')"},
};

// VmRSS of this process in KB, from /proc.
long ResidentKB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(f);
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  const long total = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
  QuietClient client;
  TSqlRequest request{};
  request.pClient = &client;
  request.pszReportDate = "200403";
  request.pszDefUnit = "01";
  request.pszDateKind = "01";
  WLJE_IFInit(nullptr);
  long calls = 0, failed = 0, after1000 = 0;
  for (; calls < total; ++calls) {
    if (calls == 1000) after1000 = ResidentKB();
    const Formula& m = kMix[calls % (sizeof kMix / sizeof kMix[0])];
    request.pszCall = m.call;
    failed += m.entry(&request) != 0;
  }
  const long atEnd = ResidentKB();
  WLJE_IFExit(nullptr);
  const long growth = atEnd - after1000;
  std::printf("SQL mode memory: resident %ld KB after 1,000 calls, %ld KB after %ld calls, growth %ld KB "
              "(goal at most 1024 KB%s)%s\n",
              after1000, atEnd, calls, growth, growth <= 1024 ? ", met" : ", MISSED",
              failed != 0 ? "; some calls failed" : "");
  return failed != 0 ? 1 : 0;
}
