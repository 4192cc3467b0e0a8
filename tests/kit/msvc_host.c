/* A host as an MSVC tool chain builds it: <vornix/vornix.h> and the import library vornix.lib, nothing else (no C
 * run-time library, so that clang for i686-pc-windows-msvc and lld-link build it where no Windows SDK is). It
 * calls the entry points as the header declares them, __stdcall, so each call refers to _WLJE_StorageMode@4 and
 * the like, which vornix.lib maps to the DLL's plain exports. It converts one formula in storage mode and exits
 * with 0 when the storage form is right, 1 when the text differs and 2 when the call failed. */
#include <vornix/vornix.h>

static const char *VORNIX_CALL current_year(VornixClient *self, int kind) {
  (void)self;
  (void)kind;
  return "2004";
}

/* Static, so zero-filled without a run-time library's memset. */
static VornixClientOps ops;
static VornixClient client;
static VornixModeRequest request;
static char result[VORNIX_RESULT_BUFFER_SIZE];

/* The program's entry point (lld-link -entry:host_start); its answer is the exit code. */
int VORNIX_CALL host_start(void) {
  static const char expected[] = "WLJE_(0,0,0,1001,DQYE,0)";
  const char *got = result, *want = expected;
  int code;
  ops.GetSysDate = current_year;
  client.ops = &ops;
  client.nPeriodCount = 12;
  request.pClient = &client;
  request.pszCall = "WLJE(1001,DQYE)";
  request.pszReportDate = "200403";
  request.pResult = result;
  WLJE_IFInit(NULL);
  code = WLJE_StorageMode(&request);
  WLJE_IFExit(NULL);
  if (code != VORNIX_OK) return 2;
  while (*got != '\0' && *got == *want) ++got, ++want;
  return *got == *want ? 0 : 1;
}
