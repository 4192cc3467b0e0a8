// The header's tables of operations against the library's classes, slot by slot: a C host fills the tables in
// the header's order and the library calls them as the virtual functions of its classes, so each slot, called
// through the header on an object of the library's class, must reach the operation of the same name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fake_appclient.h"
#include "host/resultobject.h"
#include <vornix/vornix.h>

namespace {

using ::testing::ElementsAre;

std::vector<std::string> g_calls;

class RecordingDataSet final : public TClientDataSet {
 public:
  void VORNIX_STDCALL SetActive(int active) override {
    g_calls.push_back("SetActive(" + std::to_string(active) + ")");
  }
  void VORNIX_STDCALL SetRemoteServer(TAppClient* server) override {
    g_calls.push_back(server == remote ? "SetRemoteServer(client)" : "SetRemoteServer(other)");
  }
  void VORNIX_STDCALL SetProviderName(const char* name) override {
    g_calls.push_back("SetProviderName(" + std::string(name) + ")");
  }
  TAppClient* remote = nullptr;
};

class RecordingResult final : public TFuncResultObject {
 public:
  int VORNIX_STDCALL IniResult() override {
    g_calls.push_back("IniResult()");
    return 7;
  }
};

// The header's view of an object of the library's class, as a host's object is seen the other way round.
template <typename Public, typename Library>
Public* AsPublic(Library* object) {
  return reinterpret_cast<Public*>(object);
}

TEST(PublicHeaderTables, ClientSlotsReachTheOperationsOfTheirNames) {
  FakeAppClient fake;
  fake.otherSysDate = "2003";
  fake.config["K"] = "V";
  VornixClient* client = AsPublic<VornixClient>(static_cast<TAppClient*>(&fake));
  const VornixClientOps* ops = client->ops;

  EXPECT_EQ(ops->SetMulTyDB(client, 12, "002", 0), 1);
  EXPECT_STREQ(ops->GetSysDate(client, 4), "2003");
  EXPECT_STREQ(ops->GetLsCfg(client, "K", "D"), "V");
  EXPECT_STREQ(ops->GetLsCfgForYear(client, "X", "D", "2003", 4), "D");
  ops->PrepareCaSQL(client);
  ops->SetCaSQL(client);
  EXPECT_THAT(fake.calls, ElementsAre("SetMulTyDB(12,002,0)", "GetSysDate(4)", "GetLsCfg(K)",
                                      "GetLsCfgForYear(X,2003,4)", "PrepareCaSQL()", "SetCaSQL()"));
}

TEST(PublicHeaderTables, ResultAndDataSetSlotsReachTheOperationsOfTheirNames) {
  FakeAppClient fake;
  RecordingDataSet data;
  RecordingResult result;
  data.remote = &fake;
  g_calls.clear();
  VornixClient* client = AsPublic<VornixClient>(static_cast<TAppClient*>(&fake));
  VornixDataSet* dataSet = AsPublic<VornixDataSet>(static_cast<TClientDataSet*>(&data));
  VornixResult* resultObject = AsPublic<VornixResult>(static_cast<TFuncResultObject*>(&result));

  dataSet->ops->SetActive(dataSet, 0);
  dataSet->ops->SetRemoteServer(dataSet, client);
  dataSet->ops->SetProviderName(dataSet, "CaPvd");
  EXPECT_EQ(resultObject->ops->IniResult(resultObject), 7);
  EXPECT_THAT(g_calls, ElementsAre("SetActive(0)", "SetRemoteServer(client)", "SetProviderName(CaPvd)",
                                   "IniResult()"));
}

}  // namespace
