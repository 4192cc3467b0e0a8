/* A host in plain C that knows the library through <vornix/vornix.h> alone: it loads the library by name, finds
 * the entry points as VornixEntry, fills a VornixModeRequest with a data client of its own (the library reads
 * the client's period count and asks it for the current year) and prints what storage mode answers, once for a
 * formula it converts and once for one it refuses (its error text as GBK hex). */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include <stdio.h>
#include <string.h>

#include <vornix/vornix.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef VORNIX_LIBRARY
#if defined(_WIN32)
#define VORNIX_LIBRARY "vornix.dll"
#else
#define VORNIX_LIBRARY "libvornix.so"
#endif
#endif

#if defined(_WIN32)
static HMODULE library;
static int load(void) { return (library = LoadLibraryA(VORNIX_LIBRARY)) != NULL; }
static VornixEntry find(const char *name) { return (VornixEntry)GetProcAddress(library, name); }
#else
static void *library;
static int load(void) { return (library = dlopen(VORNIX_LIBRARY, RTLD_NOW | RTLD_LOCAL)) != NULL; }
static VornixEntry find(const char *name) { return (VornixEntry)dlsym(library, name); }
#endif

static const char *VORNIX_CALL current_year(VornixClient *self, int kind) {
  (void)self;
  (void)kind;
  return "2004";
}

/* Converts `call` and prints the answer: the storage form as text, an error text as hex. */
static void store(VornixEntry storage, const char *call) {
  static VornixClientOps ops;
  static VornixClient client;
  ops.GetSysDate = current_year;
  client.ops = &ops;
  client.nPeriodCount = 12;
  char result[VORNIX_RESULT_BUFFER_SIZE];
  VornixModeRequest request;
  memset(&request, 0, sizeof request);
  memset(result, 0, sizeof result);
  request.pClient = &client;
  request.pszCall = call;
  request.pszReportDate = "200403";
  request.pResult = result;
  int rc = storage(&request);
  printf("%s -> %d ", call, rc);
  if (rc == VORNIX_OK) {
    printf("%s\n", result);
  } else {
    for (const unsigned char *p = (const unsigned char *)result; *p; ++p) printf("%02X", *p);
    printf("\n");
  }
}

int main(void) {
  if (!load()) {
    printf("cannot load %s\n", VORNIX_LIBRARY);
    return 1;
  }
  VornixEntry init = find("WLJE_IFInit"), storage = find("WLJE_StorageMode"), done = find("WLJE_IFExit");
  if (init == NULL || storage == NULL || done == NULL) {
    printf("an entry point is missing\n");
    return 1;
  }
  init(NULL);
  store(storage, "WLJE(2005,3,1001,DQYE)");
  store(storage, "WLJE(DQYE)");
  done(NULL);
  return 0;
}
