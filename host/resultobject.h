// The host's result object of a batch calculation and the data set it reads its value through. The library
// binds the data set to the data client's provider and lets the object initialise its result; the host owns
// and implements both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/appclient.h"

// The result object's data set, as far as the library sets it up: made inactive, given the data client as its
// remote server and the provider's name. Declared like TAppClient: __stdcall, plain C types, no destructor slot;
// append new operations at the end only.
class TClientDataSet {
 public:
  virtual void VORNIX_STDCALL SetActive(int active) = 0;
  virtual void VORNIX_STDCALL SetRemoteServer(TAppClient* server) = 0;
  virtual void VORNIX_STDCALL SetProviderName(const char* name) = 0;

 protected:
  TClientDataSet() = default;
  ~TClientDataSet() = default;

 public:
  TClientDataSet(const TClientDataSet&) = delete;
  TClientDataSet& operator=(const TClientDataSet&) = delete;
};

class TFuncResultObject {
 public:
  // Reads the result through the bound data set; non-zero when it has one.
  virtual int VORNIX_STDCALL IniResult() = 0;

  // Members at their byte offsets in the host's 32-bit object, after the 4-byte table pointer.
  unsigned char reserved0[44];
  std::int32_t nCounter;  // 48: set to 0 before the result is initialised
  unsigned char reserved1[21];
  std::uint8_t bStatus;  // 73: what IniResult answered
  unsigned char reserved2[26];
  TClientDataSet* pDataSet;  // 100

 protected:
  TFuncResultObject() = default;
  ~TFuncResultObject() = default;

 public:
  TFuncResultObject(const TFuncResultObject&) = delete;
  TFuncResultObject& operator=(const TFuncResultObject&) = delete;
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(void*) != 4 || offsetof(TFuncResultObject, nCounter) == 48);
static_assert(sizeof(void*) != 4 || offsetof(TFuncResultObject, bStatus) == 73);
static_assert(sizeof(void*) != 4 || offsetof(TFuncResultObject, pDataSet) == 100);
static_assert(sizeof(void*) != 4 || sizeof(TFuncResultObject) == 104);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
