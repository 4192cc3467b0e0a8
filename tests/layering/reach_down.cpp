// The control of the layering test: an engine source that includes only its own layer and the ones below.
#include "engine/ffa.h"
#include "host/appclient.h"
#include "platform/ansistring.h"
#include "pubfunc/pubfunc.h"
