// The entry points of the eight families by kind, in family order, so a target picks one with a byte.
#pragma once

#include "boundary/entrypoints.h"

namespace fuzz {

using Entry = int(VORNIX_STDCALL*)(void*);

#define VORNIX_FUZZ_ENTRIES(SUFFIX)                                                                  \
  {WLJE_##SUFFIX, WLSL_##SUFFIX, WLPZJE_##SUFFIX, WLPZSL_##SUFFIX, WLCBJE_##SUFFIX, WLCBSL_##SUFFIX, \
   WLFLJE_##SUFFIX, WLFLSL_##SUFFIX}
inline constexpr Entry kInit[8] = VORNIX_FUZZ_ENTRIES(IFInit);
inline constexpr Entry kExit[8] = VORNIX_FUZZ_ENTRIES(IFExit);
inline constexpr Entry kStorageMode[8] = VORNIX_FUZZ_ENTRIES(StorageMode);
inline constexpr Entry kUserMode[8] = VORNIX_FUZZ_ENTRIES(UserMode);
inline constexpr Entry kSqlMode[8] = VORNIX_FUZZ_ENTRIES(SQLMode);
inline constexpr Entry kCalculate[8] = VORNIX_FUZZ_ENTRIES(Calculate);
#undef VORNIX_FUZZ_ENTRIES

}  // namespace fuzz
