// Identification end to end on the J1939 link simulator: the detected modules are identified by
// the product identifier they hold and kept when a criterion names it, within the
// identification budget; a kept module's component information comes from one request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "j1939_simulator_fixture.h"
#include "testsupport/thread_error.h"

namespace detection::test {
namespace {

constexpr const char* kIdentificationScript = "j1939_identification.sim";

class DetectionIdentificationJ1939 : public J1939SimulatorTest {
  protected:
    HRESULT detectModules(const std::string& detectConfiguration,
                          com::Ptr<IQzCollection>& devices) {
        startRecording();
        return detect(simulatorLink(kIdentificationScript), detectConfiguration, devices);
    }
};

// 00 holds "TQM" and 27 "TDR". The criteria TQM and TSK find both (TSK asks 27) and keep 00;
// "All" keeps both. A dropped module's object is still there by its address.
TEST_F(DetectionIdentificationJ1939, TheCriteriaKeepTheModulesWhoseProductTheyName) {
    struct Row {
        const char* what;
        std::string detect;
        std::vector<int32_t> kept;
        std::vector<int32_t> dropped;
    } rows[] = {
        {"TQM and TSK",
         detectXml("ECMIdentification", criterion("TQM") + criterion("TSK")),
         {0},
         {39}},
        {"All", detectXml("All"), {0, 39}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        com::Ptr<IQzCollection> devices;
        ASSERT_EQ(detectModules(row.detect, devices), S_OK)
            << testsupport::takeThreadError().description;
        EXPECT_EQ(addressesOf(devices.get()), row.kept);
        const std::vector<SeenMessage> seen = messagesUpTo(102);
        EXPECT_EQ(addressesWith(seen, 104), row.kept);
        EXPECT_EQ(addressesWith(seen, 7), row.dropped);
        for (int32_t address : row.dropped) {
            com::Ptr<IQzDeviceInfo> info;
            ASSERT_EQ(scryden_->get_Device(address, info.put()), S_OK);
            int32_t seenAddress = -1;
            EXPECT_EQ(info->get_Address(&seenAddress), S_OK);
            EXPECT_EQ(seenAddress, address);
        }
    }
}

// 400 ms for the whole detection, 300 of them for the addresses: 00's product identifier comes
// after 200 ms, so the budget is spent with 27 left. The identified module comes with the
// time-out.
TEST_F(DetectionIdentificationJ1939, ASpentBudgetHandsOutTheIdentifiedModulesWithTheTimeOut) {
    com::Ptr<IQzCollection> devices;
    EXPECT_EQ(detectModules(detectXml("ECMIdentification",
                                      "<Timeout type=\"ECMIdentification\">400</Timeout>" +
                                          criterion("TQM") + criterion("TSK")),
                            devices),
              HRESULT(0x800405B4));
    EXPECT_EQ(addressesOf(devices.get()), std::vector<int32_t>{0});
    const std::vector<SeenMessage> seen = messagesUpTo(8);
    EXPECT_EQ(addressesWith(seen, 104), std::vector<int32_t>{0});
    testsupport::takeThreadError();
}

// 00 answers the request for its component identification only once: Make asks for it, Model
// takes what the same answer gave.
TEST_F(DetectionIdentificationJ1939, MakeAndModelOfADetectedModuleComeFromOneRequest) {
    com::Ptr<IQzCollection> devices;
    ASSERT_EQ(detectModules(detectXml("ECMIdentification", criterion("TQM")), devices), S_OK)
        << testsupport::takeThreadError().description;
    com::Ptr<IQzDeviceInfo> info;
    ASSERT_EQ(scryden_->get_Device(0, info.put()), S_OK);
    com::Bstr make, model;
    ASSERT_EQ(info->get_Make(make.out()), S_OK) << testsupport::takeThreadError().description;
    ASSERT_EQ(info->get_Model(model.out()), S_OK) << testsupport::takeThreadError().description;
    EXPECT_EQ(make.ansi(), "MAKE");
    EXPECT_EQ(model.ansi(), "MODEL");
}

}  // namespace
}  // namespace detection::test
