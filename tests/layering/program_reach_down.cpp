// The control of the report program's layering: a command-line source that includes its own layer, the ones
// below it and the public header.
#include <vornix/vornix.h>

#include "accountset/database.h"
#include "cli/command.h"
#include "demo/demo.h"
#include "report/calc.h"
#include "report/plan/plan.h"
#include "report/xlsx.h"
