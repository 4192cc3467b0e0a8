// An engine source that reaches up into the material layer: the build must refuse it (the test
// "layering_reach_up" builds this file and expects the build to fail).
#include "engine/ffa.h"
#include "material/ffwl.h"
