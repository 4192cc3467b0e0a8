// The 56 exported entry points: seven per family, each taking the one pointer-sized argument the host passes
// and returning 0 or 4096. Exported undecorated (vornix.def for the DLL, default visibility on Linux).
// Exported interface: append only.
#pragma once

#include "platform/export.h"  // VORNIX_STDCALL

#if defined(_WIN32)
#define VORNIX_ENTRY extern "C"
#else
#define VORNIX_ENTRY extern "C" __attribute__((visibility("default")))
#endif

inline constexpr int kEntryOk = 0;
inline constexpr int kEntryFailed = 4096;

#define VORNIX_DECLARE_FAMILY(F)                                \
  VORNIX_ENTRY int VORNIX_STDCALL F##_IFInit(void* arg);        \
  VORNIX_ENTRY int VORNIX_STDCALL F##_IFExit(void* arg);        \
  VORNIX_ENTRY int VORNIX_STDCALL F##_GetType(void* request);   \
  VORNIX_ENTRY int VORNIX_STDCALL F##_StorageMode(void* request); \
  VORNIX_ENTRY int VORNIX_STDCALL F##_UserMode(void* request);  \
  VORNIX_ENTRY int VORNIX_STDCALL F##_SQLMode(void* request);   \
  VORNIX_ENTRY int VORNIX_STDCALL F##_Calculate(void* request);

VORNIX_DECLARE_FAMILY(WLJE)
VORNIX_DECLARE_FAMILY(WLSL)
VORNIX_DECLARE_FAMILY(WLPZJE)
VORNIX_DECLARE_FAMILY(WLPZSL)
VORNIX_DECLARE_FAMILY(WLCBJE)
VORNIX_DECLARE_FAMILY(WLCBSL)
VORNIX_DECLARE_FAMILY(WLFLJE)
VORNIX_DECLARE_FAMILY(WLFLSL)

#undef VORNIX_DECLARE_FAMILY
