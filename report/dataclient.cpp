// The data client's operations and members. Text members come from malloc, the allocator the library's
// HostTextAlloc uses on Linux, because the library replaces some of them (the SQL and trace texts, the client
// code cache) and either side may free what the other stored.
#include "report/dataclient.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace {

char* HostCopy(const std::string& text) {
  if (text.empty()) return nullptr;
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (p != nullptr) std::memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

std::string Text(const char* p) { return p == nullptr ? std::string() : std::string(p); }

}  // namespace

const VornixClientOps CliAppClient::kOps = {
    [](VornixClient* self, int, const char* accountSet, int) { return Of(self).SetMulTyDB(accountSet); },
    [](VornixClient* self, int kind) { return Of(self).GetSysDate(kind); },
    [](VornixClient* self, const char* key, const char* defaultValue) {
      return Of(self).GetLsCfgForYear(key, defaultValue, 0);
    },
    [](VornixClient* self, const char* key, const char* defaultValue, const char*, int kind) {
      // One configuration serves every year of an account set.
      return Of(self).GetLsCfgForYear(key, defaultValue, kind);
    },
    [](VornixClient* self) { Of(self).PrepareCaSQL(); },
    [](VornixClient* self) { Of(self).SetCaSQL(); },
};

// Every byte of the client is set: the host's reserved ones are zero, as a client of the program's own holds
// nothing there.
CliAppClient::CliAppClient(HostContext context, Database* database)
    : handle_{}, context_(std::move(context)), database_(database) {
  handle_.owner = this;
  VornixClient& c = handle_.self;
  c.ops = &kOps;
  c.nPeriodCount = context_.periods;
  c.pszCurrentYear = HostCopy(context_.currentYear);
  c.pszLoginDate = HostCopy(context_.loginDate);
  c.pszModule = HostCopy(context_.module);
  c.pszOwnUnitCode = HostCopy(context_.unitCode);
  c.pszOwnUnitName = HostCopy(context_.unitName);
}

CliAppClient::~CliAppClient() {
  const VornixClient& c = handle_.self;
  for (char* text : {c.pszClientCode, c.pszCurrentYear, c.pszLoginDate, c.pszModule, c.pszOwnUnitCode,
                     c.pszOwnUnitName, c.pszSQL, c.pszTrace}) {
    std::free(text);
  }
}

const char* CliAppClient::Answer(std::string text) {
  answer_ = std::move(text);
  return answer_.c_str();
}

std::optional<std::string> ConfiguredValue(Database* database, const std::string& key) {
  if (database == nullptr) return std::nullopt;
  std::string error;
  switch (database->RelationOf(kConfigTable, &error)) {
    case Database::Relation::kAbsent:
      return std::nullopt;  // an account set without a configuration: the defaults answer, as for a missing key
    case Database::Relation::kTable:
      break;
    case Database::Relation::kOther:
      throw LookupError(std::string(kConfigTable) + " is not a table (an account set's configuration is a table "
                        "of its own)");
    case Database::Relation::kUnknown:
      throw LookupError("cannot read " + key + " from " + kConfigTable + ": " + error);
  }
  const std::string sql =
      std::string("select ") + kConfigValueColumn + " from " + kConfigTable + " where " + kConfigKeyColumn + " = ?";
  QueryResult result;
  if (!database->QueryLookup(sql, {key}, &result, &error)) {
    throw LookupError("cannot read " + key + " from " + kConfigTable + ": " + error);
  }
  if (result.rows.empty() || !result.rows[0][0]) return std::nullopt;
  return *result.rows[0][0];
}

std::optional<std::string> CliAppClient::Configured(Database* database, const std::string& key) {
  const auto at = std::make_pair(database, key);
  if (auto it = configured_.find(at); it != configured_.end()) return it->second;
  try {
    return configured_[at] = ConfiguredValue(database, key);
  } catch (const LookupError& e) {
    if (!failure_) {
      failure_ = database == database_ ? std::string("the account set: ") : "account set " + switchedCode_ + ": ";
      *failure_ += e.what();
    }
    return std::nullopt;
  }
}

void CliAppClient::ThrowIfFailed() {
  if (failure_) throw LookupError(*failure_);
  if (database_ != nullptr && database_->lost()) throw LookupError(*database_->lost());
  for (const auto& [code, db] : opened_) {
    if (db && db->lost()) throw LookupError("account set " + code + ": " + *db->lost());
  }
}

Database* CliAppClient::DatabaseOf(int kind) const {
  return kind == 4 && switchedDatabase_ != nullptr ? switchedDatabase_ : database_;
}

int CliAppClient::SetMulTyDB(const char* accountSet) {
  const std::string code = Text(accountSet);
  if (context_.deniedAccountSets.count(code) != 0) return -1;
  const auto it = context_.accountSets.find(code);
  if (it == context_.accountSets.end()) return 0;
  switchedDatabase_ = nullptr;
  if (it->second.empty()) return 1;
  std::unique_ptr<Database>& db = opened_[code];
  if (!db) {
    std::string error;
    db = OpenAccountSet(it->second, context_.limits, &error);
    // A database that does not open is a connection that failed; the library says so in its trace.
    if (!db) return 0;
  }
  switchedDatabase_ = db.get();
  switchedCode_ = code;
  return 1;
}

const char* CliAppClient::GetSysDate(int kind) {
  // An account set without a database of its own, or without the key, shares the current one's year.
  if (kind == 4 && switchedDatabase_ != nullptr) {
    return Answer(Configured(switchedDatabase_, kCurrentYearKey).value_or(context_.currentYear));
  }
  return Answer(context_.currentYear);
}

const char* CliAppClient::GetLsCfgForYear(const char* key, const char* defaultValue, int kind) {
  const std::string k = Text(key);
  if (auto it = context_.config.find(k); it != context_.config.end()) return Answer(it->second);
  if (auto value = Configured(DatabaseOf(kind), k)) return Answer(*value);
  return Answer(Text(defaultValue));
}

void CliAppClient::PrepareCaSQL() {
  switchedDatabase_ = nullptr;
  batchStatement_.clear();
  batchDatabase_ = nullptr;
}

void CliAppClient::SetCaSQL() {
  batchStatement_ = std::string(sql());
  batchDatabase_ = statementDatabase();
}
