// The PostgreSQL account set, through libpq. The statements of the library are sent as they are; texts travel
// as GBK (the connection's client encoding), so the server may keep them in any encoding it converts from.
#include <cstring>

#include "cli/address.h"
#include "cli/database.h"

#ifdef VORNIX_WITH_POSTGRESQL
#include <libpq-fe.h>
#endif

#ifdef VORNIX_WITH_POSTGRESQL
namespace {

// "?" placeholders, outside quoted texts, become libpq's "$1", "$2" ...
std::string Numbered(std::string_view sql) {
  std::string out;
  int n = 0;
  char quote = 0;
  for (char c : sql) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?') {
      out += "$" + std::to_string(++n);
      continue;
    }
    out += c;
  }
  return out;
}

// libpq's message without what follows its first line (the explanation of a lost connection, the position of
// an error in the statement): a cell shows one line.
std::string Message(PGconn* conn) {
  std::string text = PQerrorMessage(conn);
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

class PostgresDatabase final : public Database {
 public:
  explicit PostgresDatabase(PGconn* conn) : conn_(conn) {}
  ~PostgresDatabase() override { PQfinish(conn_); }
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  bool Query(std::string_view sql, const std::vector<std::string>& params, QueryResult* result,
             std::string* error) override {
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    const std::string text = Numbered(sql);
    PGresult* res = PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.empty() ? nullptr : values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(res);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      *error = Message(conn_);
      PQclear(res);
      return false;
    }
    QueryResult out;
    const int columns = PQnfields(res), rows = PQntuples(res);
    for (int c = 0; c < columns; ++c) out.columns.emplace_back(PQfname(res, c));
    for (int r = 0; r < rows; ++r) {
      Row row;
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(res, r, c)) {
          row.emplace_back(std::nullopt);
        } else {
          row.emplace_back(std::string(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c))));
        }
      }
      out.rows.push_back(std::move(row));
    }
    PQclear(res);
    if (result != nullptr) *result = std::move(out);
    return true;
  }

  bool QueryFormula(std::string_view sql, QueryResult* result, std::string* error) override {
    return Query(sql, {}, result, error);
  }

  bool Execute(std::string_view script, std::string* error) override {
    const std::string text(script);
    PGresult* res = PQexec(conn_, text.c_str());
    const ExecStatusType status = PQresultStatus(res);
    PQclear(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      *error = Message(conn_);
      // A script stopped inside its own transaction leaves the connection in a failed one.
      PQclear(PQexec(conn_, "rollback"));
      return false;
    }
    return true;
  }

 private:
  PGconn* conn_;
};

void IgnoreNotice(void*, const char*) {}

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& address, const AccountSetLimits* /*limits*/,
                                       std::string* error) {
  PGconn* conn = PQconnectdb(address.c_str());
  if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
    *error = conn != nullptr ? Message(conn) : "out of memory";
    PQfinish(conn);
    return nullptr;
  }
  // Notices ("table does not exist, skipping") are not the program's output.
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  if (PQsetClientEncoding(conn, "GBK") != 0) {
    *error = "the server cannot talk GBK: " + Message(conn);
    PQfinish(conn);
    return nullptr;
  }
  return std::make_unique<PostgresDatabase>(conn);
}
#else
std::unique_ptr<Database> OpenPostgres(const std::string&, const AccountSetLimits*, std::string* error) {
  *error = "this vornix was built without PostgreSQL (libpq-dev)";
  return nullptr;
}
#endif

std::unique_ptr<Database> OpenAccountSet(const std::string& address, const AccountSetLimits& limits,
                                         std::string* error) {
  if (IsPostgresAddress(address)) return OpenPostgres(address, &limits, error);
  return OpenSqliteAccountSet(address, limits, error);
}
