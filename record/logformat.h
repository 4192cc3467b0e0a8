// The recorder's log, as one table for its writer (the recorder) and its reader (the replay): the fields of each
// part of a call's line (request, client, report, result, outcome), the operations of the host's objects with
// their arguments, and the format number. Each field names a member of a record of the public header, so that
// the writer and the replay reach the member through the same entry that names it in the log.
// Nothing here depends on more than the public header and the standard library: the recorder is a DLL too.
#pragma once

#include <vornix/vornix.h>

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

namespace record {

// The layout of the call lines, named in the header ("format"; a header without one is of format 1). Format 2
// leaves a text the library writes (client_code, sql, trace) out of an operation's "seen" and out of "out" when
// the line already holds that very text for it: the reader takes the last value the line gave it. A line of
// format 1 always holds them, so that one reading serves both.
inline constexpr int kLogFormat = 2;
inline constexpr int kOldestLogFormat = 1;

// The header line's members: {"vornix_record":VERSION,"format":2,"target":"NAME"}.
inline constexpr char kHeaderKey[] = "vornix_record";
inline constexpr char kFormatKey[] = "format";
inline constexpr char kTargetKey[] = "target";

// How a field's value is written: a text as the hex of its bytes or null, a number, true or false (whether the
// host handed a pointer), or a plain ASCII name.
enum class Kind : unsigned char { kText, kNumber, kFlag, kName };

// A field's value as the writer takes it from a record and the replay puts it into one; only the part of its
// kind counts. A text is a view of the record's bytes (null: null).
struct FieldValue {
  const char* text = nullptr;
  long long number = 0;
  bool flag = false;
};
[[nodiscard]] constexpr FieldValue TextValue(const char* text) { return {text, 0, false}; }
[[nodiscard]] constexpr FieldValue NumberValue(long long number) { return {nullptr, number, false}; }
[[nodiscard]] constexpr FieldValue FlagValue(bool flag) { return {nullptr, 0, flag}; }

// A field of the record R: its name in the log, its kind, and the member it stands for. `put` is null for a
// flag, whose pointer the replay makes itself (a result buffer, a data set).
template <typename R>
struct Field {
  const char* name;
  Kind kind;
  FieldValue (*get)(const R&);
  void (*put)(R&, const FieldValue&);
};

namespace detail {
template <typename>
struct MemberOf;
template <typename R, typename T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};
template <auto M>
using RecordOf = typename MemberOf<decltype(M)>::Record;
template <auto M>
using TypeOf = typename MemberOf<decltype(M)>::Type;
}  // namespace detail

// A text member (const char* of a request, char* of an object).
template <auto M>
constexpr Field<detail::RecordOf<M>> TextField(const char* name) {
  using R = detail::RecordOf<M>;
  return {name, Kind::kText, [](const R& r) { return TextValue(r.*M); },
          [](R& r, const FieldValue& v) { r.*M = const_cast<detail::TypeOf<M>>(v.text); }};
}

// A number member (int, unsigned int or a byte).
template <auto M>
constexpr Field<detail::RecordOf<M>> NumberField(const char* name) {
  using R = detail::RecordOf<M>;
  return {name, Kind::kNumber, [](const R& r) { return NumberValue(static_cast<long long>(r.*M)); },
          [](R& r, const FieldValue& v) { r.*M = static_cast<detail::TypeOf<M>>(v.number); }};
}

// Whether a pointer member is set.
template <auto M>
constexpr Field<detail::RecordOf<M>> FlagField(const char* name) {
  using R = detail::RecordOf<M>;
  return {name, Kind::kFlag, [](const R& r) { return FlagValue(r.*M != nullptr); }, nullptr};
}

// Calls `each(i)` for i in [From, To) of `table`, with i a compile-time constant, so that `table[i].get` and
// `.put` are known where they are called and inline into plain member copies: the recorder copies the host's
// members around every operation the library calls, where a call through a pointer a field cost more than the
// rest of the copy. Example: ForEachField<kResult>([&](auto i) { n += kResult[i].kind == Kind::kNumber; });
template <const auto& table, std::size_t From = 0, std::size_t To = std::size(table), typename Each>
constexpr void ForEachField(Each&& each) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (each(std::integral_constant<std::size_t, From + I>{}), ...);
  }(std::make_index_sequence<To - From>{});
}

// ---- The request of each kind of entry point. The enumerations index the tables. -----------------------------

enum ModeRequestField { kModeCall, kModeReportDate, kModeReportAux, kModeHostAux, kModeResultBuffer };
inline constexpr Field<VornixModeRequest> kModeRequest[] = {
    TextField<&VornixModeRequest::pszCall>("call"),
    TextField<&VornixModeRequest::pszReportDate>("report_date"),
    TextField<&VornixModeRequest::pszReportAux>("report_aux"),
    FlagField<&VornixModeRequest::pHostAux>("host_aux"),
    FlagField<&VornixModeRequest::pResult>("result_buffer"),
};

inline constexpr Field<VornixSqlRequest> kSqlRequest[] = {
    TextField<&VornixSqlRequest::pszCall>("call"),
    TextField<&VornixSqlRequest::pszReportAux>("report_aux"),
    TextField<&VornixSqlRequest::pszReportDate>("report_date"),
    TextField<&VornixSqlRequest::pszDefUnit>("def_unit"),
    TextField<&VornixSqlRequest::pszHostExtra1>("extra1"),
    TextField<&VornixSqlRequest::pszDateKind>("date_kind"),
    TextField<&VornixSqlRequest::pszHostExtra2>("extra2"),
    NumberField<&VornixSqlRequest::nFlags>("flags"),
};

inline constexpr Field<VornixCalcRequest> kCalcRequest[] = {
    TextField<&VornixCalcRequest::pszFormula>("formula"),
    TextField<&VornixCalcRequest::pszFurther>("further"),
    NumberField<&VornixCalcRequest::nFlags>("flags"),
};

// GetType's request is the one word its pointer reaches: a number, or null for a null pointer.
inline constexpr char kTypeFlags[] = "flags";

// The request field that names the call's formula, shown with its differences: the first of each table.
static_assert(kModeRequest[0].kind == Kind::kText && kSqlRequest[0].kind == Kind::kText &&
              kCalcRequest[0].kind == Kind::kText);

// ---- The host's objects ---------------------------------------------------------------------------------------

// The client's members. The library reads them all and writes the last three (the text rules of vornix.h):
// only those go back to the host, and only those the host sees at its operations ("seen").
enum ClientField {
  kClientPeriods,
  kClientYear,
  kClientLogin,
  kClientModule,
  kClientUnitCode,
  kClientUnitName,
  kClientCode,
  kClientSql,
  kClientTrace,
  kClientFieldCount
};
inline constexpr Field<VornixClient> kClient[] = {
    NumberField<&VornixClient::nPeriodCount>("periods"),
    TextField<&VornixClient::pszCurrentYear>("year"),
    TextField<&VornixClient::pszLoginDate>("login"),
    TextField<&VornixClient::pszModule>("module"),
    TextField<&VornixClient::pszOwnUnitCode>("unit_code"),
    TextField<&VornixClient::pszOwnUnitName>("unit_name"),
    TextField<&VornixClient::pszClientCode>("client_code"),
    TextField<&VornixClient::pszSQL>("sql"),
    TextField<&VornixClient::pszTrace>("trace"),
};
static_assert(sizeof kClient / sizeof kClient[0] == kClientFieldCount);
inline constexpr std::size_t kFirstWritten = kClientCode;
inline constexpr std::size_t kWrittenTexts = kClientFieldCount - kFirstWritten;  // client_code, sql, trace

inline constexpr Field<VornixReport> kReport[] = {
    NumberField<&VornixReport::nUnitKind>("unit_kind"),
    TextField<&VornixReport::pszReportDate>("report_date"),
    TextField<&VornixReport::pszReportAux>("report_aux"),
    TextField<&VornixReport::pszDateKind>("date_kind"),
    TextField<&VornixReport::pszDefUnitCode>("def_unit"),
    TextField<&VornixReport::pszUnitName>("unit_name"),
    TextField<&VornixReport::pszDeptCode>("dept"),
    TextField<&VornixReport::pszKind12Name>("name12"),
    TextField<&VornixReport::pszCategoryCode>("category"),
    TextField<&VornixReport::pszCategoryName>("category_name"),
    TextField<&VornixReport::pszAmountUnitCode>("amount_unit"),
    TextField<&VornixReport::pszAmountUnitName>("amount_unit_name"),
};

// The result object's members: the counter and status the library sets, and whether it has a data set.
enum ResultField { kResultCounter, kResultStatus, kResultDataSet, kResultFieldCount };
inline constexpr Field<VornixResult> kResult[] = {
    NumberField<&VornixResult::nCounter>("counter"),
    NumberField<&VornixResult::bStatus>("status"),
    FlagField<&VornixResult::pDataSet>("data_set"),
};
static_assert(sizeof kResult / sizeof kResult[0] == kResultFieldCount);

// The line's parts, by their names in a call's line.
inline constexpr char kEntryKey[] = "entry";
inline constexpr char kRequestKey[] = "request";
inline constexpr char kClientKey[] = "client";
inline constexpr char kReportKey[] = "report";
inline constexpr char kResultKey[] = "result";
inline constexpr char kOperationsKey[] = "ops";
inline constexpr char kOutKey[] = "out";

// ---- The outcome ------------------------------------------------------------------------------------------------
// What came back, each when the call has it: the code; the result buffer's text (storage and user mode with a
// buffer); the type flags (GetType with a pointer); the client's written texts; the result's counter and status.
enum OutField {
  kOutCode,
  kOutResult,
  kOutFlags,
  kOutClientCode,
  kOutSql,
  kOutTrace,
  kOutCounter,
  kOutStatus,
  kOutFieldCount
};
struct OutName {
  const char* name;
  Kind kind;
};
inline constexpr OutName kOut[] = {
    {"code", Kind::kNumber},
    {"result", Kind::kText},
    {"flags", Kind::kNumber},
    {kClient[kClientCode].name, Kind::kText},
    {kClient[kClientSql].name, Kind::kText},
    {kClient[kClientTrace].name, Kind::kText},
    {kResult[kResultCounter].name, Kind::kNumber},
    {kResult[kResultStatus].name, Kind::kNumber},
};
static_assert(sizeof kOut / sizeof kOut[0] == kOutFieldCount);
static_assert(kOutSql - kOutClientCode == kClientSql - kClientCode &&
              kOutTrace - kOutClientCode == kClientTrace - kClientCode);

// ---- The operations the library calls on the host's objects -----------------------------------------------------
// In the order of the tables of vornix.h. Each is logged as {"op":NAME, its arguments..., "seen":{...} where the
// host reads the client's written texts, "answer":..., "set":{...} what the host changed in its objects}.
enum class Operation {
  kSetMulTyDB,
  kGetSysDate,
  kGetLsCfg,
  kGetLsCfgForYear,
  kPrepareCaSQL,
  kSetCaSQL,
  kSetActive,
  kSetRemoteServer,
  kSetProviderName,
  kIniResult,
};
inline constexpr std::size_t kOperationCount = 10;
inline constexpr std::size_t kMostArguments = 4;

struct Argument {
  const char* name;
  Kind kind;
};

enum class Answer : unsigned char { kNone, kNumber, kText };

struct OperationShape {
  const char* name;
  std::size_t argumentCount;
  Argument arguments[kMostArguments];
  Answer answer;
  bool seen;  // the host reads the statement the library left: the bracket, and IniResult that runs it
};

inline constexpr OperationShape kOperations[kOperationCount] = {
    {"SetMulTyDB",
     3,
     {{"kind", Kind::kNumber}, {"code", Kind::kText}, {"reserved", Kind::kNumber}},
     Answer::kNumber,
     false},
    {"GetSysDate", 1, {{"kind", Kind::kNumber}}, Answer::kText, false},
    {"GetLsCfg", 2, {{"key", Kind::kText}, {"default", Kind::kText}}, Answer::kText, false},
    {"GetLsCfgForYear",
     4,
     {{"key", Kind::kText}, {"default", Kind::kText}, {"suffix", Kind::kText}, {"kind", Kind::kNumber}},
     Answer::kText,
     false},
    {"PrepareCaSQL", 0, {}, Answer::kNone, true},
    {"SetCaSQL", 0, {}, Answer::kNone, true},
    {"SetActive", 1, {{"active", Kind::kNumber}}, Answer::kNone, false},
    // The server as the library handed it: null, the client of the call, or another object.
    {"SetRemoteServer", 1, {{"server", Kind::kName}}, Answer::kNone, false},
    {"SetProviderName", 1, {{"name", Kind::kText}}, Answer::kNone, false},
    // The counter as the library set it before the host reads the result.
    {"IniResult", 1, {{"counter", Kind::kNumber}}, Answer::kNumber, true},
};

inline constexpr char kOperationKey[] = "op";
inline constexpr char kSeenKey[] = "seen";
inline constexpr char kAnswerKey[] = "answer";
inline constexpr char kSetKey[] = "set";

// SetRemoteServer's server.
inline constexpr char kServerNull[] = "null";
inline constexpr char kServerClient[] = "client";
inline constexpr char kServerOther[] = "other";

[[nodiscard]] constexpr const OperationShape& ShapeOf(Operation op) { return kOperations[static_cast<std::size_t>(op)]; }

}  // namespace record
