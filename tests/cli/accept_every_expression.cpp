// The expression check with a hole as wide as it gets: every expression passes. Linked into a test build of the
// library only (libvornix-unchecked.so), so that the host's own defences are shown to hold on their own.
#include "engine/objectexpr.h"

bool CheckObjectExpr(std::string_view) { return true; }
