// Storage mode of the eight families through their records: any call text, with or without a report context.
// A successful result is fed to user mode of the same family, the way the host shows the cell again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "mode_call.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunModeCall(fuzz::kStorageMode, data, size);
  if (size == 0) return 0;
  // The round trip: user mode of the storage form just produced.
  const fuzz::Input in(data, size);
  const unsigned family = in.Selector() & 7;
  FakeAppClient client;
  const auto stored = std::make_unique<char[]>(kResultBufferSize);
  const auto shown = std::make_unique<char[]>(kResultBufferSize);
  TModeRequest request{};
  request.pClient = &client;
  request.pszCall = in.HostText(0);
  request.pszReportDate = in.HostText(1);
  request.pResult = stored.get();
  fuzz::kInit[family](nullptr);
  if (fuzz::kStorageMode[family](&request) == 0) {
    request.pszCall = stored.get();
    request.pResult = shown.get();
    fuzz::kUserMode[family](&request);
  }
  fuzz::kExit[family](nullptr);
  return 0;
}
