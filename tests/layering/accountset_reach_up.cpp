// An account-set source that reaches up into the command line: the build must refuse it (a stop flag comes
// down as a value, not as the command line's interrupt header).
#include "accountset/database.h"
#include "cli/interrupt.h"
