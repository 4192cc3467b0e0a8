// The host's data client as the library sees it: the operations it calls and the members it reads and writes in
// place. The host implements this interface; the library never creates, copies or destroys a client.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/export.h"  // VORNIX_STDCALL

// The table of operations is called across compilers (the mingw DLL, a host built by another Windows compiler),
// so it is declared the way COM-style plug-in interfaces are: every operation __stdcall, plain C types only,
// no overloads (compilers disagree on where overloaded virtual functions go in the table) and no virtual
// destructor (its slot differs between compilers, too). The order of the operations is part of the interface:
// append new ones at the end only.

// Texts. A text member is one pointer to NUL-terminated GBK bytes; null is the empty text. A text the library
// stores into a member is allocated with HostTextAlloc (host/hosttext.h), the previous value freed with
// HostTextFree, so the host may free or replace it the same way. A text answered by an operation is owned by
// the client and stays valid until the next call of any operation of the same client; null is the empty text.
// The library copies such an answer before it calls the client again.
class TAppClient {
 public:
  // Switches the client to another account set: kind 12, the account-set code, 0. Non-zero when the client now
  // works on that account set, 0 when the connection failed.
  virtual int VORNIX_STDCALL SetMulTyDB(int kind, const char* accountSet, int reserved) = 0;
  // The current financial year of the account set (kind 0: the current one, 4: the other one connected), as
  // text comparable with a four-digit year.
  virtual const char* VORNIX_STDCALL GetSysDate(int kind) = 0;
  // The configuration value of `key`, or `defaultValue` when the key has none.
  virtual const char* VORNIX_STDCALL GetLsCfg(const char* key, const char* defaultValue) = 0;
  // The same for the year with table-year suffix `yearSuffix` and the account set of `kind` (0 or 4).
  virtual const char* VORNIX_STDCALL GetLsCfgForYear(const char* key, const char* defaultValue,
                                                     const char* yearSuffix, int kind) = 0;
  // The batch bracket: before the batch statement is built, and after it is left in pszSQL.
  virtual void VORNIX_STDCALL PrepareCaSQL() = 0;
  virtual void VORNIX_STDCALL SetCaSQL() = 0;

  // Members at their byte offsets in the host's 32-bit object (checked below), after the 4-byte table pointer.
  // The reserved bytes belong to the host and are never touched; their sizes are those of the 32-bit layout,
  // so a 64-bit build has the same declaration with its natural layout.
  unsigned char reserved0[284];
  char* pszClientCode;  // 288: SAP client-code cache, filled once by SQL mode
  unsigned char reserved1[28];
  std::int32_t nPeriodCount;  // 320: periods in a financial year
  unsigned char reserved2[16];
  char* pszCurrentYear;  // 340: the year in its first four bytes
  char* pszLoginDate;    // 344: YYYYMMDD
  unsigned char reserved3[24];
  char* pszModule;  // 372: "HZ" selects the consolidation key
  unsigned char reserved4[4];
  char* pszOwnUnitCode;  // 380
  char* pszOwnUnitName;  // 384
  unsigned char reserved5[108];
  char* pszSQL;    // 496: statement of the last SQL-mode call
  char* pszTrace;  // 500: trace text of the last SQL-mode call

 protected:
  // The host owns and destroys its client; nobody deletes one through this interface.
  TAppClient() = default;
  ~TAppClient() = default;

 public:
  TAppClient(const TAppClient&) = delete;
  TAppClient& operator=(const TAppClient&) = delete;
};

// The host's layout, checked in the 32-bit builds. offsetof on a class with virtual functions is conditionally
// supported: gcc, clang and the Windows compilers put the table pointer first and the members after it as a
// plain record would, which is the layout the host relies on, so the "not standard layout" warning is silenced
// for these checks alone. (A separate record plus an explicit table pointer would avoid the pragma but lose the
// virtual functions the host implements.)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(void*) != 4 || offsetof(TAppClient, pszClientCode) == 288);
static_assert(sizeof(void*) != 4 || offsetof(TAppClient, nPeriodCount) == 320);
static_assert(sizeof(void*) != 4 || offsetof(TAppClient, pszCurrentYear) == 340);
static_assert(sizeof(void*) != 4 || offsetof(TAppClient, pszLoginDate) == 344);
static_assert(sizeof(void*) != 4 || offsetof(TAppClient, pszModule) == 372);
static_assert(sizeof(void*) != 4 || offsetof(TAppClient, pszOwnUnitCode) == 380);
static_assert(sizeof(void*) != 4 || offsetof(TAppClient, pszOwnUnitName) == 384);
static_assert(sizeof(void*) != 4 || offsetof(TAppClient, pszSQL) == 496);
static_assert(sizeof(void*) != 4 || offsetof(TAppClient, pszTrace) == 500);
static_assert(sizeof(void*) != 4 || sizeof(TAppClient) == 504);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
