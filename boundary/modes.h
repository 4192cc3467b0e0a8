// What every family's entry points do, written once: the shared function object's lifecycle, the storage-,
// user- and SQL-mode entries and the batch driver. The exported functions only add their family.
#pragma once

#include <exception>
#include <string_view>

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

// Stores the no-rows statement and `trace` into the client (a call that cannot be built). Allocates nothing but
// the two host texts; should they fail, both members are left empty.
void StoreNoRows(TAppClient* client, std::string_view trace);
// The trace line of a failure caught at the boundary: "[取数] 内存不足" for exhausted memory, else
// "[取数] 内部错误". A constant text: the failure path allocates nothing.
[[nodiscard]] const char* FailureTrace(const std::exception_ptr& failure);

// The shared object, null while none exists (for tests of the lifecycle).
[[nodiscard]] TFFWL* SharedObject();

