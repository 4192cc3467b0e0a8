// The request records the host passes to the entry points. Every field is one 32-bit word in the host's
// layout (checked below in the 32-bit builds); a text field points to NUL-terminated GBK bytes, null reading as
// the empty text. The records belong to the host and are used only during the call that hands them in.
// Exported interface: the layouts are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

class TAppClient;
class TFuncResultObject;
struct TReportContext;

// Storage- and user-mode request.
struct TModeRequest {
  std::uint32_t reserved0;
  TAppClient* pClient;          // 4
  const char* pszCall;          // 8: user form for storage mode, storage form for user mode
  std::uint32_t reserved12;
  TReportContext* pReport;      // 16: may be null
  void* pHostAux;               // 20: kept, never dereferenced
  const char* pszReportDate;    // 24: read only when pReport is null
  const char* pszReportAux;     // 28: read only when pReport is null
  char* pResult;                // 32: at least kResultBufferSize bytes
};

// The result buffer holds at most this many bytes of text and a NUL.
inline constexpr std::size_t kResultTextMax = 750;
inline constexpr std::size_t kResultBufferSize = kResultTextMax + 1;

// Type request: only the word at offset 32 is read, a pointer (may be null) to the host's type-flag word.
struct TTypeRequest {
  std::uint32_t reserved[8];
  std::uint32_t* pTypeFlags;  // 32
};

// SQL-mode request; the batch driver builds one too.
struct TSqlRequest {
  std::uint32_t reserved0;
  TAppClient* pClient;          // 4: receives the SQL text and the trace text
  const char* pszCall;          // 8: storage form
  const char* pszReportAux;     // 12
  const char* pszReportDate;    // 16
  const char* pszDefUnit;       // 20
  const char* pszHostExtra1;    // 24: category code of the report
  std::uint32_t reserved28;
  const char* pszDateKind;      // 32
  const char* pszHostExtra2;    // 36
  std::uint32_t reserved40;
  std::uint32_t reserved44;
  std::uint32_t nFlags;         // 48
};

// Batch request: at least 52 bytes; the first 52 are copied into the TSqlRequest the batch driver builds.
struct TCalcRequest {
  std::uint32_t word0;          // passed on
  TAppClient* pClient;          // 4
  const char* pszFormula;       // 8: may still hold report macros
  std::uint32_t reserved12;
  TReportContext* pReport;      // 16: required
  std::uint32_t reserved20;
  std::uint32_t reserved24;
  TFuncResultObject* pResult;   // 28
  std::uint32_t reserved32;
  const char* pszFurther;       // 36: passed on as offset 36 of the SQL-mode request
  std::uint32_t reserved40;
  std::uint32_t word44;         // passed on
  std::uint32_t nFlags;         // 48: passed on
};

// Bits of the type-flag word that the library clears: bit 3 and bit 15 of the host's word.
inline constexpr std::uint32_t kTypeFlagBit3 = 0x8;
inline constexpr std::uint32_t kTypeFlagBit15 = 0x8000;
inline constexpr std::uint32_t kTypeFlagsCleared = kTypeFlagBit3 | kTypeFlagBit15;

#define VORNIX_CHECK_OFFSET(type, member, offset) \
  static_assert(sizeof(void*) != 4 || offsetof(type, member) == (offset), #type "::" #member)
VORNIX_CHECK_OFFSET(TModeRequest, pClient, 4);
VORNIX_CHECK_OFFSET(TModeRequest, pszCall, 8);
VORNIX_CHECK_OFFSET(TModeRequest, pReport, 16);
VORNIX_CHECK_OFFSET(TModeRequest, pHostAux, 20);
VORNIX_CHECK_OFFSET(TModeRequest, pszReportDate, 24);
VORNIX_CHECK_OFFSET(TModeRequest, pszReportAux, 28);
VORNIX_CHECK_OFFSET(TModeRequest, pResult, 32);
VORNIX_CHECK_OFFSET(TTypeRequest, pTypeFlags, 32);
VORNIX_CHECK_OFFSET(TSqlRequest, pClient, 4);
VORNIX_CHECK_OFFSET(TSqlRequest, pszCall, 8);
VORNIX_CHECK_OFFSET(TSqlRequest, pszReportAux, 12);
VORNIX_CHECK_OFFSET(TSqlRequest, pszReportDate, 16);
VORNIX_CHECK_OFFSET(TSqlRequest, pszDefUnit, 20);
VORNIX_CHECK_OFFSET(TSqlRequest, pszHostExtra1, 24);
VORNIX_CHECK_OFFSET(TSqlRequest, pszDateKind, 32);
VORNIX_CHECK_OFFSET(TSqlRequest, pszHostExtra2, 36);
VORNIX_CHECK_OFFSET(TSqlRequest, nFlags, 48);
VORNIX_CHECK_OFFSET(TCalcRequest, pClient, 4);
VORNIX_CHECK_OFFSET(TCalcRequest, pszFormula, 8);
VORNIX_CHECK_OFFSET(TCalcRequest, pReport, 16);
VORNIX_CHECK_OFFSET(TCalcRequest, pResult, 28);
VORNIX_CHECK_OFFSET(TCalcRequest, pszFurther, 36);
VORNIX_CHECK_OFFSET(TCalcRequest, word44, 44);
VORNIX_CHECK_OFFSET(TCalcRequest, nFlags, 48);
static_assert(sizeof(void*) != 4 || sizeof(TModeRequest) == 36);
static_assert(sizeof(void*) != 4 || sizeof(TSqlRequest) == 52);
static_assert(sizeof(void*) != 4 || sizeof(TCalcRequest) == 52);
#undef VORNIX_CHECK_OFFSET
