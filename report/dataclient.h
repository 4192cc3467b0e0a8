// The program's data client: the TAppClient the library calls, answering from the command line's context
// options and, when one is open, from the account-set database. All texts here are GBK.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include <vornix/vornix.h>

#include "accountset/database.h"

// What the command line says about the report and the account set, already in GBK.
struct HostContext {
  std::string reportDate;  // YYYYMM
  std::string defaultUnit;
  std::string dateKind;
  std::string loginDate;    // YYYYMMDD
  std::string currentYear;  // also what GetSysDate answers for the current account set
  int periods = 12;
  std::string module;
  std::string unitCode;
  std::string unitName;
  std::map<std::string, std::string> config;  // --config KEY=VALUE, before the database's LSCONF
  // The switch to these succeeds; a non-empty database path (an SQLite file) is where the statements of the
  // call run after the switch, and where the switched account set's current year comes from (an SQLite file or a
  // postgresql:// address).
  std::map<std::string, std::string> accountSets;
  std::set<std::string> deniedAccountSets;  // the switch to these answers -1
  AccountSetLimits limits;  // of every account set a statement runs on
};

// The configuration table's columns (kConfigTable).
inline constexpr char kConfigKeyColumn[] = "CFG_KEY";
inline constexpr char kConfigValueColumn[] = "CFG_VALUE";
// Keys of that table that give fetch the period to work on when the options leave it out.
inline constexpr char kReportDateKey[] = "REPORT_DATE";    // YYYYMM
inline constexpr char kLoginDateKey[] = "LOGIN_DATE";      // YYYYMMDD
inline constexpr char kCurrentYearKey[] = "CURRENT_YEAR";  // YYYY

// A value the report's context needs that cannot be read: the run must not go on with a default in its place.
struct LookupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The account set's own value of `key` in its configuration table: nullopt without a database, without the
// table or without the key, each of which leaves the default to answer. LookupError, with the reason, when
// the configuration is there but cannot be read (a view in the table's place, a lookup that failed or ran out
// of time).
[[nodiscard]] std::optional<std::string> ConfiguredValue(Database* database, const std::string& key);

// The text of a member the library wrote, empty for none.
[[nodiscard]] inline std::string_view MemberText(const char* member) {
  return member != nullptr ? std::string_view(member) : std::string_view();
}

// The data client the library is handed (host()): its operations answer from the context and the account set.
class CliAppClient {
 public:
  // `database` may be null (no --db): configuration then comes from the options and the defaults alone.
  CliAppClient(HostContext context, Database* database);
  ~CliAppClient();
  CliAppClient(const CliAppClient&) = delete;
  CliAppClient& operator=(const CliAppClient&) = delete;

  // What the library is handed; it points into this object.
  [[nodiscard]] VornixClient* host() { return &handle_.self; }
  // After a call of the library: throws LookupError when one of its lookups could not be answered (the
  // library was given the default meanwhile, as an exception must not cross it), or when an account set it
  // ran on was lost.
  void ThrowIfFailed();
  // The statement and the trace the library left.
  [[nodiscard]] std::string_view sql() const { return MemberText(handle_.self.pszSQL); }
  [[nodiscard]] std::string_view trace() const { return MemberText(handle_.self.pszTrace); }

  // What every statement of the run is held to.
  [[nodiscard]] const AccountSetLimits& limits() const { return context_.limits; }

  // What the provider "CaPvd" serves: the statement of the last batch call and where it runs.
  [[nodiscard]] const std::string& batchStatement() const { return batchStatement_; }
  [[nodiscard]] Database* batchDatabase() const { return batchDatabase_; }

  // Where the call's statement runs: the database of the account set switched to, else the current one (null
  // when there is none).
  [[nodiscard]] Database* statementDatabase() const {
    return switchedDatabase_ != nullptr ? switchedDatabase_ : database_;
  }

 private:
  // The object the library sees, and the way back from it to this one.
  struct Handle {
    VornixClient self;  // first: the library's pointer is a pointer to the handle
    CliAppClient* owner;
  };
  static CliAppClient& Of(VornixClient* self) { return *reinterpret_cast<Handle*>(self)->owner; }
  static const VornixClientOps kOps;

  int SetMulTyDB(const char* accountSet);
  const char* GetSysDate(int kind);
  const char* GetLsCfgForYear(const char* key, const char* defaultValue, int kind);
  // A batch call starts on the current account set; at its end the statement and the database it runs on are
  // kept for the provider "CaPvd".
  void PrepareCaSQL();
  void SetCaSQL();

  const char* Answer(std::string text);
  // The database of the account set of `kind`: 4 the one switched to (when it has its own), else the current.
  [[nodiscard]] Database* DatabaseOf(int kind) const;
  // ConfiguredValue once per database and key; a failure is kept for ThrowIfFailed and answers nullopt.
  std::optional<std::string> Configured(Database* database, const std::string& key);

  Handle handle_;
  const HostContext context_;
  Database* database_;
  std::map<std::string, std::unique_ptr<Database>> opened_;  // account-set databases, opened on first switch
  Database* switchedDatabase_ = nullptr;
  std::string answer_;  // the last text answer, valid until the next operation
  // The configuration as read, by database and key: a run reads each once and sees one value throughout.
  std::map<std::pair<Database*, std::string>, std::optional<std::string>> configured_;
  std::optional<std::string> failure_;  // the first lookup that could not be answered
  std::string switchedCode_;            // of the account set switched to, for messages
  std::string batchStatement_;
  Database* batchDatabase_ = nullptr;
};
