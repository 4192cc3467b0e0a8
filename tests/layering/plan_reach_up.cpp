// A planner source that reaches up into the report library: the build must refuse it (the planner sees the
// account-set databases and nothing of reports).
#include "accountset/database.h"
#include "report/calc.h"
