// The batch driver of the eight families with report macros: the formula, the report context's texts and unit
// kind, and the data client's answers all come from the input; a result object and its data set take the
// binding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <iterator>
#include <string>

#include "boundary/records.h"
#include "entries.h"
#include "fuzz_input.h"

// Selector: bits 0-2 the family, bit 3 a result object without a data set, bits 4-7 the client options.
// Texts: 0 the formula, 1 the further text (offset 36), 2-13 the report context, 14 on the client (with
// configuration values for the report macros at 24 and after).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in(data, size);
  const unsigned family = in.Selector() & 7;
  FakeAppClient client;
  fuzz::FillClient(client, in, 14, in.Selector() >> 4);
  const char* keys[] = {"HZ_JEDW", "BB_JEDW", "ZW_JYDWBH", "ZW_JYDWLB", "ZW_JYGSXZ", "ZW_JYSSJT", "ZW_JYSYB"};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    if (in.HostText(24 + i) != nullptr) client.config[keys[i]] = in.Text(24 + i);
  }
  fuzz::Context context(in, 2);
  fuzz::NullDataSet dataSet;
  fuzz::BatchResult result((in.Selector() & 8) != 0 ? nullptr : &dataSet);

  TCalcRequest request{};
  request.pClient = &client;
  request.pszFormula = in.HostText(0);
  request.pReport = &context.report;
  request.pResult = &result;
  request.pszFurther = in.HostText(1);
  request.nFlags = 0x20;

  fuzz::kInit[family](nullptr);
  if (fuzz::kCalculate[family](&request) != 0) throw std::logic_error("batch answered other than 0");
  if (result.nCounter != 0) throw std::logic_error("result object not initialised");
  fuzz::kExit[family](nullptr);
  return 0;
}
