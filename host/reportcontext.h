// The host's report context: the report being worked on, as the library reads it (unit, period, captions).
// Only the members the library reads are named; the rest of the host's object is reserved bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// A text member is one pointer to NUL-terminated GBK bytes; null is the empty text. The reserved sizes are those
// of the host's 32-bit object, so a 64-bit build has the same declaration with its natural layout.
struct TReportContext {
  unsigned char reserved0[776];
  std::int32_t nUnitKind;  // 776: 10 unit, 11 category, 12 named unit; other values: the client's own unit
  unsigned char reserved1[168];
  char* pszReportDate;  // 948: year in bytes 1-4, month in bytes 5-6
  char* pszReportAux;   // 952: second report text, kept, not interpreted
  unsigned char reserved2[4];
  char* pszDateKind;  // 960: date-kind code ("03": the client's login date)
  unsigned char reserved3[16];
  char* pszDefUnitCode;  // 980: default unit code; the unit code for unit kind 10
  char* pszUnitName;     // 984: unit name for unit kind 10
  unsigned char reserved4[4];
  char* pszDeptCode;  // 992: department code, for "@BMBH@"
  char* pszKind12Name;  // 996: name for unit kind 12
  unsigned char reserved5[4];
  char* pszCategoryCode;  // 1004: category code (unit kind 11)
  char* pszCategoryName;  // 1008: category name (unit kind 11)
  char* pszAmountUnitCode;  // 1012
  char* pszAmountUnitName;  // 1016
};

static_assert(sizeof(void*) != 4 || offsetof(TReportContext, nUnitKind) == 776);
static_assert(sizeof(void*) != 4 || offsetof(TReportContext, pszReportDate) == 948);
static_assert(sizeof(void*) != 4 || offsetof(TReportContext, pszReportAux) == 952);
static_assert(sizeof(void*) != 4 || offsetof(TReportContext, pszDateKind) == 960);
static_assert(sizeof(void*) != 4 || offsetof(TReportContext, pszDefUnitCode) == 980);
static_assert(sizeof(void*) != 4 || offsetof(TReportContext, pszUnitName) == 984);
static_assert(sizeof(void*) != 4 || offsetof(TReportContext, pszDeptCode) == 992);
static_assert(sizeof(void*) != 4 || offsetof(TReportContext, pszKind12Name) == 996);
static_assert(sizeof(void*) != 4 || offsetof(TReportContext, pszCategoryCode) == 1004);
static_assert(sizeof(void*) != 4 || offsetof(TReportContext, pszCategoryName) == 1008);
static_assert(sizeof(void*) != 4 || offsetof(TReportContext, pszAmountUnitCode) == 1012);
static_assert(sizeof(void*) != 4 || offsetof(TReportContext, pszAmountUnitName) == 1016);
static_assert(sizeof(void*) != 4 || sizeof(TReportContext) == 1020);
