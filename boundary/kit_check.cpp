// The public C header against the library's own declarations, at compile time and in every build: the same
// records and host objects (size and every named member's offset and size), the same operations in the host
// objects' tables, the same constants, and the same 56 entry points with the same type. Nothing here runs.
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "boundary/entrypoints.h"
#include "boundary/modes.h"
#include "boundary/records.h"
#include "host/appclient.h"
#include "host/reportcontext.h"
#include "host/resultobject.h"
#include "material/family_list.h"
#include "platform/texts.h"
// The public header is no layer of the library, so it is not on this layer's include path: it is reached from
// here, beside the sources.
#include "../include/vornix/vornix.h"

namespace {

// ---- Constants ----

static_assert(VORNIX_OK == kEntryOk && VORNIX_FAILED == kEntryFailed);
static_assert(VORNIX_RESULT_TEXT_MAX == kResultTextMax && VORNIX_RESULT_BUFFER_SIZE == kResultBufferSize);
static_assert(VORNIX_TYPE_FLAG_BIT3 == kTypeFlagBit3 && VORNIX_TYPE_FLAG_BIT15 == kTypeFlagBit15);
static_assert(std::string_view(VORNIX_PROVIDER_NAME) == txt::kProvider);
static_assert(std::string_view(VORNIX_TRACE_FAILURE) == txt::kFetchLog);

// ---- Entry points ----

// The header's list of families and suffixes is the library's, name for name and in order; its prototypes are
// made from those lists, so it declares exactly the library's entry points.
#define KIT_FAMILY(name, kind, measure) #name,
#define KIT_SUFFIX(suffix) #suffix,
#define KIT_PUBLIC_FAMILY(name) #name,
#define KIT_PUBLIC_SUFFIX(family, suffix) #suffix,
template <std::size_t N, std::size_t M>
constexpr bool SameList(const std::string_view (&a)[N], const std::string_view (&b)[M]) {
  if (N != M) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}
constexpr bool SameFamilies() {
  const std::string_view library[] = {VORNIX_FAMILIES(KIT_FAMILY)};
  const std::string_view header[] = {VORNIX_FAMILY_NAMES(KIT_PUBLIC_FAMILY)};
  return SameList(library, header);
}
constexpr bool SameSuffixes() {
  const std::string_view library[] = {VORNIX_ENTRY_SUFFIXES(KIT_SUFFIX)};
  const std::string_view header[] = {VORNIX_FAMILY_ENTRIES(any, KIT_PUBLIC_SUFFIX)};
  return SameList(library, header);
}
static_assert(SameFamilies(), "the header's families differ from material/family_list.h");
static_assert(SameSuffixes(), "the header's entry points differ from material/family_list.h");

// Both declarations of each entry point are in this file (a conflicting one would not compile); its type, with
// the calling convention, is the header's VornixEntry and the one the batch driver calls.
static_assert(std::is_same_v<VornixEntry, SqlModeStep>);
#define KIT_ENTRY(family, suffix) \
  static_assert(std::is_same_v<decltype(&family##_##suffix), VornixEntry>, #family "_" #suffix);
#define KIT_ENTRIES(name, kind, measure) VORNIX_FAMILY_ENTRIES(name, KIT_ENTRY)
VORNIX_FAMILIES(KIT_ENTRIES)

// ---- Records and host objects ----

// offsetof on the host classes, which have virtual functions: see host/appclient.h for why it holds.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif

#define KIT_MEMBER(library, header, member)                                                                  \
  static_assert(offsetof(library, member) == offsetof(header, member) &&                                     \
                    sizeof(library::member) == sizeof(header::member),                                      \
                #library "::" #member);
#define KIT_SIZE(library, header) static_assert(sizeof(library) == sizeof(header), #library);

KIT_SIZE(TModeRequest, VornixModeRequest)
KIT_MEMBER(TModeRequest, VornixModeRequest, reserved0)
KIT_MEMBER(TModeRequest, VornixModeRequest, pClient)
KIT_MEMBER(TModeRequest, VornixModeRequest, pszCall)
KIT_MEMBER(TModeRequest, VornixModeRequest, reserved12)
KIT_MEMBER(TModeRequest, VornixModeRequest, pReport)
KIT_MEMBER(TModeRequest, VornixModeRequest, pHostAux)
KIT_MEMBER(TModeRequest, VornixModeRequest, pszReportDate)
KIT_MEMBER(TModeRequest, VornixModeRequest, pszReportAux)
KIT_MEMBER(TModeRequest, VornixModeRequest, pResult)

KIT_SIZE(TTypeRequest, VornixTypeRequest)
KIT_MEMBER(TTypeRequest, VornixTypeRequest, reserved)
KIT_MEMBER(TTypeRequest, VornixTypeRequest, pTypeFlags)

KIT_SIZE(TSqlRequest, VornixSqlRequest)
KIT_MEMBER(TSqlRequest, VornixSqlRequest, reserved0)
KIT_MEMBER(TSqlRequest, VornixSqlRequest, pClient)
KIT_MEMBER(TSqlRequest, VornixSqlRequest, pszCall)
KIT_MEMBER(TSqlRequest, VornixSqlRequest, pszReportAux)
KIT_MEMBER(TSqlRequest, VornixSqlRequest, pszReportDate)
KIT_MEMBER(TSqlRequest, VornixSqlRequest, pszDefUnit)
KIT_MEMBER(TSqlRequest, VornixSqlRequest, pszHostExtra1)
KIT_MEMBER(TSqlRequest, VornixSqlRequest, reserved28)
KIT_MEMBER(TSqlRequest, VornixSqlRequest, pszDateKind)
KIT_MEMBER(TSqlRequest, VornixSqlRequest, pszHostExtra2)
KIT_MEMBER(TSqlRequest, VornixSqlRequest, reserved40)
KIT_MEMBER(TSqlRequest, VornixSqlRequest, reserved44)
KIT_MEMBER(TSqlRequest, VornixSqlRequest, nFlags)

KIT_SIZE(TCalcRequest, VornixCalcRequest)
KIT_MEMBER(TCalcRequest, VornixCalcRequest, word0)
KIT_MEMBER(TCalcRequest, VornixCalcRequest, pClient)
KIT_MEMBER(TCalcRequest, VornixCalcRequest, pszFormula)
KIT_MEMBER(TCalcRequest, VornixCalcRequest, reserved12)
KIT_MEMBER(TCalcRequest, VornixCalcRequest, pReport)
KIT_MEMBER(TCalcRequest, VornixCalcRequest, reserved20)
KIT_MEMBER(TCalcRequest, VornixCalcRequest, reserved24)
KIT_MEMBER(TCalcRequest, VornixCalcRequest, pResult)
KIT_MEMBER(TCalcRequest, VornixCalcRequest, reserved32)
KIT_MEMBER(TCalcRequest, VornixCalcRequest, pszFurther)
KIT_MEMBER(TCalcRequest, VornixCalcRequest, reserved40)
KIT_MEMBER(TCalcRequest, VornixCalcRequest, word44)
KIT_MEMBER(TCalcRequest, VornixCalcRequest, nFlags)

KIT_SIZE(TAppClient, VornixClient)
KIT_MEMBER(TAppClient, VornixClient, reserved0)
KIT_MEMBER(TAppClient, VornixClient, pszClientCode)
KIT_MEMBER(TAppClient, VornixClient, reserved1)
KIT_MEMBER(TAppClient, VornixClient, nPeriodCount)
KIT_MEMBER(TAppClient, VornixClient, reserved2)
KIT_MEMBER(TAppClient, VornixClient, pszCurrentYear)
KIT_MEMBER(TAppClient, VornixClient, pszLoginDate)
KIT_MEMBER(TAppClient, VornixClient, reserved3)
KIT_MEMBER(TAppClient, VornixClient, pszModule)
KIT_MEMBER(TAppClient, VornixClient, reserved4)
KIT_MEMBER(TAppClient, VornixClient, pszOwnUnitCode)
KIT_MEMBER(TAppClient, VornixClient, pszOwnUnitName)
KIT_MEMBER(TAppClient, VornixClient, reserved5)
KIT_MEMBER(TAppClient, VornixClient, pszSQL)
KIT_MEMBER(TAppClient, VornixClient, pszTrace)

KIT_SIZE(TReportContext, VornixReport)
KIT_MEMBER(TReportContext, VornixReport, reserved0)
KIT_MEMBER(TReportContext, VornixReport, nUnitKind)
KIT_MEMBER(TReportContext, VornixReport, reserved1)
KIT_MEMBER(TReportContext, VornixReport, pszReportDate)
KIT_MEMBER(TReportContext, VornixReport, pszReportAux)
KIT_MEMBER(TReportContext, VornixReport, reserved2)
KIT_MEMBER(TReportContext, VornixReport, pszDateKind)
KIT_MEMBER(TReportContext, VornixReport, reserved3)
KIT_MEMBER(TReportContext, VornixReport, pszDefUnitCode)
KIT_MEMBER(TReportContext, VornixReport, pszUnitName)
KIT_MEMBER(TReportContext, VornixReport, reserved4)
KIT_MEMBER(TReportContext, VornixReport, pszDeptCode)
KIT_MEMBER(TReportContext, VornixReport, pszKind12Name)
KIT_MEMBER(TReportContext, VornixReport, reserved5)
KIT_MEMBER(TReportContext, VornixReport, pszCategoryCode)
KIT_MEMBER(TReportContext, VornixReport, pszCategoryName)
KIT_MEMBER(TReportContext, VornixReport, pszAmountUnitCode)
KIT_MEMBER(TReportContext, VornixReport, pszAmountUnitName)

KIT_SIZE(TFuncResultObject, VornixResult)
KIT_MEMBER(TFuncResultObject, VornixResult, reserved0)
KIT_MEMBER(TFuncResultObject, VornixResult, nCounter)
KIT_MEMBER(TFuncResultObject, VornixResult, reserved1)
KIT_MEMBER(TFuncResultObject, VornixResult, bStatus)
KIT_MEMBER(TFuncResultObject, VornixResult, reserved2)
KIT_MEMBER(TFuncResultObject, VornixResult, pDataSet)

// The data set has its table pointer only.
KIT_SIZE(TClientDataSet, VornixDataSet)

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The table pointer comes first in both: the header declares it as its first member.
static_assert(offsetof(VornixClient, ops) == 0 && offsetof(VornixResult, ops) == 0 &&
              offsetof(VornixDataSet, ops) == 0);

// ---- Operations ----

// A virtual operation of the library's class as the plain function the header's table holds: the object first,
// the library's class pointers as the header's structs, the same calling convention.
template <typename T>
struct Public {
  using type = T;
};
template <>
struct Public<TAppClient*> {
  using type = VornixClient*;
};

template <typename Self, typename Member>
struct AsOperation;
template <typename Self, typename R, typename Class, typename... Args>
struct AsOperation<Self, R (VORNIX_STDCALL Class::*)(Args...)> {
  using type = R(VORNIX_CALL*)(Self*, typename Public<Args>::type...);
};

#define KIT_OPERATION(library, header, op)                                                                    \
  static_assert(std::is_same_v<AsOperation<header, decltype(&library::op)>::type, decltype(header##Ops::op)>, \
                #library "::" #op);

// Matched by name; the order of the tables is the host's and is checked by running them (tests/kit).
KIT_OPERATION(TAppClient, VornixClient, SetMulTyDB)
KIT_OPERATION(TAppClient, VornixClient, GetSysDate)
KIT_OPERATION(TAppClient, VornixClient, GetLsCfg)
KIT_OPERATION(TAppClient, VornixClient, GetLsCfgForYear)
KIT_OPERATION(TAppClient, VornixClient, PrepareCaSQL)
KIT_OPERATION(TAppClient, VornixClient, SetCaSQL)
static_assert(sizeof(VornixClientOps) == 6 * sizeof(void (*)()));
KIT_OPERATION(TClientDataSet, VornixDataSet, SetActive)
KIT_OPERATION(TClientDataSet, VornixDataSet, SetRemoteServer)
KIT_OPERATION(TClientDataSet, VornixDataSet, SetProviderName)
static_assert(sizeof(VornixDataSetOps) == 3 * sizeof(void (*)()));
KIT_OPERATION(TFuncResultObject, VornixResult, IniResult)
static_assert(sizeof(VornixResultOps) == 1 * sizeof(void (*)()));

}  // namespace
