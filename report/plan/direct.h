// A statement run on its own: a known shape as its prepared statement with the literals bound, anything else
// as it stands.
#pragma once

#include <cstddef>

#include "accountset/database.h"
#include "report/plan/statements.h"

// Answers statement `id` on its database; once `stop` is set, as interrupted without running it.
void RunDirect(StatementSet& statements, std::size_t id, const StopFlag* stop);
