// The account-set clause of an object expression: "ZTBH=002" asks the data client to work on account set 002
// for this call. A switch that fails or is refused leaves the call with a statement that yields no rows.
#include "engine/ffa.h"
#include "host/appclient.h"
#include "platform/texts.h"
#include "pubfunc/pubfunc.h"

namespace {

// The kind of SetMulTyDB that switches to an account set by its code.
constexpr int kSwitchByCode = 12;

}  // namespace

bool TFFA::ConnectAccountSet() {
  nFlags &= ~kAnotherAccountSet;
  asAcctSetNo = asRightValue(asParCond, "ZTBH", "=", "2>1");
  if (asAcctSetNo.empty()) return true;

  // Without a data client nothing can be switched: that is a failed connection.
  const int answer = pClient == nullptr ? 0 : pClient->SetMulTyDB(kSwitchByCode, asAcctSetNo.c_str(), 0);
  if (answer > 0) {
    nFlags |= kAnotherAccountSet;
    return true;
  }
  // Below 0 the user may not read that account set; the data client has not switched, so the call must not
  // go on as if it had.
  return Refuse(answer < 0 ? txt::kNoRight : txt::kConnectFailed);
}
