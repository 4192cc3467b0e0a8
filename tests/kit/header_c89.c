/* The public header in the oldest C a host may be written in: C89, pedantic, every warning an error. Compiled
 * only (never linked); in the 32-bit builds compiling it also checks the header's offsets. */
#include <vornix/vornix.h>

static int VORNIX_CALL count_periods(VornixClient *self, int kind, const char *accountSet, int reserved) {
  (void)kind;
  (void)accountSet;
  (void)reserved;
  return self->nPeriodCount;
}

/* A host's client: the header's object first, the host's own state after it. */
struct host_client {
  VornixClient base;
  int connections;
};

int kit_c89_use(struct host_client *client, char *buffer) {
  static VornixClientOps ops;
  VornixModeRequest request;
  VornixEntry storage = WLJE_StorageMode;

  ops.SetMulTyDB = count_periods;
  client->base.ops = &ops;
  client->base.pszSQL = NULL;
  request.reserved0 = 0;
  request.pClient = &client->base;
  request.pszCall = "WLJE(1001,DQYE)";
  request.pReport = NULL;
  request.pResult = buffer;
  return storage(&request) == VORNIX_OK ? client->base.ops->SetMulTyDB(&client->base, 12, "002", 0) : 0;
}
