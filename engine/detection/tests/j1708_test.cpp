// The J1708 network and device through the real device control on the link simulator: the
// ECM_ID's forms and the read through its location, the caller's open device, the instruction
// protocol an owned device takes from the product database, reads by address split for the
// 16-bit protocol, names resolved before reads at an offset, and the link statuses of a module
// that does not answer, refuses or is never reached.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/variant.h"
#include "configuration.h"
#include "j1708_device.h"
#include "j1708_network.h"
#include "j1708_simulator.h"
#include "pyxel_globals.h"
#include "testsupport/thread_error.h"

namespace detection::test {
namespace {

class DetectionJ1708 : public J1708SimulatorTest {
  protected:
    static com::Ptr<IQzDeviceInfo> firstOf(IQzCollection* devices) {
        com::Variant item;
        devices->get_Item(com::Variant(int32_t(0)).get(), item.out());
        return com::Ptr<IDispatch>(item.get().pdispVal).as<IQzDeviceInfo>();
    }
    static std::string identifierOf(IQzCollection* devices) {
        com::Bstr text;
        firstOf(devices)->get_ModuleIdentifier(text.out());
        return text.ansi();
    }
    std::vector<std::string> textsOf(int32_t identifier, int32_t last) {
        std::vector<std::string> out;
        for (const SeenMessage& m : messagesUpTo(last))
            if (m.identifier == identifier) out.push_back(m.text);
        return out;
    }
};

// The module holds its ECM_ID in the other order ("KV"), or one no product lists whose location
// leads to "VK": either way "VK" is what 108 and the object show, and the detection closes the
// device control it opened.
TEST_F(DetectionJ1708, TheEcmIdIsAcceptedSwappedOrThroughItsLocation) {
    struct Row {
        const char* what;
        std::string script;
    } rows[] = {
        {"stored swapped", ecmIdScript("KV")},
        {"unknown, located", j1708DataScript("j1708_module.sim")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        com::Ptr<IQzCollection> devices;
        ASSERT_EQ(detectJ1708(row.script, devices), S_OK);
        EXPECT_EQ(textsOf(108, 102),
                  std::vector<std::string>{"Received ECM_ID VK from address 7."});
        EXPECT_EQ(addressesOf(devices.get()), std::vector<int32_t>{7});
        EXPECT_EQ(identifierOf(devices.get()), "VK");
        EXPECT_EQ(deviceState(), BRASTLE_CLOSE);
    }
}

// The detection records address 7 with no identifier and reads nothing; the object reads the
// identifier when asked, through the caller's device, which stays open.
TEST_F(DetectionJ1708, AnOpenCallerDeviceGivesTheMakersModuleAtSevenWithoutARead) {
    const std::string script = ecmIdScript("VK");
    ASSERT_EQ(device_->Open(com::Bstr(j1708SimulatorLink(script)).get()), S_OK);
    com::Ptr<IQzCollection> devices;
    ASSERT_EQ(detectJ1708(script, devices), S_OK);
    EXPECT_EQ(addressesOf(devices.get()), std::vector<int32_t>{7});
    EXPECT_TRUE(textsOf(106, 102).empty());  // no ECM_ID request
    com::Ptr<IQzDeviceInfo> info;
    ASSERT_EQ(scryden_->get_Device(7, info.put()), S_OK);
    com::Bstr identifier;
    EXPECT_EQ(info->get_ModuleIdentifier(identifier.out()), S_OK);
    EXPECT_EQ(identifier.ansi(), "VK");
    EXPECT_EQ(deviceState(), BRASTLE_OPEN);
}

TEST_F(DetectionJ1708, AModuleThatDoesNotAnswerOrARequestNotSentFailTheDetection) {
    struct Row {
        const char* what;
        std::string script;
        int32_t diagnostic;
        HRESULT hr;
    } rows[] = {
        {"no answer (status 23)", ecmIdScript(""), 13, HRESULT(0x800405B4)},
        // The simulator confirms no transmission; device control fails the read with E_FAIL.
        {"not sent (status 22)", ecmIdScript("", 0, "Xo\n"), 14, E_FAIL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        com::Ptr<IQzCollection> devices;
        EXPECT_EQ(detectJ1708(row.script, devices), row.hr)
            << testsupport::takeThreadError().description;
        EXPECT_EQ(textsOf(row.diagnostic, 2).size(), 1u);
        EXPECT_EQ(deviceState(), BRASTLE_CLOSE);
    }
}

// A device made for a detected module owns its device control and opens it with the
// instruction protocol the product database gives the module's ECM_ID.
TEST_F(DetectionJ1708, AnOwnedDeviceTakesItsInstructionProtocolFromTheProductDatabase) {
    struct Row {
        const char* ecmId;
        const char* protocol;
    } rows[] = {
        {"XB", "BRASTLE_MFPJ1708_16"},
        {"VS", "BRASTLE_MFPJ1708_16_NOCRC"},
        {"VK", "BRASTLE_MFPJ1708_32"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ecmId);
        com::Ptr<IQzCollection> devices;
        ASSERT_EQ(detectJ1708(ecmIdScript(row.ecmId), devices), S_OK);
        com::Bstr configuration;
        ASSERT_EQ(firstOf(devices.get())->get_DeviceOpenConfiguration(configuration.out()), S_OK);
        EXPECT_NE(configuration.ansi().find(std::string("<InstructionProtocol>") + row.protocol +
                                            "</InstructionProtocol>"),
                  std::string::npos)
            << configuration.ansi();
    }
}

// A device over the caller's control, open on tests/data/j1708_module.sim with `protocol`.
class DetectionJ1708Device : public J1708SimulatorTest {
  protected:
    void SetUp() override { CJ1708Network::Register(); }
    ~DetectionJ1708Device() override {
        device_.reset();
        if (configuration_) configuration_->Release();
    }
    void openWith(const std::string& protocol) {
        device_->Close();
        if (configuration_) configuration_->Release();
        const std::string link = j1708SimulatorLink(j1708DataScript("j1708_module.sim"), protocol);
        ASSERT_EQ(device_->Open(com::Bstr(link).get()), S_OK);
        // Made with the one reference the fixture releases.
        configuration_ = new CConfiguration(device_.as<IUnknown>().get(), link, "", kJ1708Detect);
        reader_ =
            std::make_unique<CJ1708Device>(7, *configuration_, false, device_.as<IUnknown>().get());
    }
    std::vector<uint8_t> read(const std::function<void(VARIANT*)>& call) {
        com::Variant out;
        const Failure failure = thrownBy([&] { call(out.out()); });
        EXPECT_EQ(failure.hr, S_OK) << (failure.chain.empty() ? "" : failure.chain.back());
        return ByteArrayToBytes(out.get());
    }

    CConfiguration* configuration_ = nullptr;
    std::unique_ptr<CJ1708Device> reader_;
};

// The script answers the 16-bit protocol's reads of 15, 15 and 10 bytes at 100, 115 and 130
// and one read of all 40 bytes on the other two: any other split goes unanswered.
TEST_F(DetectionJ1708Device, ReadsByAddressGoOutInPiecesOfFifteenOnlyOnTheSixteenBitProtocol) {
    std::vector<uint8_t> memory;
    for (int i = 0; i < 40; ++i) memory.push_back(uint8_t(100 + i));
    for (const char* protocol :
         {"BRASTLE_MFPJ1708_16", "BRASTLE_MFPJ1708_16_NOCRC", "BRASTLE_MFPJ1708_32"}) {
        SCOPED_TRACE(protocol);
        openWith(protocol);
        EXPECT_EQ(read([&](VARIANT* out) { reader_->GetDataByAddress(100, 40, out); }), memory);
    }
}

// Name 67 is answered by name; its address (0x2000) only to the resolving read, and two bytes
// only at the resolved address plus the offset.
TEST_F(DetectionJ1708Device, AnNtnAtOffsetZeroIsReadByNameAndElseResolvedFirst) {
    openWith("BRASTLE_MFPJ1708_32");
    EXPECT_EQ(read([&](VARIANT* out) {
                  reader_->ReadData(PARAMETER{67, 0, 4, 2}, out);
              }),
              (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(read([&](VARIANT* out) {
                  reader_->ReadData(PARAMETER{67, 3, 2, 2}, out);
              }),
              (std::vector<uint8_t>{3, 4}));
}

// Name 0 holds "QQ", which no product lists in either order: the identifier's location, read
// by address, leads to "VK".
TEST_F(DetectionJ1708Device, AnUnknownIdentifierIsReadThroughItsLocation) {
    openWith("BRASTLE_MFPJ1708_32");
    std::string identifier;
    const Failure failure = thrownBy([&] { identifier = reader_->GetModuleIdentifier(); });
    EXPECT_EQ(failure.hr, S_OK) << (failure.chain.empty() ? "" : failure.chain.back());
    EXPECT_EQ(identifier, "VK");
}

TEST_F(DetectionJ1708Device, AReadTheModuleRefusesCarriesTheNotAvailableCode) {
    openWith("BRASTLE_MFPJ1708_32");
    com::Variant out;
    const Failure failure = thrownBy([&] { reader_->GetDataByAddress(0x200, 2, out.out()); });
    // Device control's E_FAIL with its code part replaced, severity and facility kept.
    EXPECT_EQ(failure.hr, HRESULT(0x800010DC));
}

}  // namespace
}  // namespace detection::test
