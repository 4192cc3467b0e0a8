// The demo account set: the material tables the statements read, filled with a small, deterministic company
// group whose balances agree with its movements, so that every example formula has a number to show.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "accountset/database.h"

// Key facts of the demo data, for the example report and the tests.
inline constexpr char kDemoReportDate[] = "200403";   // LSCONF REPORT_DATE: a period of 2004
inline constexpr char kDemoLoginDate[] = "20040315";  // LSCONF LOGIN_DATE
inline constexpr char kDemoCurrentYear[] = "2004";    // LSCONF CURRENT_YEAR: the current financial year
inline constexpr char kDemoClient[] = "000";          // LSCONF HZ_MACODE; the second client is "800"

// The largest --scale: some 13 million movement rows.
inline constexpr int kMaxDemoScale = 1000;

// The whole demo account set as one SQL script that SQLite and PostgreSQL both run, in one transaction: the
// schema (MMYE and MMFL for the twelve periods of 2003 and 2004, PSMMPZ, PSMMCBPZ, HZDWZD, LSCONF), its rows
// and, once they are in, the indexes. Texts are GBK. At `scale` N every month holds N times the documents of
// scale 1, dated through the month, and the balances follow them; scale 1 is the account set the example
// report's numbers come from. The script goes to `sink` in pieces of about a megabyte, each ending at the end
// of a statement, so that a large scale needs no more memory than a small one; false as soon as `sink` is.
bool WriteDemoAccountSet(int scale, const std::function<bool(std::string_view piece)>& sink);

// Loads the demo account set at `scale` (1 to kMaxDemoScale) into `database`, replacing the demo tables that
// exist; false with *error on failure, the transaction rolled back.
bool LoadDemoAccountSet(Database& database, int scale, std::string* error);

// Where fetch, calc and demo find the demo database when --db is left out: $VORNIX_DEMO_DB, else
// $XDG_DATA_HOME/vornix/demo.db, else ~/.local/share/vornix/demo.db.
[[nodiscard]] std::string DefaultDemoDatabasePath();
