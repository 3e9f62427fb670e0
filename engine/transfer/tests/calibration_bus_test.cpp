// The calibration's module services on a bus of simulated Wend 4.5 modules, through the real
// device control and module detection: finding the job's module among those that answer, and
// reading its part and serial numbers over the secured session or through detection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_fixtures.h"
#include "caldata/ambrel.h"
#include "image/harnix.h"
#include "transfer/calibration.h"
#include "transfer/configuration_setting.h"
#include "transfer/yorl_messages.h"

namespace transfer::test {
namespace {

const ecmsim::Wend45Identity kFirst{"TWF", 11111111, 22222222, 0x00800000, 0x100};
const ecmsim::Wend45Identity kSecond{"TWF", 33333333, 44444444, 0x00800000, 0x100};

// A calibration told what its engine would have found out before it looks for the module again,
// its device closed as the engine closes it first.
class BusCalibration : public CCalibration {
  public:
    using CCalibration::CCalibration;
    void lookFor(IQzWnxDevice* tool, CConfigurationSetting& job, uint32_t serial, uint32_t part) {
        device_ = tool;
        tool->get_DeviceConfiguration(deviceConfiguration_.out());
        tool->Close();
        detectionSession_ = GetNodeXml(job.GetConfigurationNode());
        moduleSerialNumber_ = serial;
        modulePartNumber_ = part;
    }
};

class TransferCalibrationBus : public TransferBusTest {
  protected:
    // The address of the module behind a device module detection handed out.
    static std::string destinationOf(IQzWnxDevice* found) {
        com::Bstr configuration;
        if (!found || FAILED(found->get_DeviceConfiguration(configuration.out()))) return "";
        const std::string text = configuration.ansi();
        const auto at = text.find("<destinationAddress>");
        return at == std::string::npos ? text : text.substr(at + 20, 2);
    }
};

TEST_F(TransferCalibrationBus, FindECMTakesTheMatchingModule) {
    addModule(0x00, kFirst);
    addModule(0x01, kSecond);
    openTool(0x00, false);
    struct Row {
        const char* what;
        bool confirm;
        uint32_t serial, part;
        std::string taken;
    } rows[] = {
        {"the second matches by part and serial", true, kSecond.serialNumber, kSecond.partNumber,
         "01"},
        {"no part number: serials only", true, kSecond.serialNumber, 0, "01"},
        // Which module answers first depends on the bus, so any found module will do; with
        // numbers that match neither, only a search without Confirm takes one.
        {"without Confirm a module is taken unchecked", false, 99999999, 99999999, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CConfigurationSetting job(
            busJob(std::string("<ScrydenConfiguration NeedDetect='1' Confirm='") +
                   (row.confirm ? "1" : "0") + "'/>"));
        BusCalibration calibration(&job);
        calibration.lookFor(device.get(), job, row.serial, row.part);
        EXPECT_TRUE(calibration.FindECM(true, true)) << errorText();
        const std::string taken = destinationOf(calibration.GetCalibrationDevice());
        if (row.taken.empty())
            EXPECT_TRUE(taken == "00" || taken == "01") << taken;
        else
            EXPECT_EQ(taken, row.taken);
        EXPECT_EQ(calibration.GetProductIdentifier().ansi(), "TWF");
    }
    // The first module's session was closed when it did not match. The close travels the bus
    // after the detection has moved on: the module tells when it has taken it.
    EXPECT_TRUE(binding(0).waitFor(
        [](ecmsim::EcmNode& n) { return n.securedModule()->openConnections() == 0; }));
    EXPECT_GE(binding(0).withNode(
                  [](ecmsim::EcmNode& n) { return n.securedModule()->observed().closes; }),
              1u);
}

TEST_F(TransferCalibrationBus, FindECMWithoutAMatchingModuleRaises) {
    addModule(0x00, kFirst);
    openTool(0x00, false);
    CConfigurationSetting job(busJob("<ScrydenConfiguration NeedDetect='1' Confirm='1'/>"));
    BusCalibration calibration(&job);
    calibration.lookFor(device.get(), job, 99999999, 0);
    const com::ComError error = raisedBy([&] { calibration.FindECM(true, false); });
    EXPECT_EQ(error.hr(), E_FAIL);
    EXPECT_EQ(chainOf(error),
              (std::vector<std::string>{
                  "No matching module was found by using module detection component.",
                  "CCalibration::FindECM"}));
}

TEST_F(TransferCalibrationBus, FindECMOnAnEmptyNetRaisesAndTellsTheUser) {
    openTool(0x00, false);
    CConfigurationSetting job(busJob("<ScrydenConfiguration NeedDetect='1' Confirm='1'/>"));
    BusCalibration calibration(&job);
    calibration.lookFor(device.get(), job, kFirst.serialNumber, 0);
    const com::ComError error = raisedBy([&] { calibration.FindECM(true, false); });
    EXPECT_EQ(error.hr(), E_FAIL);
    const auto chain = chainOf(error);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), "No module has been detected.");
    EXPECT_EQ(chain.back(), "CCalibration::FindECM");
    const auto posted = postedMessages(recorder);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].identifier, MSG_DIAG_XFER_CANNOT_DM);
    EXPECT_EQ(posted[0].text, "Cannot detect module.");
    EXPECT_EQ(posted[0].signature, "XferProcess()");
}

TEST_F(TransferCalibrationBus, TheReadersReadTheModulesNumbers) {
    addModule(0x00, kFirst);
    openTool(0x00, true);
    auto destination = com::create<IQzAmbrel>("Halvard.QzAmbrel");
    const com::Bstr level("<Wend_Level>Wend2</Wend_Level>");
    ASSERT_EQ(destination->put_Configuration(level), S_OK);
    auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
    ASSERT_EQ(harnix->put_DataSource(device.as<IDispatch>().get()), S_OK);
    ASSERT_EQ(destination->put_Harnix(harnix.get()), S_OK);
    com::Bstr saved;
    ASSERT_EQ(destination->get_Configuration(saved.out()), S_OK);

    CConfigurationSetting job(busJob());
    BusCalibration calibration(&job);
    calibration.SetDestination(destination.get());
    EXPECT_TRUE(calibration.GetModulePartNumberVorn());
    EXPECT_TRUE(calibration.GetModuleSerialNumberVorn());
    EXPECT_EQ(calibration.GetModulePartNumberValue(), kFirst.partNumber);
    EXPECT_EQ(calibration.GetModuleSerialNumberValue(), kFirst.serialNumber);
    com::Bstr after;
    ASSERT_EQ(destination->get_Configuration(after.out()), S_OK);
    EXPECT_EQ(after, saved);

    BusCalibration detected(&job);
    detected.lookFor(device.get(), job, 0, 0);
    EXPECT_TRUE(detected.GetModulePartNumberMfp()) << errorText();
    EXPECT_TRUE(detected.GetModuleSerialNumberMfp()) << errorText();
    EXPECT_EQ(detected.GetModulePartNumberValue(), kFirst.partNumber);
    EXPECT_EQ(detected.GetModuleSerialNumberValue(), kFirst.serialNumber);
}

}  // namespace
}  // namespace transfer::test
