// SQL mode of the eight families through their records: any storage-form call, any report texts, and a data
// client whose answers (system date, configuration, connection) come from the input.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "boundary/records.h"
#include "entries.h"
#include "fuzz_input.h"

// Selector: bits 0-2 the family, bit 3 a high bit in the flag word, bits 4-7 the client options. Texts: 0 the call, 1-6 the record's texts, 7 the flag word's low byte, 8 on the client.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in(data, size);
  const unsigned family = in.Selector() & 7;
  FakeAppClient client;
  fuzz::FillClient(client, in, 8, in.Selector() >> 4);
  TSqlRequest request{};
  request.pClient = &client;
  request.pszCall = in.HostText(0);
  request.pszReportAux = in.HostText(1);
  request.pszReportDate = in.HostText(2);
  request.pszDefUnit = in.HostText(3);
  request.pszHostExtra1 = in.HostText(4);
  request.pszDateKind = in.HostText(5);
  request.pszHostExtra2 = in.HostText(6);
  request.nFlags = in.Byte(7) | ((in.Selector() & 8) != 0 ? 0x10000u : 0u);

  fuzz::kInit[family](nullptr);
  const int code = fuzz::kSqlMode[family](&request);
  if (code != 0 && code != 4096) throw std::logic_error("unknown return code");
  fuzz::kExit[family](nullptr);
  return 0;
}
