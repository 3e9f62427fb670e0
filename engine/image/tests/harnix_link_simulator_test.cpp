// The data access over the registered device object on the data-link library's link simulator:
// a J1939 module whose script answers only the requests the data access should send, so a read
// or write cut differently finds no answer and fails by its time-out.
#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "device/wnx_device.h"
#include "harnix_fixture.h"
#include "testsupport/build_paths.h"

namespace image::test {
namespace {

std::string simulatedModule() {
    return "<wnxDeviceConfiguration><protocol><J1939><LinkSimulator><ScriptingFileName>" +
           testsupport::testDataDir() +
           "/j1939_module.sim</ScriptingFileName></LinkSimulator></J1939></protocol>"
           "<sourceDestinationAddress><sourceAddress>F9</sourceAddress>"
           "<destinationAddress>80</destinationAddress></sourceDestinationAddress>"
           "</wnxDeviceConfiguration>";
}

class HarnixLinkSimulator : public HarnixTest {
  protected:
    void SetUp() override {
        device = com::create<IQzWnxDevice>("Halvard.WnxDevice");
        ASSERT_TRUE(device);
        ASSERT_EQ(device->Open(com::Bstr(simulatedModule())), S_OK)
            << testsupport::takeThreadError().description;
        ASSERT_EQ(harnix->put_DataSource(device.as<IDispatch>().get()), S_OK);
    }
    void TearDown() override {
        if (device) {
            EXPECT_EQ(device->Close(), S_OK);
        }
    }

    // Seconds; long enough for a loaded machine, the script answers at once.
    static constexpr int16_t kTimeout = 10;
    com::Ptr<IQzWnxDevice> device;
    com::Ptr<IQzAmbrel> server = dataServer("Wend38");
};

TEST_F(HarnixLinkSimulator, ReadsByAddressInTwoRequestsAndWritesByName) {
    // The script answers 1679 bytes at 0x4000 and 1321 bytes at 0x468F, nothing else.
    com::Variant data;
    ASSERT_EQ(harnix->ReadData(address, 0x4000, 0, 3000, kTimeout, 0, server.get(), data.out()),
              S_OK)
        << testsupport::takeThreadError().description;
    const Bytes bytes = bytesIn(data);
    ASSERT_EQ(bytes.size(), 3000u);
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], uint8_t(i)) << "byte " << i;

    // The module keeps the byte written by name and gives it back when read by name.
    ASSERT_EQ(harnix->WriteData(nameTableName, 0x0105, 0, kTimeout, 0, server.get(),
                                bytesVariant({0x2A}).get(), WRITE_AUTOMATIC),
              S_OK)
        << testsupport::takeThreadError().description;
    com::Variant back;
    ASSERT_EQ(harnix->ReadData(nameTableName, 0x0105, 0, 1, kTimeout, 0, server.get(), back.out()),
              S_OK)
        << testsupport::takeThreadError().description;
    EXPECT_EQ(bytesIn(back), Bytes{0x2A});
}

}  // namespace
}  // namespace image::test
