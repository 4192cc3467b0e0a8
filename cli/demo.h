// The demo account set: the material tables the statements read, filled with a small, deterministic company
// group whose balances agree with its movements, so that every example formula has a number to show.
#pragma once

#include <string>

#include "cli/database.h"

// Key facts of the demo data, for the example report and the tests.
inline constexpr char kDemoReportDate[] = "200403";   // LSCONF REPORT_DATE: a period of 2004
inline constexpr char kDemoLoginDate[] = "20040315";  // LSCONF LOGIN_DATE
inline constexpr char kDemoCurrentYear[] = "2004";    // LSCONF CURRENT_YEAR: the current financial year
inline constexpr char kDemoClient[] = "000";          // LSCONF HZ_MACODE; the second client is "800"

// The whole demo account set as one SQL script that SQLite and PostgreSQL both run: the schema (MMYE and MMFL
// for the twelve periods of 2003 and 2004, PSMMPZ, PSMMCBPZ, HZDWZD, LSCONF) and its rows. Texts are GBK.
[[nodiscard]] std::string DemoAccountSetScript();

// Drops the demo tables that exist and loads the script into `database`; false with *error on failure.
bool LoadDemoAccountSet(Database& database, std::string* error);

// Where fetch, calc and demo find the demo database when --db is left out: $VORNIX_DEMO_DB, else
// $XDG_DATA_HOME/vornix/demo.db, else ~/.local/share/vornix/demo.db.
[[nodiscard]] std::string DefaultDemoDatabasePath();
