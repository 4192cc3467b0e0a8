// A report source that reaches into the library's own headers: the build must refuse it (the report program
// meets the library through the public header and by loading it).
#include <vornix/vornix.h>

#include "report/calc.h"
#include "host/appclient.h"
