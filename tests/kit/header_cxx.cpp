// The public header in C++, with nothing of the library's own C++ declarations beside it: C++98, pedantic, every
// warning an error (a host's compiler may be old). Compiled only, never linked.
#include <vornix/vornix.h>

namespace {

const char* VORNIX_CALL no_answer(VornixClient*, int) { return 0; }

}  // namespace

int kit_cxx_use(VornixClient* client, VornixCalcRequest* request) {
  static VornixClientOps ops = {0, no_answer, 0, 0, 0, 0};
  client->ops = &ops;
  request->pClient = client;
  request->pszFormula = "WLJE_(0,0,0,1001,DQYE,0)";
  VornixEntry calculate = &WLJE_Calculate;
  return calculate(request) == VORNIX_OK && client->ops->GetSysDate(client, 0) == 0;
}
