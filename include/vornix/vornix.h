/* vornix.h: the boundary between the report engine (the host) and the Vornix function library, for hosts
 * written in C (C89 and later) or C++. It stands alone: it needs <stddef.h> only, and the library's own C++
 * headers are checked against it when the library is built, so the two cannot drift.
 *
 * Exported interface: the records, the host objects and their tables of operations are fixed; new entry points,
 * operations and members are added at the end only.
 *
 * Layout. Every field of a request record is one 32-bit word in the 32-bit host's layout (vornix.dll and the
 * -m32 build), and the host objects' members lie at fixed byte offsets; the offsets in the comments are those
 * of that layout, checked below in every 32-bit build. Plain words are unsigned int or int (32 bits on every
 * platform the library builds for; <stdint.h> is not in C89), text and object fields are pointers. A 64-bit
 * build (libvornix.so on x86_64) has the same declarations in its natural layout: pointers are 8 bytes there,
 * so the offsets differ, but host and library still agree.
 *
 * Texts are NUL-terminated GBK (code page 936) bytes.
 * - The library reads the texts the host hands in (request fields, object members, the answers of the client's
 *   operations) during the call only; a null pointer reads as the empty text.
 * - A text the client's operation answers belongs to the client and must stay valid until the client's next
 *   operation is called; the library copies it before calling again.
 * - The library writes three texts into the data client: pszSQL and pszTrace (SQL mode and the batch
 *   calculation) and pszClientCode (a cache SQL mode fills once, when it is empty). Each new text is allocated
 *   by the library and the previous value freed by it; an empty text is stored as null. They come from the one
 *   allocator both sides reach: on Windows the process heap (HeapAlloc / HeapFree on GetProcessHeap()),
 *   elsewhere malloc / free. The host owns them once written: it frees them the same way when it is done (at
 *   the latest with its client), and whatever it leaves in these members must be null or from that allocator.
 * - Storage and user mode write into the host's buffer pResult, which must hold VORNIX_RESULT_BUFFER_SIZE
 *   (751) bytes: at most 750 bytes of text and the NUL. A longer output is refused whole (the error text, and
 *   VORNIX_FAILED), never cut.
 *
 * Entry points answer VORNIX_OK (0) when the call succeeded and VORNIX_FAILED (4096) when it did not; the reason
 * is then in the result buffer (storage and user mode) or in the trace (SQL mode). */
#ifndef VORNIX_VORNIX_H
#define VORNIX_VORNIX_H

#include <stddef.h>

/* The calling convention of every function that crosses the boundary, both ways: the entry points the host
 * calls and the operations of the host's objects the library calls. The host's engine calls its plug-ins with
 * __stdcall on Windows (the callee removes the argument); Linux has one convention, the platform's own. */
#if defined(_WIN32)
#define VORNIX_CALL __stdcall
#else
#define VORNIX_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define VORNIX_OK 0
#define VORNIX_FAILED 4096

#define VORNIX_RESULT_TEXT_MAX 750
#define VORNIX_RESULT_BUFFER_SIZE 751 /* VORNIX_RESULT_TEXT_MAX + 1 for the NUL */

/* The provider the result object's data set is bound to by Calculate. */
#define VORNIX_PROVIDER_NAME "CaPvd"
/* A line of the trace text that tells a failure (a connection refused, say) begins with this, in GBK: "[取数] ".
 * The message follows it. */
#define VORNIX_TRACE_FAILURE "[\xC8\xA1\xCA\xFD] "

/* The bits of the host's type-flag word that GetType clears: bit 3 and bit 15. */
#define VORNIX_TYPE_FLAG_BIT3 0x8u
#define VORNIX_TYPE_FLAG_BIT15 0x8000u

typedef struct VornixClient VornixClient;
typedef struct VornixReport VornixReport;
typedef struct VornixResult VornixResult;
typedef struct VornixDataSet VornixDataSet;

/* ---- Request records -------------------------------------------------------------------------------------
 * The host's, used only during the call that hands them in and never written by the library. Reserved words
 * are the host's: the library does not read them. */

/* Storage mode (user form in, storage form out) and user mode (the reverse). */
typedef struct VornixModeRequest {
  unsigned int reserved0;
  VornixClient *pClient;     /* 4: may be null; asked for its period count and current year */
  const char *pszCall;       /* 8: the formula to convert */
  unsigned int reserved12;
  VornixReport *pReport;     /* 16: may be null */
  void *pHostAux;            /* 20: kept, never dereferenced */
  const char *pszReportDate; /* 24: read only when pReport is null */
  const char *pszReportAux;  /* 28: read only when pReport is null */
  char *pResult;             /* 32: VORNIX_RESULT_BUFFER_SIZE bytes; the converted formula or the error text */
} VornixModeRequest;

/* GetType: only the word at offset 32 is read. */
typedef struct VornixTypeRequest {
  unsigned int reserved[8];
  unsigned int *pTypeFlags; /* 32: may be null; VORNIX_TYPE_FLAG_BIT3 and _BIT15 are cleared in it */
} VornixTypeRequest;

/* SQL mode: the storage form in, the statement and the trace out, into pClient's pszSQL and pszTrace. */
typedef struct VornixSqlRequest {
  unsigned int reserved0;
  VornixClient *pClient;     /* 4: may be null (nothing is stored then) */
  const char *pszCall;       /* 8: storage form */
  const char *pszReportAux;  /* 12 */
  const char *pszReportDate; /* 16: year in bytes 1-4, month in bytes 5-6 */
  const char *pszDefUnit;    /* 20: default unit code */
  const char *pszHostExtra1; /* 24: category code of the report */
  unsigned int reserved28;
  const char *pszDateKind;   /* 32 */
  const char *pszHostExtra2; /* 36 */
  unsigned int reserved40;
  unsigned int reserved44;
  unsigned int nFlags;       /* 48 */
} VornixSqlRequest;

/* Calculate (the batch calculation of one report cell): at least 52 bytes. The formula's report macros are
 * expanded, the family's SQL mode builds the statement between the client's PrepareCaSQL and SetCaSQL, and the
 * result object is bound to the client through its data set (provider "CaPvd") and initialised. In the 32-bit
 * layout the first 52 bytes travel on, as they are, into the SQL-mode request built from it. */
typedef struct VornixCalcRequest {
  unsigned int word0;        /* passed on */
  VornixClient *pClient;     /* 4: required */
  const char *pszFormula;    /* 8: storage form, may hold report macros */
  unsigned int reserved12;
  VornixReport *pReport;     /* 16: required */
  unsigned int reserved20;
  unsigned int reserved24;
  VornixResult *pResult;     /* 28: may be null */
  unsigned int reserved32;
  const char *pszFurther;    /* 36: passed on as pszHostExtra2 */
  unsigned int reserved40;
  unsigned int word44;       /* passed on */
  unsigned int nFlags;       /* 48: passed on */
} VornixCalcRequest;

/* ---- The host's objects ----------------------------------------------------------------------------------
 * The host implements them; the library never creates, copies or frees one. An object starts with a pointer to
 * its table of operations, in the order below (append only); each operation takes the object as its first
 * argument. Reserved bytes belong to the host and are never touched; their sizes are those of the 32-bit
 * layout. The host's object may be larger: the library reaches no further than the members declared here. */

/* The data client: the account set the statements run on. */
typedef struct VornixClientOps {
  /* Switches to another account set: kind 12, the account-set code, 0. Non-zero when the client now works on
   * it, 0 when the connection failed. */
  int(VORNIX_CALL *SetMulTyDB)(VornixClient *self, int kind, const char *accountSet, int reserved);
  /* The account set's current financial year as text (kind 0: the current account set, 4: the one switched
   * to). */
  const char *(VORNIX_CALL *GetSysDate)(VornixClient *self, int kind);
  /* The configuration value of key, or defaultValue when the key has none. */
  const char *(VORNIX_CALL *GetLsCfg)(VornixClient *self, const char *key, const char *defaultValue);
  /* The same for the year of table suffix yearSuffix and the account set of kind (0 or 4). */
  const char *(VORNIX_CALL *GetLsCfgForYear)(VornixClient *self, const char *key, const char *defaultValue,
                                             const char *yearSuffix, int kind);
  /* The batch bracket: before a cell's statement is built, and once it is left in pszSQL. */
  void(VORNIX_CALL *PrepareCaSQL)(VornixClient *self);
  void(VORNIX_CALL *SetCaSQL)(VornixClient *self);
} VornixClientOps;

struct VornixClient {
  const VornixClientOps *ops; /* 0 */
  unsigned char reserved0[284];
  char *pszClientCode;        /* 288: written by the library (see the text rules above) */
  unsigned char reserved1[28];
  int nPeriodCount;           /* 320: periods in a financial year */
  unsigned char reserved2[16];
  char *pszCurrentYear;       /* 340: the year in its first four bytes */
  char *pszLoginDate;         /* 344: YYYYMMDD */
  unsigned char reserved3[24];
  char *pszModule;            /* 372: "HZ" selects the consolidation key */
  unsigned char reserved4[4];
  char *pszOwnUnitCode;       /* 380 */
  char *pszOwnUnitName;       /* 384 */
  unsigned char reserved5[108];
  char *pszSQL;               /* 496: the last statement, written by the library */
  char *pszTrace;             /* 500: its trace text, written by the library */
};

/* The report context: the report being calculated, read only. */
struct VornixReport {
  unsigned char reserved0[776];
  int nUnitKind;              /* 776: 10 a unit, 11 a category, 12 a named unit; other: the client's own unit */
  unsigned char reserved1[168];
  char *pszReportDate;        /* 948: year in bytes 1-4, month in bytes 5-6 */
  char *pszReportAux;         /* 952 */
  unsigned char reserved2[4];
  char *pszDateKind;          /* 960: "03": the client's login date */
  unsigned char reserved3[16];
  char *pszDefUnitCode;       /* 980: default unit code; the unit code for unit kind 10 */
  char *pszUnitName;          /* 984: unit name for unit kind 10 */
  unsigned char reserved4[4];
  char *pszDeptCode;          /* 992: replaces the department macro */
  char *pszKind12Name;        /* 996: name for unit kind 12 */
  unsigned char reserved5[4];
  char *pszCategoryCode;      /* 1004: unit kind 11 */
  char *pszCategoryName;      /* 1008: unit kind 11 */
  char *pszAmountUnitCode;    /* 1012 */
  char *pszAmountUnitName;    /* 1016 */
};

/* The result object's data set: made inactive, given the client as its remote server and the provider name. */
typedef struct VornixDataSetOps {
  void(VORNIX_CALL *SetActive)(VornixDataSet *self, int active);
  void(VORNIX_CALL *SetRemoteServer)(VornixDataSet *self, VornixClient *server);
  void(VORNIX_CALL *SetProviderName)(VornixDataSet *self, const char *name);
} VornixDataSetOps;

struct VornixDataSet {
  const VornixDataSetOps *ops; /* 0 */
};

/* The result object of a batch calculation. */
typedef struct VornixResultOps {
  /* Reads the result through the bound data set; non-zero when it has one. */
  int(VORNIX_CALL *IniResult)(VornixResult *self);
} VornixResultOps;

struct VornixResult {
  const VornixResultOps *ops; /* 0 */
  unsigned char reserved0[44];
  int nCounter;               /* 48: set to 0 before IniResult */
  unsigned char reserved1[21];
  unsigned char bStatus;      /* 73: 1 when IniResult answered non-zero, else 0 */
  unsigned char reserved2[26];
  VornixDataSet *pDataSet;    /* 100: may be null */
};

/* ---- The 32-bit layout, checked where it is declared ------------------------------------------------------
 * A negative array size fails the compilation (C89 has no static assertion). */
#define VORNIX_LAYOUT_(name, type, member, offset) \
  typedef char vornix_layout_##name[sizeof(void *) != 4 || offsetof(type, member) == (offset) ? 1 : -1]
#define VORNIX_SIZE_(name, type, size) \
  typedef char vornix_size_##name[sizeof(void *) != 4 || sizeof(type) == (size) ? 1 : -1]

VORNIX_LAYOUT_(mode_client, VornixModeRequest, pClient, 4);
VORNIX_LAYOUT_(mode_call, VornixModeRequest, pszCall, 8);
VORNIX_LAYOUT_(mode_report, VornixModeRequest, pReport, 16);
VORNIX_LAYOUT_(mode_aux_ptr, VornixModeRequest, pHostAux, 20);
VORNIX_LAYOUT_(mode_date, VornixModeRequest, pszReportDate, 24);
VORNIX_LAYOUT_(mode_aux, VornixModeRequest, pszReportAux, 28);
VORNIX_LAYOUT_(mode_result, VornixModeRequest, pResult, 32);
VORNIX_SIZE_(mode, VornixModeRequest, 36);
VORNIX_LAYOUT_(type_flags, VornixTypeRequest, pTypeFlags, 32);
VORNIX_SIZE_(type, VornixTypeRequest, 36);
VORNIX_LAYOUT_(sql_client, VornixSqlRequest, pClient, 4);
VORNIX_LAYOUT_(sql_call, VornixSqlRequest, pszCall, 8);
VORNIX_LAYOUT_(sql_aux, VornixSqlRequest, pszReportAux, 12);
VORNIX_LAYOUT_(sql_date, VornixSqlRequest, pszReportDate, 16);
VORNIX_LAYOUT_(sql_unit, VornixSqlRequest, pszDefUnit, 20);
VORNIX_LAYOUT_(sql_extra1, VornixSqlRequest, pszHostExtra1, 24);
VORNIX_LAYOUT_(sql_date_kind, VornixSqlRequest, pszDateKind, 32);
VORNIX_LAYOUT_(sql_extra2, VornixSqlRequest, pszHostExtra2, 36);
VORNIX_LAYOUT_(sql_flags, VornixSqlRequest, nFlags, 48);
VORNIX_SIZE_(sql, VornixSqlRequest, 52);
VORNIX_LAYOUT_(calc_client, VornixCalcRequest, pClient, 4);
VORNIX_LAYOUT_(calc_formula, VornixCalcRequest, pszFormula, 8);
VORNIX_LAYOUT_(calc_report, VornixCalcRequest, pReport, 16);
VORNIX_LAYOUT_(calc_result, VornixCalcRequest, pResult, 28);
VORNIX_LAYOUT_(calc_further, VornixCalcRequest, pszFurther, 36);
VORNIX_LAYOUT_(calc_word44, VornixCalcRequest, word44, 44);
VORNIX_LAYOUT_(calc_flags, VornixCalcRequest, nFlags, 48);
VORNIX_SIZE_(calc, VornixCalcRequest, 52);
VORNIX_LAYOUT_(client_code, VornixClient, pszClientCode, 288);
VORNIX_LAYOUT_(client_periods, VornixClient, nPeriodCount, 320);
VORNIX_LAYOUT_(client_year, VornixClient, pszCurrentYear, 340);
VORNIX_LAYOUT_(client_login, VornixClient, pszLoginDate, 344);
VORNIX_LAYOUT_(client_module, VornixClient, pszModule, 372);
VORNIX_LAYOUT_(client_unit_code, VornixClient, pszOwnUnitCode, 380);
VORNIX_LAYOUT_(client_unit_name, VornixClient, pszOwnUnitName, 384);
VORNIX_LAYOUT_(client_sql, VornixClient, pszSQL, 496);
VORNIX_LAYOUT_(client_trace, VornixClient, pszTrace, 500);
VORNIX_SIZE_(client, VornixClient, 504);
VORNIX_LAYOUT_(report_unit_kind, VornixReport, nUnitKind, 776);
VORNIX_LAYOUT_(report_date, VornixReport, pszReportDate, 948);
VORNIX_LAYOUT_(report_aux, VornixReport, pszReportAux, 952);
VORNIX_LAYOUT_(report_date_kind, VornixReport, pszDateKind, 960);
VORNIX_LAYOUT_(report_def_unit, VornixReport, pszDefUnitCode, 980);
VORNIX_LAYOUT_(report_unit_name, VornixReport, pszUnitName, 984);
VORNIX_LAYOUT_(report_dept, VornixReport, pszDeptCode, 992);
VORNIX_LAYOUT_(report_name12, VornixReport, pszKind12Name, 996);
VORNIX_LAYOUT_(report_category, VornixReport, pszCategoryCode, 1004);
VORNIX_LAYOUT_(report_category_name, VornixReport, pszCategoryName, 1008);
VORNIX_LAYOUT_(report_amount_unit, VornixReport, pszAmountUnitCode, 1012);
VORNIX_LAYOUT_(report_amount_unit_name, VornixReport, pszAmountUnitName, 1016);
VORNIX_SIZE_(report, VornixReport, 1020);
VORNIX_LAYOUT_(result_counter, VornixResult, nCounter, 48);
VORNIX_LAYOUT_(result_status, VornixResult, bStatus, 73);
VORNIX_LAYOUT_(result_data_set, VornixResult, pDataSet, 100);
VORNIX_SIZE_(result, VornixResult, 104);
VORNIX_SIZE_(client_ops, VornixClientOps, 24);
VORNIX_SIZE_(data_set_ops, VornixDataSetOps, 12);
VORNIX_SIZE_(result_ops, VornixResultOps, 4);

#undef VORNIX_LAYOUT_
#undef VORNIX_SIZE_

/* ---- Entry points ----------------------------------------------------------------------------------------
 * Seven per family, each taking one pointer and answering VORNIX_OK or VORNIX_FAILED. They are exported
 * undecorated (WLJE_StorageMode, not _WLJE_StorageMode@4) from vornix.dll and libvornix.so; a host finds them
 * by name (GetProcAddress, dlsym) as a VornixEntry. The library keeps one function object from the first
 * IFInit to IFExit, shared by all families; a call before IFInit or after IFExit makes it again.
 *
 *   F_IFInit(arg)          arg unused; answers 0.
 *   F_IFExit(arg)          arg unused; frees the function object; answers 0.
 *   F_GetType(request)     a VornixTypeRequest (may be null); answers 0.
 *   F_StorageMode(request) a VornixModeRequest: user form in, storage form into pResult.
 *   F_UserMode(request)    a VornixModeRequest: storage form in, user form into pResult.
 *   F_SQLMode(request)     a VornixSqlRequest: storage form in, statement and trace into the client. A call that
 *                          cannot be built leaves a statement that returns no rows and the reason in the trace.
 *   F_Calculate(request)   a VornixCalcRequest; answers 0: the cell's outcome is in the client and the result
 *                          object (without a client or a report context the call does nothing).
 *
 * A null request fails the modes (VORNIX_FAILED) and is ignored by the other entries. */
typedef int(VORNIX_CALL *VornixEntry)(void *request);

/* X(name) for each family, in the library's order: balances, material documents, cost-centre documents and
 * class balances, each as an amount and a quantity. */
#define VORNIX_FAMILY_NAMES(X) X(WLJE) X(WLSL) X(WLPZJE) X(WLPZSL) X(WLCBJE) X(WLCBSL) X(WLFLJE) X(WLFLSL)
/* E(family, suffix) for each of a family's entry points, in their order. */
#define VORNIX_FAMILY_ENTRIES(F, E) \
  E(F, IFInit) E(F, IFExit) E(F, GetType) E(F, StorageMode) E(F, UserMode) E(F, SQLMode) E(F, Calculate)

#define VORNIX_DECLARE_ENTRY_(F, suffix) int VORNIX_CALL F##_##suffix(void *request);
#define VORNIX_DECLARE_FAMILY_(F) VORNIX_FAMILY_ENTRIES(F, VORNIX_DECLARE_ENTRY_)
VORNIX_FAMILY_NAMES(VORNIX_DECLARE_FAMILY_)
#undef VORNIX_DECLARE_FAMILY_
#undef VORNIX_DECLARE_ENTRY_

/* ---- Utilities -------------------------------------------------------------------------------------------
 * The library also exports the formula-text utilities it uses itself (tokens, brackets, parameter lists, cell
 * references, code grades, periods, dates, rounding) and the progress window. They are a C++ interface with
 * C++ names, declared in pubfunc/pubfunc.h and progress/progressdlg.h, and have no C prototypes here: most take
 * AnsiString, TStringList or a class, and even those with plain C types (ROUND, FltCmp, GetGene,
 * ConversionGene, Progressdlg::Register, RegisteredComponentCount, RegisteredComponentClass,
 * RegisteredComponentPage) are exported under their C++ names only. */

#ifdef __cplusplus
}
#endif

#endif
