// The exported entry points: seven per family, each naming its family and passing on to the shared code.
#include "boundary/entrypoints.h"

#include "boundary/modes.h"

#define VORNIX_DEFINE_FAMILY(F, kind, measure)                                                   \
  int VORNIX_STDCALL F##_IFInit(void*) { return InitFamily(k##F); }                              \
  int VORNIX_STDCALL F##_IFExit(void*) { return ExitLibrary(); }                                 \
  int VORNIX_STDCALL F##_GetType(void* request) { return ClearTypeFlags(request); }              \
  int VORNIX_STDCALL F##_StorageMode(void* request) { return StorageModeEntry(k##F, request); }  \
  int VORNIX_STDCALL F##_UserMode(void* request) { return UserModeEntry(k##F, request); }        \
  int VORNIX_STDCALL F##_SQLMode(void* request) { return SqlModeEntry(k##F, request); }          \
  int VORNIX_STDCALL F##_Calculate(void* request) { return RunBatch(request, &F##_SQLMode); }

VORNIX_FAMILIES(VORNIX_DEFINE_FAMILY)
