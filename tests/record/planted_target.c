/* The library with a planted change, the same in every build type: each call is forwarded to the library named
 * by VORNIX_PLANTED_TARGET, and every text it leaves for the host has the message "错误的参数个数" made
 * "对误的参数个数" and the cost-centre statements' "YEB.MATNR,YEB.KOSTL" made "YEB.MATNR,YEB.KOSTl", at once:
 * in the result buffer, and in the client's texts the library wrote before each operation the host is called
 * for, as a library built so would leave them. (Patching the library's own bytes does not serve: an optimizing
 * build keeps short texts inside its instructions.) */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vornix/vornix.h>

#define EXPORT __attribute__((visibility("default")))

static const char kMessage[] = "\xB4\xED\xCE\xF3\xB5\xC4\xB2\xCE\xCA\xFD\xB8\xF6\xCA\xFD"; /* 错误的参数个数 */
static const char kPiece[] = " YEB.MATNR,YEB.KOSTL";

/* Every occurrence of `from` in `text` gets `to` over its first bytes (the same length or shorter). */
static void replace(char *text, const char *from, const char *to) {
  char *at;
  if (text == NULL) return;
  for (at = strstr(text, from); at != NULL; at = strstr(at + strlen(from), from)) memcpy(at, to, strlen(to));
}

static void plant(char *text) {
  char piece[sizeof kPiece];
  memcpy(piece, kPiece, sizeof kPiece);
  piece[sizeof kPiece - 2] = 'l';
  replace(text, kMessage, "\xB6\xD4"); /* 对 */
  replace(text, kPiece, piece);
}

/* The client's texts as the call found them, and whether the library has written each since: the library
 * allocates a text's successor before it frees it, so a pointer other than the one found is its own. The texts
 * the host had (an earlier call's statement) are the host's and stay as they are. */
static char *g_found[3];
static int g_written[3];

static char **member(VornixClient *c, int i) { return i == 0 ? &c->pszSQL : i == 1 ? &c->pszTrace : &c->pszClientCode; }

static void found(VornixClient *c) {
  int i;
  for (i = 0; i < 3; ++i) {
    g_found[i] = c != NULL ? *member(c, i) : NULL;
    g_written[i] = 0;
  }
}

static void plant_client(VornixClient *c) {
  int i;
  if (c == NULL) return;
  for (i = 0; i < 3; ++i) {
    if (*member(c, i) != g_found[i]) g_written[i] = 1;
    if (g_written[i]) plant(*member(c, i));
  }
}

static VornixEntry target_entry(const char *name) {
  static void *target;
  void *symbol;
  VornixEntry entry;
  if (target == NULL) target = dlopen(getenv("VORNIX_PLANTED_TARGET"), RTLD_NOW | RTLD_LOCAL);
  symbol = target != NULL ? dlsym(target, name) : NULL;
  if (symbol == NULL) {
    fprintf(stderr, "planted target: no %s\n", name);
    abort();
  }
  memcpy(&entry, &symbol, sizeof entry);
  return entry;
}

/* The host's client and result object for the time of a call, their tables of operations replaced by these,
 * which plant the change into the client's texts before the host's own operation sees them. */
static VornixClient *g_client;
static const VornixClientOps *g_clientOps;
static const VornixResultOps *g_resultOps;

static int VORNIX_CALL SetMulTyDB(VornixClient *self, int kind, const char *code, int reserved) {
  plant_client(self);
  return g_clientOps->SetMulTyDB(self, kind, code, reserved);
}
static const char *VORNIX_CALL GetSysDate(VornixClient *self, int kind) {
  plant_client(self);
  return g_clientOps->GetSysDate(self, kind);
}
static const char *VORNIX_CALL GetLsCfg(VornixClient *self, const char *key, const char *def) {
  plant_client(self);
  return g_clientOps->GetLsCfg(self, key, def);
}
static const char *VORNIX_CALL GetLsCfgForYear(VornixClient *self, const char *key, const char *def, const char *suffix,
                                               int kind) {
  plant_client(self);
  return g_clientOps->GetLsCfgForYear(self, key, def, suffix, kind);
}
static void VORNIX_CALL PrepareCaSQL(VornixClient *self) {
  plant_client(self);
  g_clientOps->PrepareCaSQL(self);
}
static void VORNIX_CALL SetCaSQL(VornixClient *self) {
  plant_client(self);
  g_clientOps->SetCaSQL(self);
}
static const VornixClientOps kClientOps = {SetMulTyDB, GetSysDate, GetLsCfg, GetLsCfgForYear, PrepareCaSQL, SetCaSQL};

static int VORNIX_CALL IniResult(VornixResult *self) {
  plant_client(g_client);
  return g_resultOps->IniResult(self);
}
static const VornixResultOps kResultOps = {IniResult};

/* `request`'s call with the host's objects' operations planted, put back as they were afterwards. */
static int planted_call(const char *name, void *request, VornixClient *client, VornixResult *result) {
  int code;
  g_client = client;
  found(client);
  if (client != NULL) {
    g_clientOps = client->ops;
    client->ops = &kClientOps;
  }
  if (result != NULL) {
    g_resultOps = result->ops;
    result->ops = &kResultOps;
  }
  code = target_entry(name)(request);
  if (client != NULL) client->ops = g_clientOps;
  if (result != NULL) result->ops = g_resultOps;
  plant_client(client);
  return code;
}

static int forward(const char *name, const char *suffix, void *request) {
  if (request == NULL) return target_entry(name)(request);
  if (strcmp(suffix, "StorageMode") == 0 || strcmp(suffix, "UserMode") == 0) {
    VornixModeRequest *r = request;
    const int code = planted_call(name, request, r->pClient, NULL);
    plant(r->pResult);
    return code;
  }
  if (strcmp(suffix, "SQLMode") == 0) return planted_call(name, request, ((VornixSqlRequest *)request)->pClient, NULL);
  if (strcmp(suffix, "Calculate") == 0) {
    VornixCalcRequest *r = request;
    return planted_call(name, request, r->pClient, r->pResult);
  }
  return target_entry(name)(request);
}

#define PLANTED_ENTRY(F, suffix) \
  EXPORT int VORNIX_CALL F##_##suffix(void *request) { return forward(#F "_" #suffix, #suffix, request); }
#define PLANTED_FAMILY(F) VORNIX_FAMILY_ENTRIES(F, PLANTED_ENTRY)
VORNIX_FAMILY_NAMES(PLANTED_FAMILY)
