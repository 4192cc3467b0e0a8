// The replay's outcome as `vornix replay` prints it: the table of calls per entry point, then each call that
// differs with its differences, every text through the caller's `shown` (GBK to the terminal's encoding).
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "record/replay.h"

namespace record {

using ShowText = std::function<std::string(std::string_view gbk)>;

void PrintTable(std::ostream& out, const ReplayOutcome& outcome);
void PrintDifferences(std::ostream& out, const ReplayOutcome& outcome, const ShowText& shown);

}  // namespace record
