// storage, user and sql: one formula through one entry point, its answer printed as the library gave it.
#include <iostream>

#include "cli/command.h"

int RunMode(const Options& o) {
  FormulaJob job(o, RunsStatement::kNo);
  const ModeAnswer a = job.Mode(o.command == "storage" ? "StorageMode" : "UserMode");
  if (a.code == 0) {
    std::cout << job.edge().Out(a.text) << '\n';
    return kExitOk;
  }
  std::cerr << job.edge().Out(a.text) << '\n';
  return kExitFormulaFailed;
}

int RunSql(const Options& o) {
  FormulaJob job(o, RunsStatement::kNo);
  const int code = job.SqlMode(job.formula().call);
  std::cout << job.edge().Out(job.client().sql()) << '\n';
  if (o.trace) std::cout << job.edge().Out(job.client().trace()) << '\n';
  return code == 0 ? kExitOk : kExitFormulaFailed;
}
