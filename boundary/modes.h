// What every family's entry points do, written once: the shared function object's lifecycle, the storage-,
// user- and SQL-mode entries and the batch driver. The exported functions only add their family.
#pragma once

#include "boundary/families.h"
#include "host/appclient.h"

class TFFWL;

int InitFamily(FamilyIndex family);
int ExitLibrary();
int ClearTypeFlags(void* request);
int StorageModeEntry(FamilyIndex family, void* request);
int UserModeEntry(FamilyIndex family, void* request);
int SqlModeEntry(FamilyIndex family, void* request);

// The batch driver runs the family's own SQL-mode entry point between the client's batch bracket.
using SqlModeStep = int(VORNIX_STDCALL*)(void* request);
int RunBatch(void* request, SqlModeStep sqlMode);

// The shared object, null while none exists (for tests of the lifecycle).
[[nodiscard]] TFFWL* SharedObject();

// Messages of the boundary itself (GBK).
inline constexpr char kMsgTooLong[] = "公式过长";
inline constexpr char kMsgNoMemory[] = "内存不足";
inline constexpr char kMsgInternal[] = "内部错误";
