// One storage- or user-mode call through its record, shared by the two mode targets. The shared object lives
// for one input only (initialisation before, exit after), so a crash replays from its input alone and the
// fuzzer's per-input leak check sees every allocation of the call returned.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "boundary/records.h"
#include "entries.h"
#include "fuzz_input.h"

namespace fuzz {

// Selector: bits 0-2 the family, bit 3 a report context instead of the record's texts, bit 4 a second call of
// another family on the same object before the exit. Texts: 0 the call, 1 report date, 2 second report text,
// 3 on the report context, then the client.
inline int RunModeCall(const Entry (&mode)[8], const std::uint8_t* data, std::size_t size) {
  const Input in(data, size);
  const unsigned family = in.Selector() & 7;
  FakeAppClient client;
  Context context(in, 3);
  FillClient(client, in, 14, in.Byte(13));
  // Exactly the buffer the host must provide: a write past it is a heap overflow the sanitizer reports.
  const auto buffer = std::make_unique<char[]>(kResultBufferSize);
  TModeRequest request{};
  request.pClient = &client;
  request.pszCall = in.HostText(0);
  request.pReport = (in.Selector() & 8) != 0 ? &context.report : nullptr;
  request.pHostAux = &client;
  request.pszReportDate = in.HostText(1);
  request.pszReportAux = in.HostText(2);
  request.pResult = buffer.get();

  kInit[family](nullptr);
  int code = mode[family](&request);
  if (code != 0 && code != 4096) throw std::logic_error("unknown return code");
  if (std::memchr(buffer.get(), '\0', kResultBufferSize) == nullptr) throw std::logic_error("result unterminated");
  if ((in.Selector() & 16) != 0) {
    const unsigned other = (in.Selector() >> 5) & 7;
    code = mode[other](&request);
  }
  kExit[family](nullptr);
  return code;
}

}  // namespace fuzz
