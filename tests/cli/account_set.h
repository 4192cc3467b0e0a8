// A small account set for the program's tests: just the tables and rows the test formulas reach, in an SQLite
// file. Texts are GBK bytes, as in a real account set.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "cli/run_program.h"

// The March 2004 balances of client 000 under material 1001 are 300.5 (material 1001) and 50.25 (100102);
// client 800 has 999 more; the credit movements of March 2004 under 1001 are 30.
inline constexpr char kAccountSetScript[] = R"(
create table LSCONF (CFG_KEY text primary key, CFG_VALUE text);
insert into LSCONF values ('REPORT_DATE', '200403'), ('LOGIN_DATE', '20040315'), ('CURRENT_YEAR', '2004');
create table MMYE200403 (MANDT text, BUKRS text, MATNR text, BWKEY text, BWTAR text, SALK3 real, LBKUM real);
insert into MMYE200403 values
  ('000', '1000', '1001',   '1000', '',  100.5, 10),
  ('000', '1000', '1001',   '1000', 'A', 200,   20),
  ('000', '1000', '100102', '1000', '',  50.25, 5),
  ('000', '1000', '2001',   '1000', '',  7,     1),
  ('800', '1000', '1001',   '1000', '',  999,   9);
create table PSMMPZ (MANDT text, BUKRS text, MATNR text, GJAHR text, BLDAT text, SHKZG text, DMBTR real,
  MENGE real);
insert into PSMMPZ values
  ('000', '1000', '1001', '2004', '20040310', 'H', 30,   3),
  ('000', '1000', '1001', '2004', '20040320', 'S', 99,   9),
  ('000', '1000', '1001', '2004', '20040410', 'H', 1000, 100);
)";

// Runs `script` on the SQLite file at `path` (created when missing); false with *error set when SQLite refuses.
inline bool RunScript(const std::string& path, const char* script, std::string* error) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    *error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return false;
  }
  char* message = nullptr;
  const bool ok = sqlite3_exec(db, script, nullptr, nullptr, &message) == SQLITE_OK;
  if (!ok) *error = message != nullptr ? message : "failed";
  sqlite3_free(message);
  sqlite3_close(db);
  return ok;
}

// Creates the account set in a new file.
inline bool CreateAccountSet(const std::string& path, std::string* error) {
  return RunScript(path, kAccountSetScript, error);
}

// A test with its own account set in a temporary folder and no demo account set to fall back to, so that a
// command without --db finds none.
class AccountSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VORNIX_DEMO_DB", "/nonexistent/demo.db", 1);
    std::string error;
    ASSERT_TRUE(CreateAccountSet(db_, &error)) << error;
  }
  TempDir dir_;
  std::string db_ = dir_.File("account.db");
};
