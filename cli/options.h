// What the command line says, as typed (terminal encoding): main.cpp fills it through CLI11 and hands it to the
// job the command names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "accountset/database.h"

struct Options {
  std::string command;
  std::string encoding = "utf-8";
  std::string library;
  std::string family;
  std::string formula;
  bool trace = false;
  bool rows = false;
  std::string db;
  // Context options; unset ones take their defaults.
  std::optional<std::string> reportDate, loginDate, currentYear;
  std::string defaultUnit, dateKind, module, unitCode, unitName;
  int periods = 12;
  int timeout = AccountSetLimits{}.timeoutSeconds;  // fetch and calc: seconds a statement may run
  std::size_t maxStatement = StatementBounds{}.statementBytes;  // fetch and calc: bytes a statement may hold
  std::vector<std::string> config, accountSets, deniedAccountSets;
  // calc: the report file, where the table and the trace go, and the report's own values (unset ones come
  // from the report's header lines).
  std::string report, out, traceFile, format;
  // calc of several reports, or of each for several units, in one run: one output each in outDir.
  std::vector<std::string> reports, units;
  std::string outDir;
  std::string log;  // replay: the recorder's log
  std::string inputEncoding = "auto";  // of the report file: auto, utf-8 or gbk
  bool noReuse = false;
  bool strict = false;  // calc: a warning on a cell fails it
  std::string plan = "fused";  // calc: fused or direct (ReportPlan)
  int jobs = 0;  // calc: tables read at the same time (PlanLimits::jobs); 0: the cores, at most 8
  int scale = 1;  // demo: every month holds this many times the movements of the plain demo account set
  std::optional<std::string> unitKind, reportUnit, category, namedUnit, amountUnit, department;
};
