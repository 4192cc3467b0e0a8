/* A host of the Vornix library in plain C: it finds the library's entry points, implements a data client that
 * answers from constants, and runs storage, user and SQL mode and one batch calculation, printing what comes
 * back. It needs only the public header <vornix/vornix.h> and the library, reached one of two ways:
 *   by name (the default): the library loaded at run time, as the report engine loads it
 *     host [LIBRARY]    LIBRARY: a name or path (default libvornix.so.0, or vornix.dll on Windows)
 *   linked (built with -DHOST_LINKED): the header's declarations resolved by the linker, against the import
 *     library on Windows (libvornix.dll.a for MinGW, vornix.lib for MSVC) or libvornix.so on Linux
 *     host */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vornix/vornix.h>

#if defined(_WIN32)
#include <windows.h>
/* What the library writes into the client comes from the process heap. */
static void free_text(char *text) {
  if (text != NULL) HeapFree(GetProcessHeap(), 0, text);
}
#else
/* What the library writes into the client comes from malloc. */
static void free_text(char *text) { free(text); }
#endif

/* The entry points this host calls. */
typedef struct {
  VornixEntry init, storage_mode, user_mode, sql_mode, calculate, exit;
} Entries;

#if defined(HOST_LINKED)
/* Each is a __stdcall function of the header: the call refers to _WLJE_StorageMode@4, which the import library
 * maps to the DLL's export WLJE_StorageMode. */
static int find_entries(Entries *e, const char *library) {
  (void)library;
  e->init = WLJE_IFInit;
  e->storage_mode = WLJE_StorageMode;
  e->user_mode = WLJE_UserMode;
  e->sql_mode = WLJE_SQLMode;
  e->calculate = WLPZJE_Calculate;
  e->exit = WLJE_IFExit;
  return 1;
}
#else
#if defined(_WIN32)
#define DEFAULT_LIBRARY "vornix.dll"
static void *open_library(const char *name) { return (void *)LoadLibraryA(name); }
static VornixEntry find_entry(void *lib, const char *name) {
  return (VornixEntry)GetProcAddress((HMODULE)lib, name);
}
#else
#include <dlfcn.h>
#define DEFAULT_LIBRARY "libvornix.so.0"
static void *open_library(const char *name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }
static VornixEntry find_entry(void *lib, const char *name) {
  void *found = dlsym(lib, name);
  VornixEntry e;
  memcpy(&e, &found, sizeof e); /* a symbol's address as a function pointer: ISO C has no cast for it */
  return e;
}
#endif

/* Finds the entry point `name`, or says that the library lacks it. */
static int found(void *lib, const char *name, VornixEntry *slot) {
  *slot = find_entry(lib, name);
  if (*slot == NULL) fprintf(stderr, "the library has no entry point %s\n", name);
  return *slot != NULL;
}

/* By name: the library exports the plain names (WLJE_StorageMode). */
static int find_entries(Entries *e, const char *library) {
  const char *name = library != NULL ? library : DEFAULT_LIBRARY;
  void *lib = open_library(name);
  if (lib == NULL) {
    fprintf(stderr, "cannot load %s\n", name);
    return 0;
  }
  return found(lib, "WLJE_IFInit", &e->init) && found(lib, "WLJE_StorageMode", &e->storage_mode) &&
         found(lib, "WLJE_UserMode", &e->user_mode) && found(lib, "WLJE_SQLMode", &e->sql_mode) &&
         found(lib, "WLPZJE_Calculate", &e->calculate) && found(lib, "WLJE_IFExit", &e->exit);
}
#endif

/* ---- The data client: every answer a constant ---- */

static int VORNIX_CALL switch_account_set(VornixClient *self, int kind, const char *code, int reserved) {
  (void)self, (void)kind, (void)code, (void)reserved;
  return 0; /* no other account set here: the connection "fails" */
}
static const char *VORNIX_CALL system_year(VornixClient *self, int kind) {
  (void)self, (void)kind;
  return "2004";
}
static const char *VORNIX_CALL config(VornixClient *self, const char *key, const char *defaultValue) {
  (void)self, (void)key;
  return defaultValue;
}
static const char *VORNIX_CALL config_for_year(VornixClient *self, const char *key, const char *defaultValue,
                                               const char *yearSuffix, int kind) {
  (void)yearSuffix, (void)kind;
  return config(self, key, defaultValue);
}
static void VORNIX_CALL prepare_batch(VornixClient *self) {
  (void)self;
  printf("  (the batch bracket opens)\n");
}
static void VORNIX_CALL set_batch(VornixClient *self) { printf("  (the bracket closes on: %s)\n", self->pszSQL); }

static const VornixClientOps client_ops = {switch_account_set, system_year, config, config_for_year, prepare_batch,
                                           set_batch};

/* ---- The batch result and its data set ---- */

static void VORNIX_CALL set_active(VornixDataSet *self, int active) { (void)self, (void)active; }
static void VORNIX_CALL set_server(VornixDataSet *self, VornixClient *server) { (void)self, (void)server; }
static void VORNIX_CALL set_provider(VornixDataSet *self, const char *name) {
  (void)self;
  printf("  (the result is bound to the provider %s)\n", name);
}
static const VornixDataSetOps data_set_ops = {set_active, set_server, set_provider};

static int VORNIX_CALL init_result(VornixResult *self) {
  (void)self;
  return 1; /* a real host runs the client's pszSQL here and keeps the value */
}
static const VornixResultOps result_ops = {init_result};

int main(int argc, char **argv) {
  Entries vx;
  static VornixClient client; /* static: zero-filled, as a host's fresh object */
  static VornixReport report;
  static VornixDataSet data_set;
  static VornixResult result;
  char buffer[VORNIX_RESULT_BUFFER_SIZE];
  VornixModeRequest mode;
  VornixSqlRequest sql;
  VornixCalcRequest calc;
  int code;

  if (!find_entries(&vx, argc > 1 ? argv[1] : NULL)) return 1;
  client.ops = &client_ops;
  client.nPeriodCount = 12;
  client.pszCurrentYear = "2004"; /* the host's own texts: the library only reads these */
  client.pszLoginDate = "20040315";
  report.pszReportDate = "200403";
  data_set.ops = &data_set_ops;
  result.ops = &result_ops;
  result.pDataSet = &data_set;

  vx.init(NULL);

  memset(&mode, 0, sizeof mode);
  mode.pClient = &client;
  mode.pszCall = "WLJE(1001,DQYE)";
  mode.pszReportDate = "200403";
  mode.pResult = buffer;
  code = vx.storage_mode(&mode);
  printf("storage mode  %s -> %d %s\n", mode.pszCall, code, buffer);

  mode.pszCall = "WLJE_(2004,3,0,1001,DQYE,0)";
  code = vx.user_mode(&mode);
  printf("user mode     %s -> %d %s\n", mode.pszCall, code, buffer);

  memset(&sql, 0, sizeof sql);
  sql.pClient = &client;
  sql.pszCall = "WLJE_(0,0,0,1001,DQYE,0)";
  sql.pszReportDate = "200403";
  code = vx.sql_mode(&sql);
  printf("SQL mode      %s -> %d\n  statement: %s\n  trace:     %s\n", sql.pszCall, code, client.pszSQL,
         client.pszTrace);

  memset(&calc, 0, sizeof calc);
  calc.pClient = &client;
  calc.pszFormula = "WLPZJE_(0,0,0,1001,DFFS,0)";
  calc.pReport = &report;
  calc.pResult = &result;
  printf("batch         %s\n", calc.pszFormula);
  code = vx.calculate(&calc);
  printf("  -> %d, result status %d\n", code, result.bStatus);

  vx.exit(NULL);
  /* The texts the library stored into the client are the host's to free, with the library's allocator. */
  free_text(client.pszSQL);
  free_text(client.pszTrace);
  free_text(client.pszClientCode);
  return 0;
}
