// Presence detection on a J1939 link simulator through "Halvard.Scryden": address claims and
// ECM_ID requests in the order the products' detection modes give, the devices recorded, the
// messages for each step, an open device, silence and transmissions that are never confirmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "j1939_simulator_fixture.h"
#include "testsupport/thread_error.h"

namespace detection::test {
namespace {

class DetectionJ1939Presence : public J1939SimulatorTest {};

// Claims first, then ECM_ID requests to every static address of every product (0, 1, 39) that
// no claim recorded, then to FE for the maker's node that claimed it.
TEST_F(DetectionJ1939Presence, DeviceAddressTakesTheClaimsThenAsksTheStaticAddressesLeft) {
    struct Row {
        const char* script;
        int32_t feDiagnostic;
    } rows[] = {{"j1939_modules.sim", 12}, {"j1939_modules_fe.sim", 11}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        startRecording();
        com::Ptr<IQzCollection> devices;
        ASSERT_EQ(detect(simulatorLink(row.script), detectXml("DeviceAddress"), devices), S_OK)
            << testsupport::takeThreadError().description;
        EXPECT_EQ(addressesOf(devices.get()), (std::vector<int32_t>{0, 1, 39}));

        const std::vector<SeenMessage> seen = messagesUpTo(102);
        EXPECT_EQ(addressesWith(seen, 103), (std::vector<int32_t>{0, 39, 1}));
        EXPECT_EQ(addressesWith(seen, 106), (std::vector<int32_t>{1, 254}));
        EXPECT_EQ(addressesWith(seen, 108), (std::vector<int32_t>{1}));
        EXPECT_TRUE(has(seen, row.feDiagnostic));
        EXPECT_FALSE(has(seen, row.feDiagnostic == 11 ? 12 : 11));
        EXPECT_EQ(addressesWith(seen, 13), std::vector<int32_t>{});  // FE's silence is 12
        // Address claims come before the first request.
        const auto claimed = std::find_if(seen.begin(), seen.end(),
                                          [](const SeenMessage& m) { return m.identifier == 105; });
        const auto requested = std::find_if(
            seen.begin(), seen.end(), [](const SeenMessage& m) { return m.identifier == 106; });
        EXPECT_LT(claimed, requested);

        // The foreign node is listed, but reads nothing.
        com::Ptr<IQzDeviceInfo> foreign;
        ASSERT_EQ(scryden_->get_Device(39, foreign.put()), S_OK);
        com::Bstr identifier;
        EXPECT_EQ(foreign->get_ModuleIdentifier(identifier.out()), E_FAIL);
        EXPECT_NE(testsupport::takeThreadError().description.find(
                      "Non Halvard module. Cannot fetch data"),
                  std::string::npos);
        com::Ptr<IQzDeviceInfo> maker;
        ASSERT_EQ(scryden_->get_Device(1, maker.put()), S_OK);
        EXPECT_EQ(maker->get_ModuleIdentifier(identifier.out()), S_OK);
        EXPECT_EQ(identifier.ansi(), "VW");
        // No device at FE.
        EXPECT_EQ(scryden_->get_Device(254, foreign.put()), E_FAIL);
    }
}

// The order by detection mode: a STATIC_DYNAMIC product asks its static addresses first and
// takes the claims only after one stayed silent (39 here: the foreign node answers no ECM_ID), so
// the maker's claim at FE comes too late to be asked; a criterion whose product is unknown gives
// dynamic detection only, its own addresses unasked.
TEST_F(DetectionJ1939Presence, ECMIdentificationFollowsTheDetectionModeOfTheCriteria) {
    struct Row {
        const char* what;
        std::string criteria;
        const char* script;
        std::vector<int32_t> requested;
        std::vector<int32_t> recorded;  // in the order of progress 103
        bool claimsAfterRequests;
    } rows[] = {
        {"static, then dynamic", criterion("TSK"), "j1939_modules.sim", {0, 39}, {0, 39}, true},
        {"unknown product",
         criterion("ZZZ", "<Address>1</Address>"),
         "j1939_claims.sim",
         {},
         {0, 39},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        startRecording();
        com::Ptr<IQzCollection> devices;
        // These modules answer no identification read: identification drops every device, the
        // detected map keeps them.
        ASSERT_EQ(detect(simulatorLink(row.script), detectXml("ECMIdentification", row.criteria),
                         devices),
                  S_OK)
            << testsupport::takeThreadError().description;
        const std::vector<SeenMessage> seen = messagesUpTo(102);
        EXPECT_EQ(addressesWith(seen, 106), row.requested);
        EXPECT_EQ(addressesWith(seen, 103), row.recorded);
        const auto first = [&](int32_t id) {
            return std::find_if(seen.begin(), seen.end(),
                                [id](const SeenMessage& m) { return m.identifier == id; });
        };
        if (row.claimsAfterRequests) {
            EXPECT_LT(first(106), first(105));
        }
        for (int32_t address : row.recorded) {
            com::Ptr<IQzDeviceInfo> info;
            EXPECT_EQ(scryden_->get_Device(address, info.put()), S_OK) << address;
        }
    }
}

// Nothing answers: no claim, no ECM_ID, so the detection times out with nothing found.
TEST_F(DetectionJ1939Presence, SilenceEndsInTheDetectTimeOut) {
    startRecording();
    com::Ptr<IQzCollection> devices;
    EXPECT_EQ(detect(simulatorLink("j1939_silent.sim"), detectXml("DeviceAddress"), devices),
              HRESULT(0x800405B4));
    EXPECT_NE(testsupport::takeThreadError().description.find("Detect operation time out."),
              std::string::npos);
    // The time-out hands out what was found: nothing.
    ASSERT_TRUE(devices);
    EXPECT_EQ(addressesOf(devices.get()), std::vector<int32_t>{});
    const std::vector<SeenMessage> seen = messagesUpTo(8);
    EXPECT_EQ(addressesWith(seen, 13), (std::vector<int32_t>{0, 1, 39}));
}

// Transmissions that are never confirmed: the request to the first static address left fails,
// and the two modules that claimed come out with the failure.
TEST_F(DetectionJ1939Presence, AFailedTransmissionHandsOutTheClaimedModulesWithTheFailure) {
    startRecording();
    com::Ptr<IQzCollection> devices;
    EXPECT_EQ(detect(simulatorLink("j1939_unconfirmed.sim"), detectXml("DeviceAddress"), devices),
              E_FAIL);
    const testsupport::ThreadError error = testsupport::takeThreadError();
    EXPECT_NE(error.description.find("Unable to communicate with the network, failed while "
                                     "trasmitting the message on the network."),
              std::string::npos)
        << error.description;
    EXPECT_EQ(addressesOf(devices.get()), (std::vector<int32_t>{0, 39}));
    const std::vector<SeenMessage> seen = messagesUpTo(2);
    EXPECT_TRUE(has(seen, 14));
    EXPECT_FALSE(has(seen, 107));
}

// A device the caller has open: the one module at the link's remote address, nothing opened
// or closed; without configurations the device's own and the default type are used.
TEST_F(DetectionJ1939Presence, AnOpenDeviceGivesTheModuleAtItsRemoteAddress) {
    ASSERT_EQ(device_->Open(com::Bstr(simulatorLink("j1939_modules.sim", "01"))), S_OK)
        << testsupport::takeThreadError().description;
    struct Row {
        const char* what;
        bool withConfigurations;
    } rows[] = {{"given", true}, {"null configurations", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        com::Ptr<IQzCollection> devices;
        const HRESULT hr = row.withConfigurations
                               ? detect(simulatorLink("j1939_modules.sim", "01"),
                                        detectXml("ECMIdentification"), devices)
                               : scryden_->Detect(device_.as<IUnknown>().get(), nullptr, nullptr,
                                                  nullptr, devices.put());
        ASSERT_EQ(hr, S_OK) << testsupport::takeThreadError().description;
        EXPECT_EQ(addressesOf(devices.get()), std::vector<int32_t>{1});
        tagDeviceStateEnum state{};
        EXPECT_EQ(device_->get_State(&state), S_OK);
        EXPECT_EQ(state, BRASTLE_OPEN);
    }
}

// The global address is no module's: an open link to FF records nothing.
TEST_F(DetectionJ1939Presence, AnOpenLinkToTheGlobalAddressIsRefused) {
    ASSERT_EQ(device_->Open(com::Bstr(simulatorLink("j1939_modules.sim", "FF"))), S_OK)
        << testsupport::takeThreadError().description;
    com::Ptr<IQzCollection> devices;
    EXPECT_EQ(scryden_->Detect(device_.as<IUnknown>().get(), nullptr, nullptr, nullptr,
                               devices.put()),
              E_FAIL);
    EXPECT_NE(testsupport::takeThreadError().description.find(
                  "Unable to retrieve the address from data link configuration associated with "
                  "the supplied data source."),
              std::string::npos);
    EXPECT_FALSE(devices);
}

}  // namespace
}  // namespace detection::test
