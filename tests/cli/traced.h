// What a calc trace says of each formula cell, for the tests that read it.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Each formula cell of `trace` by its name, with "value X" or "error X", in the trace's order.
inline std::vector<std::pair<std::string, std::string>> TracedOutcomes(const std::string& trace) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(trace);
  std::string line, cell;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != ' ') cell = line;
    for (const char* key : {"  value:     ", "  error:     "}) {
      if (line.rfind(key, 0) == 0) out.emplace_back(cell, std::string(key + 2, 5) + " " + line.substr(13));
    }
  }
  return out;
}
