// User mode of the eight families through their records: any call text, in storage form or not.
#include <cstddef>
#include <cstdint>

#include "mode_call.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunModeCall(fuzz::kUserMode, data, size);
  return 0;
}
