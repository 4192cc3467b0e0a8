/* The host's view of the library, in plain C and from byte offsets alone: load the library by name, build every
 * record and host object as raw 32-bit words, call all 56 entry points and check what comes back, byte for byte.
 * It shares nothing with the library's own headers but the list of family names (plain preprocessor text), so a
 * layout or calling-convention slip on either side shows.
 *
 * Texts: this file is compiled without -fexec-charset=GBK, so every GBK text is written as hex escapes (the
 * readable form stands in the comment next to it). */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "material/family_list.h"

#if defined(_WIN32)
#include <windows.h>
/* The fakes below carry this convention because the library calls them. On Win32 each one removes
   its own arguments from the stack; in the other builds the word expands to nothing and the caller
   cleans up, as in plain C. */
#define HOSTCALL __stdcall
#else
#include <dlfcn.h>
#define HOSTCALL
#endif

#ifndef VORNIX_LIBRARY
#if defined(_WIN32)
#define VORNIX_LIBRARY "vornix.dll"
#else
#define VORNIX_LIBRARY "libvornix.so"
#endif
#endif

/* put_ptr squeezes each pointer into one 32-bit word and get_text turns it back. With 64-bit
   pointers the upper half would be lost, so such a build has to stop here. */
_Static_assert(sizeof(void *) == 4, "the host's records are 32-bit: build this test with -m32 or for Win32");

/* ---- results ---------------------------------------------------------------------------------------------- */

static int passed, failed;

/* Walks the text as unsigned bytes, so a GBK byte prints as two hex digits and not as a
   sign-extended int. The GBK pair B4 ED shows as ".." on the first line and as " B4 ED" on the hex
   line. */
static void print_bytes(const char *label, const char *text) {
  printf("      %s", label);
  if (text == NULL) {
    printf("(null)\n");
    return;
  }
  printf("\"");
  for (const unsigned char *p = (const unsigned char *)text; *p; ++p)
    putchar(*p >= 0x20 && *p < 0x7F ? *p : '.');
  printf("\"\n        hex:");
  for (const unsigned char *p = (const unsigned char *)text; *p; ++p) printf(" %02X", *p);
  printf("\n");
}

/* Counts the outcome and returns it as 1 or 0, so a caller can print more detail on failure or
   skip checks that depend on this one. The flush keeps the message visible even if a later call
   into the library crashes the process. */
static int check(int ok, const char *fmt, ...) {
  if (ok) {
    ++passed;
    return 1;
  }
  ++failed;
  va_list ap;
  va_start(ap, fmt);
  printf("FAIL: ");
  vprintf(fmt, ap);
  printf("\n");
  va_end(ap);
  fflush(stdout);
  return 0;
}

/* The values are printed in hex as well because long is 32 bits here: a flag word such as
   0xFFFF7FF7 arrives as a negative number, and its bits can be read from the hex form alone. */
static void check_int(const char *what, long got, long want) {
  check(got == want, "%s: got %ld (0x%lX), want %ld (0x%lX)", what, got, (unsigned long)got, want,
        (unsigned long)want);
}

/* Null reads as the empty text, as the host's text members do. */
static const char *or_empty(const char *s) { return s ? s : ""; }

/* Null and the empty text compare as equal here. When the texts differ, print_bytes gets the
   pointer as it came, so a missing text still shows as (null) in the report. The wanted text
   itself must not be null. */
static void check_text(const char *what, const char *got, const char *want) {
  if (!check(strcmp(or_empty(got), want) == 0, "%s: text differs", what)) {
    print_bytes("want ", want);
    print_bytes("got  ", got);
  }
}

/* A text shorter than the head fails too, since its terminator differs from the head's byte at
   that place, and strncmp reads no further than that. */
static void check_starts(const char *what, const char *got, const char *head) {
  if (!check(strncmp(or_empty(got), head, strlen(head)) == 0, "%s: does not start as expected", what)) {
    print_bytes("start", head);
    print_bytes("got  ", got);
  }
}

/* The length test has to come first: with a text of 3 bytes and a tail of 5, the pointer got + n -
   m would lie 2 bytes before the text. */
static void check_ends(const char *what, const char *got, const char *tail) {
  size_t n = strlen(or_empty(got)), m = strlen(tail);
  if (!check(n >= m && strcmp(or_empty(got) + n - m, tail) == 0, "%s: does not end as expected", what)) {
    print_bytes("end  ", tail);
    print_bytes("got  ", got);
  }
}

static void section(const char *name) {
  printf("-- %s\n", name);
  fflush(stdout);
}

/* ---- raw records ------------------------------------------------------------------------------------------ */

/* Every field is a little-endian 32-bit word at a fixed byte offset; pointers are 32 bits here. */
static void put_word(unsigned char *rec, size_t off, uint32_t v) { memcpy(rec + off, &v, 4); }
static void put_ptr(unsigned char *rec, size_t off, const void *p) { put_word(rec, off, (uint32_t)(uintptr_t)p); }
/* Copies the word out instead of casting the byte pointer, which keeps the read valid whatever the
   alignment of the offset or the declared type of the object behind it. */
static uint32_t get_word(const unsigned char *rec, size_t off) {
  uint32_t v;
  memcpy(&v, rec + off, 4);
  return v;
}
/* Hands back the stored pointer itself, not a copy. For the SQL and trace members it is valid
   until the library replaces the text or clear_client_texts frees it. */
static char *get_text(const unsigned char *rec, size_t off) { return (char *)(uintptr_t)get_word(rec, off); }

/* Words the library must not read hold a value that faults if it is ever taken for a pointer. */
#define NOT_READ 0xFFFFFFF1u

/* Texts the library stores into the host's objects come from the process heap on Windows, malloc elsewhere. */
static void host_free(void *p) {
#if defined(_WIN32)
  if (p) HeapFree(GetProcessHeap(), 0, p);
#else
  free(p);
#endif
}
/* Allocates from the same heap that host_free releases to, so texts made here and texts stored by
   the library can be freed by either side. Gives null when memory runs out, which the text checks
   read as empty. */
static char *host_strdup(const char *s) {
  size_t n = strlen(s) + 1;
#if defined(_WIN32)
  char *p = HeapAlloc(GetProcessHeap(), 0, n);
#else
  char *p = malloc(n);
#endif
  if (p) memcpy(p, s, n);
  return p;
}

/* ---- the host's objects ----------------------------------------------------------------------------------- */

typedef void (*any_fn)(void);

/* The first three sizes end just after the last member named below: 500 + 4 = 504 for the client,
   1016 + 4 = 1020 for the report context, 100 + 4 = 104 for the result object. The memcmp checks
   therefore cover each record to its end. */
enum { CLIENT_SIZE = 504, REPORT_SIZE = 1020, RESULT_SIZE = 104, DATASET_SIZE = 16 };
/* Data client members. */
enum {
  CL_CLIENT_CODE = 288, CL_PERIODS = 320, CL_YEAR = 340, CL_LOGIN = 344, CL_MODULE = 372,
  CL_UNIT_CODE = 380, CL_UNIT_NAME = 384, CL_SQL = 496, CL_TRACE = 500
};
/* Report context members. */
enum {
  RC_UNIT_KIND = 776, RC_DATE = 948, RC_AUX = 952, RC_DATE_KIND = 960, RC_DEF_UNIT = 980, RC_UNIT_NAME = 984,
  RC_DEPT = 992, RC_NAME12 = 996, RC_CATEGORY = 1004, RC_CATEGORY_NAME = 1008, RC_AMOUNT_UNIT = 1012,
  RC_AMOUNT_UNIT_NAME = 1016
};
/* Result object members. */
enum { RO_COUNTER = 48, RO_STATUS = 73, RO_DATASET = 100 };

/* The objects are static so that their addresses stay fixed for the whole run: the fakes compare
   the self pointer they receive with these addresses. */
static _Alignas(16) unsigned char client[CLIENT_SIZE];
static _Alignas(16) unsigned char report[REPORT_SIZE];
static _Alignas(16) unsigned char result[RESULT_SIZE];
static _Alignas(16) unsigned char dataset[DATASET_SIZE];

/* What the fakes saw. Only the batch bracket and the result binding go into the event string:
 * P PrepareCaSQL, S SetCaSQL, A SetActive, R SetRemoteServer, N SetProviderName, I IniResult. */
static struct {
  /* Counts calls that arrived with a self pointer other than the expected object. It is summed
     over the whole run and checked once, at the end of test_batch. */
  int wrong_self;
  /* The answer is set by a test before the call and returned by the fake; the other fields on this
     line are what the fake records. ini_answer further down works the same way. */
  int set_mul_answer, set_mul_calls, set_mul_kind, set_mul_zero;
  char set_mul_code[64];
  int sysdate_calls, sysdate_kind;
  int cfg_year_calls, cfg_year_kind;
  char cfg_year_key[64], cfg_year_def[64], cfg_year_suffix[64];
  int ini_answer, counter_at_ini, active_arg;
  void *remote_server;
  char provider[64];
  int sql_null_at_prepare;
  char sql_at_set[4096];
  char events[32];
} host;

/* Appends one letter. The array starts zeroed and its last byte is left alone, so the text stays
   terminated; letters past the 31st are dropped. run_calc clears it before each calculation. */
static void event(char c) {
  size_t n = strlen(host.events);
  if (n + 1 < sizeof host.events) host.events[n] = c;
}
/* The fakes keep copies because an argument need not outlive the call that passed it. A null
   becomes the empty text, and a text too long for its field is cut but still terminated. */
static void copy_text(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", or_empty(src)); }
/* Only counts a mismatch, because it runs in the middle of a library call; the total is reported
   later. */
static void expect_self(void *self, const void *object) {
  if (self != object) ++host.wrong_self;
}

/* The answer decides how the library goes on: test_sql sets 1 for a switch that succeeds and 0 for
   one that fails. */
static int HOSTCALL cl_SetMulTyDB(void *self, int kind, const char *code, int zero) {
  expect_self(self, client);
  ++host.set_mul_calls;
  host.set_mul_kind = kind;
  host.set_mul_zero = zero;
  copy_text(host.set_mul_code, sizeof host.set_mul_code, code);
  return host.set_mul_answer;
}
/* The same year comes back for every kind, so the kind itself must be checked through the recorded
   value: 0 in ordinary SQL calls, 4 after a switched account set. */
static const char *HOSTCALL cl_GetSysDate(void *self, int kind) {
  expect_self(self, client);
  ++host.sysdate_calls;
  host.sysdate_kind = kind;
  return "2004";
}
static const char *HOSTCALL cl_GetLsCfg(void *self, const char *key, const char *def) {
  expect_self(self, client);
  (void)key;
  return def;
}
static const char *HOSTCALL cl_GetLsCfgForYear(void *self, const char *key, const char *def, const char *suffix,
                                               int kind) {
  expect_self(self, client);
  ++host.cfg_year_calls;
  copy_text(host.cfg_year_key, sizeof host.cfg_year_key, key);
  copy_text(host.cfg_year_def, sizeof host.cfg_year_def, def);
  copy_text(host.cfg_year_suffix, sizeof host.cfg_year_suffix, suffix);
  host.cfg_year_kind = kind;
  /* This "800" is the value that the MANDT piece of the expected statements contains, and the text
     expected in the client-code member. Other keys get the caller's default back. */
  return strcmp(or_empty(key), "HZ_MACODE") == 0 ? "800" : def;
}
static void HOSTCALL cl_PrepareCaSQL(void *self) {
  expect_self(self, client);
  event('P');
  /* run_calc empties the member just before the call, so a text found here means that the
     statement was stored too early. */
  host.sql_null_at_prepare = get_text(client, CL_SQL) == NULL;
}
static void HOSTCALL cl_SetCaSQL(void *self) {
  expect_self(self, client);
  event('S');
  /* Takes the statement as it stands at this moment. Looking at the member after the calculation
     could not show whether it was already in place when SetCaSQL ran. */
  copy_text(host.sql_at_set, sizeof host.sql_at_set, get_text(client, CL_SQL));
}
static int HOSTCALL ro_IniResult(void *self) {
  expect_self(self, result);
  event('I');
  /* run_calc seeds the counter with 77, so a 0 seen here shows that the library reset it before
     calling IniResult and not afterwards. */
  host.counter_at_ini = (int)get_word(result, RO_COUNTER);
  return host.ini_answer;
}
static void HOSTCALL ds_SetActive(void *self, int active) {
  expect_self(self, dataset);
  event('A');
  host.active_arg = active;
}
static void HOSTCALL ds_SetRemoteServer(void *self, void *server) {
  expect_self(self, dataset);
  event('R');
  host.remote_server = server;
}
static void HOSTCALL ds_SetProviderName(void *self, const char *name) {
  expect_self(self, dataset);
  event('N');
  copy_text(host.provider, sizeof host.provider, name);
}

/* The tables of operations, in the host's order. */
static any_fn client_table[6] = {(any_fn)cl_SetMulTyDB,      (any_fn)cl_GetSysDate,   (any_fn)cl_GetLsCfg,
                                 (any_fn)cl_GetLsCfgForYear, (any_fn)cl_PrepareCaSQL, (any_fn)cl_SetCaSQL};
static any_fn result_table[1] = {(any_fn)ro_IniResult};
static any_fn dataset_table[3] = {(any_fn)ds_SetActive, (any_fn)ds_SetRemoteServer, (any_fn)ds_SetProviderName};

/* Frees what the library stored in the client and empties the SQL and trace members. */
static void clear_client_texts(void) {
  /* Both members must hold null or a heap text, so setup_objects has to run first. Setting them to
     null after the free makes a second call harmless and lets a test tell a new text from an old
     one. */
  host_free(get_text(client, CL_SQL));
  host_free(get_text(client, CL_TRACE));
  put_ptr(client, CL_SQL, NULL);
  put_ptr(client, CL_TRACE, NULL);
}

static void setup_objects(void) {
  memset(client, 0x5A, sizeof client); /* host-private bytes: the library must leave them alone */
  /* The first word of an object points to its table, and the position in the table selects the
     operation. Reordering a table would make the library call a different fake, with other
     arguments. */
  put_ptr(client, 0, client_table);
  /* Starts empty so that the library has to look the code up. The text it stores here stays for
     the rest of the run and is freed at the end of main. */
  put_ptr(client, CL_CLIENT_CODE, NULL);
  put_word(client, CL_PERIODS, 12);
  /* The texts from here to the unit name are string literals, which must not be freed, unlike the
     SQL and trace texts set below. */
  put_ptr(client, CL_YEAR, "2004");
  put_ptr(client, CL_LOGIN, "20040915");
  put_ptr(client, CL_MODULE, "ZW");
  put_ptr(client, CL_UNIT_CODE, "01");
  put_ptr(client, CL_UNIT_NAME, "UNIT");
  /* Heap texts of the host's own: the library frees them when it replaces them. */
  put_ptr(client, CL_SQL, host_strdup("old sql"));
  put_ptr(client, CL_TRACE, host_strdup("old trace"));

  /* Members that are not set below keep the fill, so they read as 0x5A5A5A5A and not as null.
     run_calc compares the whole record before and after each calculation. */
  memset(report, 0x5A, sizeof report);
  put_word(report, RC_UNIT_KIND, 10);
  put_ptr(report, RC_DATE, "200403");
  put_ptr(report, RC_AUX, "AUX");
  put_ptr(report, RC_DATE_KIND, "01");
  /* The batch statements are expected without the unit join, which depends on no unit being given
     here. A unit set here would call for other expected texts. */
  put_ptr(report, RC_DEF_UNIT, NULL);
  put_ptr(report, RC_UNIT_NAME, "UNITNAME");
  /* test_batch expects this very value where the formula has @BMBH@, so the two have to change
     together. */
  put_ptr(report, RC_DEPT, "D01");
  put_ptr(report, RC_NAME12, "NAME12");
  put_ptr(report, RC_CATEGORY, NULL);
  put_ptr(report, RC_CATEGORY_NAME, "CATNAME");
  put_ptr(report, RC_AMOUNT_UNIT, "1");
  put_ptr(report, RC_AMOUNT_UNIT_NAME, "YUAN");

  memset(result, 0x5A, sizeof result);
  put_ptr(result, 0, result_table);
  /* The data set is reached through the result object alone: the batch request has a field for the
     result and none for the data set. */
  put_ptr(result, RO_DATASET, dataset);
  memset(dataset, 0x5A, sizeof dataset);
  put_ptr(dataset, 0, dataset_table);
}

/* ---- the library ------------------------------------------------------------------------------------------ */

/* The families and the entry points' suffixes, in the library's order (the one list the library is made from). */
#define FAMILY_INDEX(name, kind, measure) name,
#define FAMILY_NAME(name, kind, measure) #name,
#define SUFFIX_NAME(suffix) #suffix,
/* The same list yields both the enumerators and the names, so family_names[WLJE] is "WLJE".
   FAMILIES comes after the last family and so equals their number. */
enum { VORNIX_FAMILIES(FAMILY_INDEX) FAMILIES };
/* Written by hand, unlike the family list, and it has to keep the order of VORNIX_ENTRY_SUFFIXES.
   The entry table is filled from that list's names, so with another order invoke(f, GETTYPE, ...)
   would call a different entry point. */
enum { IFINIT, IFEXIT, GETTYPE, STORAGE, USER, SQLMODE, CALC, SUFFIXES };
static const char *const family_names[FAMILIES] = {VORNIX_FAMILIES(FAMILY_NAME)};
static const char *const suffix_names[SUFFIXES] = {VORNIX_ENTRY_SUFFIXES(SUFFIX_NAME)};

static void *entry[FAMILIES][SUFFIXES];
/* Set at the first call of each entry point, so that the calling convention adds one check per
   entry point however many calls follow. */
static int convention_checked[FAMILIES][SUFFIXES];

static int load_library(void) {
#if defined(_WIN32)
  HMODULE lib = LoadLibraryA(VORNIX_LIBRARY);
  if (!lib) {
    printf("FAIL: LoadLibraryA(\"%s\") failed, error %lu\n", VORNIX_LIBRARY, (unsigned long)GetLastError());
    return 0;
  }
#else
  /* RTLD_NOW makes an unresolved symbol fail here, with a message from dlerror, instead of in the
     middle of a test. RTLD_LOCAL keeps the library's symbols from serving other loaded objects. */
  void *lib = dlopen(VORNIX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    printf("FAIL: dlopen(\"%s\"): %s\n", VORNIX_LIBRARY, dlerror());
    return 0;
  }
#endif
  /* The loop goes on after a missing name, so one run reports them all. A single gap makes main
     skip the tests, since invoke would otherwise call a null pointer. */
  int all = 1;
  for (int f = 0; f < FAMILIES; ++f)
    for (int s = 0; s < SUFFIXES; ++s) {
      char name[64];
      /* Builds plain names such as WLJE_IFInit. On Win32 the lookup needs the exports under just
         these names, without the underscore and "@4" that __stdcall decoration adds. */
      snprintf(name, sizeof name, "%s_%s", family_names[f], suffix_names[s]);
#if defined(_WIN32)
      entry[f][s] = (void *)GetProcAddress(lib, name);
#else
      entry[f][s] = dlsym(lib, name);
#endif
      if (!check(entry[f][s] != NULL, "entry point %s is not exported", name)) all = 0;
    }
  return all;
}

/* Calls an entry point with its one argument on a 16-byte aligned stack and measures how many argument bytes the
 * callee removed: 4 for the Windows standard convention, 0 for the plain C convention of the Linux builds. The
 * stack is restored either way, so a mismatch is reported instead of corrupting this program. */
static int call_raw(void *fn, void *arg, int *popped) {
  int rc, delta;
  /* Copies, because they are bound to ecx and edx as read-write operands: the callee may change
     both registers, and the compiler must not expect the old values afterwards. */
  void *f = fn, *a = arg;
  /* esi keeps the old stack pointer, and a callee preserves it under both conventions. After
     aligning, 12 bytes of padding and the 4-byte argument make 16, so esp is aligned at the call.
     edi holds esp from after the push: a callee that removes 4 bytes leaves esp 4 higher, the
     difference is -4, and negated it gives 4. The memory clobber is needed because the callee
     reads and writes the records behind the pointers. */
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl $12, %%esp\n\t"
      "pushl %[a]\n\t"
      "movl %%esp, %%edi\n\t"
      "call *%[f]\n\t"
      "subl %%esp, %%edi\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(rc), "=D"(delta), [f] "+c"(f), [a] "+d"(a)
      :
      : "esi", "memory", "cc");
  *popped = -delta;
  return rc;
}

#if defined(_WIN32)
enum { CALLEE_POPS = 4 };
#else
enum { CALLEE_POPS = 0 };
#endif

/* The tests reach the library through this function, so load_library must have filled the entry
   table before. The result is what the callee left in eax. */
static int invoke(int fam, int op, void *arg) {
  int popped;
  int rc = call_raw(entry[fam][op], arg, &popped);
  if (!convention_checked[fam][op]) {
    convention_checked[fam][op] = 1;
    check(popped == CALLEE_POPS, "%s_%s: callee removed %d argument bytes, want %d", family_names[fam],
          suffix_names[op], popped, CALLEE_POPS);
  }
  return rc;
}

/* ---- GBK texts -------------------------------------------------------------------------------------------- */

/* 错误的参数个数 */
#define GBK_PARAM_COUNT "\xB4\xED\xCE\xF3\xB5\xC4\xB2\xCE\xCA\xFD\xB8\xF6\xCA\xFD"
/* 错误的财务日期 */
#define GBK_PERIOD "\xB4\xED\xCE\xF3\xB5\xC4\xB2\xC6\xCE\xF1\xC8\xD5\xC6\xDA"
/* 错误的取数对象式 */
#define GBK_ITEM "\xB4\xED\xCE\xF3\xB5\xC4\xC8\xA1\xCA\xFD\xB6\xD4\xCF\xF3\xCA\xBD"
/* 公式过长 */
#define GBK_TOO_LONG "\xB9\xAB\xCA\xBD\xB9\xFD\xB3\xA4"
/* "[函数] " */
#define GBK_TRACE_CALL "[\xBA\xAF\xCA\xFD] "
/* " [取数SQL] " */
#define GBK_TRACE_SQL " [\xC8\xA1\xCA\xFDSQL] "
/* "[取数] 连接帐套失败." */
#define GBK_CONNECT_FAILED "[\xC8\xA1\xCA\xFD] \xC1\xAC\xBD\xD3\xD5\xCA\xCC\xD7\xCA\xA7\xB0\xDC."

/* ---- lifecycle and type flags ----------------------------------------------------------------------------- */

static void test_lifecycle(void) {
  section("lifecycle");
  for (int f = 0; f < FAMILIES; ++f) {
    char what[64];
    snprintf(what, sizeof what, "%s_IFInit", family_names[f]);
    /* Each family goes through one initialisation and two exits before the next one starts, so no
       function object is left over from one round to the next. */
    check_int(what, invoke(f, IFINIT, NULL), 0);
    snprintf(what, sizeof what, "%s_IFExit", family_names[f]);
    check_int(what, invoke(f, IFEXIT, NULL), 0);
    snprintf(what, sizeof what, "%s_IFExit (second, no object)", family_names[f]);
    check_int(what, invoke(f, IFEXIT, NULL), 0);
  }
  /* Two initialisations, one exit: the second exit finds nothing. */
  check_int("WLJE_IFInit", invoke(WLJE, IFINIT, NULL), 0);
  /* The four calls of this sequence go through four different families and each must return 0: an
     exit need not come through the family that was initialised. */
  check_int("WLCBJE_IFInit", invoke(WLCBJE, IFINIT, NULL), 0);
  check_int("WLFLSL_IFExit", invoke(WLFLSL, IFEXIT, NULL), 0);
  check_int("WLPZJE_IFExit (no object)", invoke(WLPZJE, IFEXIT, NULL), 0);
}

static void test_type_flags(void) {
  section("type flags");
  for (int f = 0; f < FAMILIES; ++f) {
    /* The pairs pin down the bits 0x8008 as the ones to clear: 0xFFFF becomes 0x7FF7, 0x8008
       becomes 0, and 0x1234, which has neither bit, stays as it is. The second pair shows that the
       upper 16 bits are kept. */
    static const struct { uint32_t in, out; } cases[] = {
        {0xFFFFu, 0x7FF7u}, {0xFFFFFFFFu, 0xFFFF7FF7u}, {0x8008u, 0u}, {0x1234u, 0x1234u}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
      unsigned char req[36], before[36];
      uint32_t flags = cases[i].in;
      memset(req, 0xCD, sizeof req);
      put_ptr(req, 32, &flags);
      /* The flag word lies outside the record and is reached through the pointer at offset 32. The
         snapshot can therefore demand that the record stays identical while the flags change. */
      memcpy(before, req, sizeof req);
      char what[96];
      snprintf(what, sizeof what, "%s_GetType(0x%X) return", family_names[f], (unsigned)cases[i].in);
      check_int(what, invoke(f, GETTYPE, req), 0);
      snprintf(what, sizeof what, "%s_GetType(0x%X) flag word", family_names[f], (unsigned)cases[i].in);
      check_int(what, (long)flags, (long)cases[i].out);
      check(memcmp(req, before, sizeof req) == 0, "%s_GetType changed its request record", family_names[f]);
    }
    unsigned char req[36], before[36];
    memset(req, 0xCD, sizeof req);
    /* Without a flag word the call must still return 0 and leave the record alone. */
    put_ptr(req, 32, NULL);
    memcpy(before, req, sizeof req);
    char what[96];
    snprintf(what, sizeof what, "%s_GetType(null) return", family_names[f]);
    check_int(what, invoke(f, GETTYPE, req), 0);
    check(memcmp(req, before, sizeof req) == 0, "%s_GetType(null) wrote into its request", family_names[f]);
  }
}

/* ---- storage and user mode -------------------------------------------------------------------------------- */

enum { RESULT_BUFFER = 751, CANARY = 0xA5 };

/* Runs a storage- or user-mode call and checks return code and output; the host's buffer is exactly 751 bytes
 * followed by guard bytes that must stay untouched. */
static void run_mode(int fam, int op, const char *call, int want_rc, const char *want_out) {
  static unsigned char buffer[RESULT_BUFFER + 64];
  unsigned char req[36], before[36];
  /* The fill is not zero, so a terminator found later was written by the library. With a zeroed
     buffer a missing one would go unnoticed. */
  memset(buffer, CANARY, sizeof buffer);
  memset(req, 0, sizeof req);
  put_word(req, 0, NOT_READ);
  put_ptr(req, 4, client);
  put_ptr(req, 8, call);
  put_word(req, 12, NOT_READ);
  put_ptr(req, 16, NULL); /* no report context: the dates come from 24 and 28 */
  put_word(req, 20, NOT_READ); /* the host's second pointer is taken over, never dereferenced */
  put_ptr(req, 24, "200403");
  put_ptr(req, 28, "AUX");
  put_ptr(req, 32, buffer);
  memcpy(before, req, sizeof req);

  int rc = invoke(fam, op, req);
  char what[160];
  /* The call is cut to 60 characters because the length cases in test_modes pass formulas of more
     than 700, which would fill the label and the failure message. */
  snprintf(what, sizeof what, "%s_%s(%.60s%s) return", family_names[fam], suffix_names[op], call,
           strlen(call) > 60 ? "..." : "");
  check_int(what, rc, want_rc);
  /* The search stops at 751 bytes, the size the host grants, so the longest output that passes has
     750 characters and its terminator. */
  const unsigned char *nul = memchr(buffer, 0, RESULT_BUFFER);
  snprintf(what, sizeof what, "%s_%s(%.60s%s) output", family_names[fam], suffix_names[op], call,
           strlen(call) > 60 ? "..." : "");
  /* The texts are compared only once a terminator is known to exist, because strcmp would
     otherwise read on past the host's part of the buffer. */
  if (check(nul != NULL, "%s: no NUL within the 751-byte buffer", what)) check_text(what, (char *)buffer, want_out);
  int guard_ok = 1;
  for (size_t i = RESULT_BUFFER; i < sizeof buffer; ++i) guard_ok &= buffer[i] == CANARY;
  check(guard_ok, "%s: wrote past the 751-byte buffer", what);
  check(memcmp(req, before, sizeof req) == 0, "%s: changed the host's request record", what);
}

struct mode_case {
  int fam, op;
  const char *call;
  int rc;
  const char *out;
};

/* Storage form writes out every argument: WLJE(1001,DQYE) gains three leading zeros and a final 0
   for the absent expression, and WLCBJE carries one code more. User form drops them again, keeping
   what is needed: (0,0,5,...) leaves just 5, while (2005,0,0,...) keeps 2005,0. A refused formula
   returns 4096 and puts the message into the output buffer in place of a formula. */
static const struct mode_case mode_cases[] = {
    {WLJE, STORAGE, "WLJE(1001,DQYE)", 0, "WLJE_(0,0,0,1001,DQYE,0)"},
    {WLJE, STORAGE, "WLJE( 2005 , 3 ,0,1001,DQYE)", 0, "WLJE_(2005,3,0,1001,DQYE,0)"},
    {WLJE, STORAGE, "WLJE(2005,3,1001,DQYE,WLBH='A1')", 0, "WLJE_(2005,3,0,1001,DQYE,WLBH='A1')"},
    {WLJE, STORAGE, "WLJE(DQYE)", 4096, GBK_PARAM_COUNT},
    {WLJE, STORAGE, "WLJE(1,2,3,4,5,6,7)", 4096, GBK_PARAM_COUNT},
    {WLJE, STORAGE, "WLJE(1900,1,0,1001,DQYE,0)", 4096, GBK_PERIOD},
    {WLJE, STORAGE, "WLJE(1001,DFFS)", 4096, GBK_ITEM},
    {WLSL, STORAGE, "WLSL(1001,DQYE)", 0, "WLSL_(0,0,0,1001,DQYE,0)"},
    {WLPZJE, STORAGE, "WLPZJE(1001,JFFS)", 0, "WLPZJE_(0,0,0,1001,JFFS,0)"},
    {WLPZSL, STORAGE, "WLPZSL(2004,3,1001,DFLJ)", 0, "WLPZSL_(2004,3,0,1001,DFLJ,0)"},
    {WLPZSL, STORAGE, "WLPZSL(1001,DQYE)", 4096, GBK_ITEM},
    {WLCBJE, STORAGE, "WLCBJE(1001,2001,DFFS)", 0, "WLCBJE_(0,0,0,1001,2001,DFFS,0)"},
    {WLCBJE, STORAGE, "WLCBJE(1001,DFFS)", 4096, GBK_PARAM_COUNT},
    {WLCBSL, STORAGE, "WLCBSL(2004,3,0,1001,2001,JFLJ)", 0, "WLCBSL_(2004,3,0,1001,2001,JFLJ,0)"},
    {WLFLJE, STORAGE, "WLFLJE(1001,DQYE)", 0, "WLFLJE_(0,0,0,1001,DQYE,0)"},
    {WLFLSL, STORAGE, "WLFLSL(1001,JFFS)", 4096, GBK_ITEM},
    {WLJE, USER, "WLJE_(0,0,0,1001,DQYE,0)", 0, "WLJE(1001,DQYE)"},
    {WLJE, USER, "WLJE_(2005,3,0,1001,DQYE,0)", 0, "WLJE(2005,3,1001,DQYE)"},
    {WLJE, USER, "WLJE_(0,0,5,1001,DQYE,WLBH='A1')", 0, "WLJE(5,1001,DQYE,WLBH='A1')"},
    {WLSL, USER, "WLSL_(0,0,0,1001,DQYE,0)", 0, "WLSL(1001,DQYE)"},
    {WLPZJE, USER, "WLPZJE_(0,0,0,1001,JFFS,0)", 0, "WLPZJE(1001,JFFS)"},
    {WLPZSL, USER, "WLPZSL_(2004,3,0,1001,DFLJ,0)", 0, "WLPZSL(2004,3,1001,DFLJ)"},
    {WLCBJE, USER, "WLCBJE_(0,0,0,1001,2001,DFFS,0)", 0, "WLCBJE(1001,2001,DFFS)"},
    {WLCBSL, USER, "WLCBSL_(2004,3,0,1001,2001,JFLJ,0)", 0, "WLCBSL(2004,3,1001,2001,JFLJ)"},
    {WLFLJE, USER, "WLFLJE_(0,0,0,1001,DQYE,0)", 0, "WLFLJE(1001,DQYE)"},
    {WLFLSL, USER, "WLFLSL_(2005,0,0,1001,DQYE,0)", 0, "WLFLSL(2005,0,1001,DQYE)"},
};

/* A call whose material code makes the output exactly `total` bytes long. */
static void long_call(char *out, size_t size, const char *head, size_t code_len, const char *tail) {
  /* The buffer must be longer than head and code together: the remaining size passed to snprintf
     is unsigned and would wrap round to a huge number. The terminator comes from that last
     snprintf. */
  size_t n = strlen(head);
  memcpy(out, head, n);
  memset(out + n, '7', code_len);
  snprintf(out + n + code_len, size - n - code_len, "%s", tail);
}

static void test_modes(void) {
  section("storage and user mode");
  for (size_t i = 0; i < sizeof mode_cases / sizeof mode_cases[0]; ++i)
    run_mode(mode_cases[i].fam, mode_cases[i].op, mode_cases[i].call, mode_cases[i].rc, mode_cases[i].out);

  /* 750 output bytes come back whole; one more and the formula is refused rather than cut. */
  static char call[1024], want[1024];
  /* The head "WLJE_(0,0,0," has 12 bytes and the tail ",DQYE,0)" has 8, so a code of 730 digits
     gives 750. The input is shorter than the output here, since storage form adds the zeros. */
  long_call(call, sizeof call, "WLJE(", 730, ",DQYE)");
  long_call(want, sizeof want, "WLJE_(0,0,0,", 730, ",DQYE,0)");
  check_int("storage output of the 750-byte case is 750 bytes", (long)strlen(want), 750);
  run_mode(WLJE, STORAGE, call, 0, want);
  long_call(call, sizeof call, "WLJE(", 731, ",DQYE)");
  run_mode(WLJE, STORAGE, call, 4096, GBK_TOO_LONG);
  /* In user form the output is the shorter side: 5 bytes of "WLJE(", 739 digits and 6 bytes of
     ",DQYE)" make 750. */
  long_call(call, sizeof call, "WLJE_(0,0,0,", 739, ",DQYE,0)");
  long_call(want, sizeof want, "WLJE(", 739, ",DQYE)");
  check_int("user output of the 750-byte case is 750 bytes", (long)strlen(want), 750);
  run_mode(WLJE, USER, call, 0, want);
  long_call(call, sizeof call, "WLJE_(0,0,0,", 740, ",DQYE,0)");
  run_mode(WLJE, USER, call, 4096, GBK_TOO_LONG);
}

/* ---- SQL mode --------------------------------------------------------------------------------------------- */

#define MAT "YEB.MATNR>='1001' and YEB.MATNR<='1001A' "
/* The uneven spaces in these pieces belong to the expected statement, which is compared byte for
   byte; tidying them would fail the tests. */
#define KOSTL " and YEB.KOSTL>='2001' and YEB.KOSTL<='2001A' "
#define MANDT " and    YEB.MANDT='800' "
#define GROUP " group by  YEB.MATNR"
#define GROUP_CB " group by  YEB.MATNR,YEB.KOSTL"
#define VOUCHER_YEAR " and YEB.GJAHR='2004' "
/* Goes together with ",HZDWZD DWZD" in the from part of the one case that names a unit. The unit
   01 appears as the prefix in LIKE '01%'. */
#define UNIT_01                                                                                                   \
  " and YEB.BUKRS = DWZD_SAPCODE and DWZD.DWZD_BH LIKE '01%'   and DWZD.DWZD_MX='1'   and DWZD.DWZD_SAPCODE IS " \
  "NOT NULL   "

/* The first rows of the table below must stay one per family, each at its family's index:
   test_batch and test_without_object pick a row by family number. Further cases belong at the end. */
struct sql_case {
  int fam;
  /* In the rows with DFFS or DFLJ the sum is negated and SHKZG is 'H'; with JFFS or JFLJ it is
     plain and 'S'. The ending FS compares the month with "=", LJ with "<=". For DQYE the year and
     month go into the table name instead: 2003,12 gives MMYE200312. */
  const char *call, *def_unit, *sql;
};

/* One call per family first (the first one fills the client-code cache), then the pieces that depend on the
 * call: another year, an object expression, the unit join, the group code, a switched account set. */
static const struct sql_case sql_cases[] = {
    {WLJE, "WLJE_(2004,3,0,1001,DQYE,0)", NULL,
     " select sum(YEB.SALK3) from   MMYE200403 YEB  where  " MAT MANDT GROUP},
    {WLSL, "WLSL_(2004,3,0,1001,DQYE,0)", NULL,
     " select sum(YEB.LBKUM) from   MMYE200403 YEB  where  " MAT MANDT GROUP},
    {WLPZJE, "WLPZJE_(2004,3,0,1001,DFFS,0)", NULL,
     " select -sum(YEB.DMBTR) from   PSMMPZ YEB  where  " MAT VOUCHER_YEAR
     " and substr(YEB.BLDAT,5,2)='03' and YEB.SHKZG='H' " MANDT GROUP},
    {WLPZSL, "WLPZSL_(2004,3,0,1001,JFLJ,0)", NULL,
     " select sum(YEB.MENGE) from   PSMMPZ YEB  where  " MAT VOUCHER_YEAR
     " and substr(YEB.BLDAT,5,2)<='03' and YEB.SHKZG='S' " MANDT GROUP},
    {WLCBJE, "WLCBJE_(2004,3,0,1001,2001,JFFS,0)", NULL,
     " select sum(YEB.JE) from   PSMMCBPZ YEB  where  " MAT KOSTL VOUCHER_YEAR
     " and substr(YEB.BLDAT,5,2)='03' and YEB.SHKZG='S' " MANDT GROUP_CB},
    {WLCBSL, "WLCBSL_(2004,3,0,1001,2001,DFLJ,0)", NULL,
     " select -sum(YEB.SL) from   PSMMCBPZ YEB  where  " MAT KOSTL VOUCHER_YEAR
     " and substr(YEB.BLDAT,5,2)<='03' and YEB.SHKZG='H' " MANDT GROUP_CB},
    {WLFLJE, "WLFLJE_(2004,3,0,1001,DQYE,0)", NULL,
     " select sum(YEB.SALK3) from   MMFL200403 YEB  where  " MAT MANDT GROUP},
    {WLFLSL, "WLFLSL_(2004,3,0,1001,DQYE,0)", NULL,
     " select sum(YEB.LBKUM) from   MMFL200403 YEB  where  " MAT MANDT GROUP},
    {WLJE, "WLJE_(2003,12,0,1001,DQYE,WLBH LIKE '10%')", NULL,
     " select sum(YEB.SALK3) from   MMYE200312 YEB  where  " MAT " and    (YEB.MATNR LIKE '10%')" MANDT GROUP},
    {WLJE, "WLJE_(2004,3,0,1001,DQYE,0)", "01",
     " select sum(YEB.SALK3) from   MMYE200403 YEB  ,HZDWZD DWZD  where  " MAT MANDT UNIT_01 GROUP},
    {WLJE, "WLJE_(2004,3,0,1001,DQYE,JTDM='900')", NULL,
     " select sum(YEB.SALK3) from   MMYE200403 YEB  where  " MAT " and    (YEB.MANDT='900')" GROUP},
};

/* Builds a TSqlRequest, runs it, and returns the code. */
static int run_sql(int fam, const char *call, const char *def_unit) {
  /* This record is 52 bytes long, against 36 for the storage and user modes, and its fields lie
     elsewhere: the unit at 20 and the date at 16, for instance. */
  unsigned char req[52], before[52];
  memset(req, 0, sizeof req);
  put_word(req, 0, NOT_READ);
  put_ptr(req, 4, client);
  put_ptr(req, 8, call);
  put_ptr(req, 12, "AUX");
  put_ptr(req, 16, "200403");
  put_ptr(req, 20, def_unit);
  put_ptr(req, 24, NULL);
  put_word(req, 28, NOT_READ);
  put_ptr(req, 32, "01");
  put_ptr(req, 36, NULL);
  put_word(req, 40, NOT_READ);
  put_word(req, 44, NOT_READ);
  put_word(req, 48, 0);
  memcpy(before, req, sizeof req);
  /* Empties the members first, so that the texts checked afterwards can only come from this call
     and a leftover from the previous case cannot pass. */
  clear_client_texts();
  int rc = invoke(fam, SQLMODE, req);
  check(memcmp(req, before, sizeof req) == 0, "%s_SQLMode(%s) changed the host's request", family_names[fam], call);
  return rc;
}

/* Checks the statement in full but the trace only at its two ends: the call must open it and the
   statement must close it. What stands between them is left unchecked. */
static void check_statement(const char *what, const char *call, const char *want_sql) {
  char label[256], head[512], tail[4096];
  snprintf(label, sizeof label, "%s SQL text", what);
  check_text(label, get_text(client, CL_SQL), want_sql);
  snprintf(head, sizeof head, GBK_TRACE_CALL "%s", call);
  snprintf(tail, sizeof tail, GBK_TRACE_SQL "%s", want_sql);
  snprintf(label, sizeof label, "%s trace text", what);
  check_starts(label, get_text(client, CL_TRACE), head);
  check_ends(label, get_text(client, CL_TRACE), tail);
}

static void test_sql(void) {
  section("SQL mode");
  host.set_mul_answer = 1;
  for (size_t i = 0; i < sizeof sql_cases / sizeof sql_cases[0]; ++i) {
    const struct sql_case *c = &sql_cases[i];
    char what[160];
    /* The fake's counter runs on through the whole program, so a single call is recognised by the
       difference from this value. */
    int sysdate_before = host.sysdate_calls;
    snprintf(what, sizeof what, "%s_SQLMode(%s)%s", family_names[c->fam], c->call, c->def_unit ? " unit 01" : "");
    check_int(what, run_sql(c->fam, c->call, c->def_unit), 0);
    check_statement(what, c->call, c->sql);
    check(host.sysdate_calls == sysdate_before + 1 && host.sysdate_kind == 0,
          "%s: GetSysDate calls %d kind %d, want one call with kind 0", what, host.sysdate_calls - sysdate_before,
          host.sysdate_kind);
    if (i == 0) {
      /* The count runs from the start of the program, so the batch calculation in
         test_without_object, which already needs the client code, falls under the same single
         lookup. */
      check_int("client-code lookups after the first SQL call", host.cfg_year_calls, 1);
      check_text("client-code lookup key", host.cfg_year_key, "HZ_MACODE");
      check_text("client-code lookup default", host.cfg_year_def, "000");
      check_text("client-code lookup year suffix", host.cfg_year_suffix, "");
      check_int("client-code lookup kind", host.cfg_year_kind, 0);
      check_text("client-code cache (client +288)", get_text(client, CL_CLIENT_CODE), "800");
    }
  }
  check_int("client-code lookups after all SQL calls (cached)", host.cfg_year_calls, 1);
  /* Has to stand before the ZTBH calls below, because the counter is not reset; the check after
     the switch then relies on a total of exactly 1. */
  check_int("SetMulTyDB calls without ZTBH", host.set_mul_calls, 0);

  /* Another account set, switched to: the clause becomes " 2>1 " and the period asks for that set's year. */
  const char *call = "WLJE_(2004,3,0,1001,DQYE,ZTBH=002)";
  check_int("WLJE_SQLMode(ZTBH=002, switch succeeds)", run_sql(WLJE, call, NULL), 0);
  check_statement("WLJE_SQLMode(ZTBH=002, switch succeeds)", call,
                  " select sum(YEB.SALK3) from   MMYE200403 YEB  where  " MAT " and    ( 2>1 )" MANDT GROUP);
  check(host.set_mul_calls == 1 && host.set_mul_kind == 12 && strcmp(host.set_mul_code, "002") == 0 &&
            host.set_mul_zero == 0,
        "SetMulTyDB: calls %d, args (%d, \"%s\", %d), want one call (12, \"002\", 0)", host.set_mul_calls,
        host.set_mul_kind, host.set_mul_code, host.set_mul_zero);
  check_int("GetSysDate kind after a switch", host.sysdate_kind, 4);

  /* The switch fails: the no-rows statement, the failure in the trace and the error code. */
  host.set_mul_answer = 0;
  check_int("WLJE_SQLMode(ZTBH=002, switch fails)", run_sql(WLJE, call, NULL), 4096);
  /* A failed switch still leaves a statement in the client, one whose condition 2<1 holds for no
     row, besides returning 4096. */
  check_text("failed switch SQL text", get_text(client, CL_SQL), "select distinct 8 from LSCONF where 2<1");
  char head[256];
  snprintf(head, sizeof head, GBK_TRACE_CALL "%s", call);
  check_starts("failed switch trace text", get_text(client, CL_TRACE), head);
  check_ends("failed switch trace text", get_text(client, CL_TRACE), GBK_CONNECT_FAILED);
  /* Put back so that the tests after this one start with a host whose switches succeed. */
  host.set_mul_answer = 1;
}

/* ---- batch calculation ------------------------------------------------------------------------------------ */

static void run_calc(int fam, const char *formula, const char *want_call, const char *want_sql, int ini_answer) {
  unsigned char req[52], before[52], report_before[REPORT_SIZE], result_before[RESULT_SIZE];
  memset(req, 0, sizeof req);
  put_word(req, 0, NOT_READ);
  put_ptr(req, 4, client);
  put_ptr(req, 8, formula);
  put_word(req, 12, NOT_READ);
  put_ptr(req, 16, report);
  put_word(req, 20, NOT_READ);
  put_word(req, 24, NOT_READ);
  put_ptr(req, 28, result);
  put_word(req, 32, NOT_READ);
  put_ptr(req, 36, NULL);
  put_word(req, 40, NOT_READ);
  put_word(req, 44, NOT_READ);
  put_word(req, 48, 0);
  memcpy(before, req, sizeof req);

  /* Any value but 0 would do: the calculation must set the counter to 0, and starting from 0 would
     hide a missing write. */
  put_word(result, RO_COUNTER, 77);
  /* The byte starts at a value other than the expected one: 0 when 1 is expected, 0xCC when 0 is
     expected. Either way the check passes only if the library wrote it. */
  result[RO_STATUS] = ini_answer ? 0 : 0xCC;
  memcpy(report_before, report, sizeof report);
  memcpy(result_before, result, sizeof result);
  clear_client_texts();
  memset(host.events, 0, sizeof host.events);
  host.ini_answer = ini_answer;
  /* Starts at a value that the checks do not accept, as active_arg does on the next line, so a
     fake that was not called cannot look like a correct call. */
  host.counter_at_ini = -1;
  host.active_arg = -1;
  host.remote_server = NULL;
  host.provider[0] = 0;
  host.sql_null_at_prepare = 0;
  host.sql_at_set[0] = 0;

  char what[160];
  snprintf(what, sizeof what, "%s_Calculate(%s)", family_names[fam], formula);
  /* The return code must be 0 even when IniResult answers 0; that answer is expected in the status
     byte alone. */
  check_int(what, invoke(fam, CALC, req), 0);
  check(strcmp(host.events, "PSARNI") == 0,
        "%s: host calls \"%s\", want \"PSARNI\" (PrepareCaSQL, SetCaSQL, SetActive, SetRemoteServer, "
        "SetProviderName, IniResult)",
        what, host.events);
  check(host.sql_null_at_prepare, "%s: the statement was stored before PrepareCaSQL", what);
  char label[200];
  snprintf(label, sizeof label, "%s SQL text at SetCaSQL", what);
  check_text(label, host.sql_at_set, want_sql);
  check_statement(what, want_call, want_sql);
  check_int("data set Active", host.active_arg, 0);
  check(host.remote_server == (void *)client, "%s: RemoteServer %p, want the data client %p", what,
        host.remote_server, (void *)client);
  check_text("data set ProviderName", host.provider, "CaPvd");
  check_int("result counter when IniResult runs", host.counter_at_ini, 0);
  check_int("result counter (+48)", (long)get_word(result, RO_COUNTER), 0);
  check_int("result status byte (+73)", result[RO_STATUS], ini_answer);
  /* Only the counter and the status byte of the result object change; the report context not at all. */
  memcpy(result_before + RO_COUNTER, result + RO_COUNTER, 4);
  result_before[RO_STATUS] = result[RO_STATUS];
  check(memcmp(result, result_before, sizeof result) == 0, "%s: changed other bytes of the result object", what);
  check(memcmp(report, report_before, sizeof report) == 0, "%s: changed the report context", what);
  check(memcmp(req, before, sizeof req) == 0, "%s: changed the host's request", what);
}

static void test_batch(void) {
  section("batch calculation");
  for (int f = 0; f < FAMILIES; ++f) {
    const struct sql_case *c = &sql_cases[f];
    /* Even family numbers get the answer 1 from IniResult and odd ones 0, so both status values
       are exercised over the loop. */
    run_calc(c->fam, c->call, c->call, c->sql, f % 2 == 0);
  }
  /* The department macro is filled from the report context. */
  run_calc(WLJE, "WLJE_(2004,3,0,1001,DQYE,GSDM='@BMBH@')", "WLJE_(2004,3,0,1001,DQYE,GSDM='D01')",
           " select sum(YEB.SALK3) from   MMYE200403 YEB  where  " MAT " and    (YEB.BUKRS='D01')" MANDT GROUP, 1);
  /* The family is the entry point's, not the formula's name. */
  run_calc(WLPZJE, "WLJE_(2004,3,0,1001,DFFS,0)", "WLJE_(2004,3,0,1001,DFFS,0)", sql_cases[WLPZJE].sql, 1);
  check_int("self pointers the library passed wrongly", host.wrong_self, 0);
}

/* ---- calls without a live function object ----------------------------------------------------------------- */

static void test_without_object(void) {
  /* Relies on running after the exits of test_lifecycle and before main initialises the families.
     The exit after each call clears away what the call may have created, so the second one starts
     without an object too. */
  section("calls without an initialisation");
  run_mode(WLJE, STORAGE, "WLJE(1001,DQYE)", 0, "WLJE_(0,0,0,1001,DQYE,0)");
  check_int("WLJE_IFExit", invoke(WLJE, IFEXIT, NULL), 0);
  run_calc(WLSL, sql_cases[WLSL].call, sql_cases[WLSL].call, sql_cases[WLSL].sql, 1);
  check_int("WLSL_IFExit", invoke(WLSL, IFEXIT, NULL), 0);
}

int main(void) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  setup_objects();
  if (load_library()) {
    test_lifecycle();
    test_type_flags();
    test_without_object();
    /* From here on the tests run with an initialised object. The same number of exits follows
       them, and each must return 0 even if an earlier one has already released the object. */
    for (int f = 0; f < FAMILIES; ++f) check_int(family_names[f], invoke(f, IFINIT, NULL), 0);
    test_modes();
    test_sql();
    test_batch();
    for (int f = 0; f < FAMILIES; ++f) check_int("final IFExit", invoke(f, IFEXIT, NULL), 0);
  }
  clear_client_texts();
  /* Comes after the last library call, since the cached code is in use until then. If the library
     did not load, the member is still null and nothing is freed. */
  host_free(get_text(client, CL_CLIENT_CODE));
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
