// The 56 exported entry points: seven per family, each taking the one pointer-sized argument the host passes
// and returning 0 or 4096. Exported undecorated (the generated vornix.def for the DLL, default visibility on Linux).
// Exported interface: append only.
#pragma once

#include "material/family_list.h"
#include "platform/export.h"  // VORNIX_STDCALL

#if defined(_WIN32)
#define VORNIX_ENTRY extern "C"
#else
#define VORNIX_ENTRY extern "C" __attribute__((visibility("default")))
#endif

inline constexpr int kEntryOk = 0;
inline constexpr int kEntryFailed = 4096;

// The seven entry points of each family of material/family_list.h, in the order of VORNIX_ENTRY_SUFFIXES.
#define VORNIX_DECLARE_FAMILY(F, kind, measure)                   \
  VORNIX_ENTRY int VORNIX_STDCALL F##_IFInit(void* arg);          \
  VORNIX_ENTRY int VORNIX_STDCALL F##_IFExit(void* arg);          \
  VORNIX_ENTRY int VORNIX_STDCALL F##_GetType(void* request);     \
  VORNIX_ENTRY int VORNIX_STDCALL F##_StorageMode(void* request); \
  VORNIX_ENTRY int VORNIX_STDCALL F##_UserMode(void* request);    \
  VORNIX_ENTRY int VORNIX_STDCALL F##_SQLMode(void* request);     \
  VORNIX_ENTRY int VORNIX_STDCALL F##_Calculate(void* request);

VORNIX_FAMILIES(VORNIX_DECLARE_FAMILY)

#undef VORNIX_DECLARE_FAMILY
