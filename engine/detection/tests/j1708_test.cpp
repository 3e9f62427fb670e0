// The J1708 network and device on a scripted device control: the ECM_ID's forms, the caller's
// open device, reads by address split for the 16-bit protocol, names resolved before reads at an
// offset, and the link statuses of a module that does not answer or a request not sent.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/object.h"
#include "com/variant.h"
#include "configuration.h"
#include "device/mfp_request.h"
#include "j1708_device.h"
#include "j1708_network.h"
#include "j1939_simulator_fixture.h"
#include "pyxel_globals.h"

namespace detection::test {
namespace {

// One Mfp read the device control was asked for.
struct J1708Read {
    int32_t type = 0, name = 0, address = 0, length = 0, protocol = 0;
    friend bool operator==(const J1708Read&, const J1708Read&) = default;
};

// A device control on a J1708 link whose module answers from scripted memory: names read by
// name, addresses of names, and bytes by address (byte n of address a is a + n). A failure
// status makes every read fail with it.
class ScriptedJ1708Link : public com::Object<ScriptedJ1708Link, IQzWnxDevice> {
  public:
    ScriptedJ1708Link(tagDeviceStateEnum state, std::string configuration)
        : state_(state), configuration_(std::move(configuration)) {}

    std::map<int32_t, std::vector<uint8_t>> names;
    std::map<int32_t, int32_t> addresses;
    int32_t failStatus = 0;
    std::vector<J1708Read> reads;
    int opens = 0, closes = 0;

    HRESULT get_DeviceConfiguration(BSTR* configuration) override {
        *configuration = com::Bstr(configuration_).detach();
        return S_OK;
    }
    HRESULT get_Password(BSTR* password) override {
        *password = com::Bstr("").detach();
        return S_OK;
    }
    HRESULT put_Password(BSTR) override { return S_OK; }
    HRESULT get_State(tagDeviceStateEnum* state) override {
        *state = state_;
        return S_OK;
    }
    HRESULT Open(BSTR) override {
        ++opens;
        state_ = BRASTLE_OPEN;
        return S_OK;
    }
    HRESULT Close() override {
        ++closes;
        state_ = BRASTLE_CLOSE;
        return S_OK;
    }
    HRESULT get_DeviceInfo(BSTR*) override { return E_NOTIMPL; }
    HRESULT Process(IQzRequest* request) override {
        com::Ptr<IQzMfpReadRequest> read = com::Ptr<IQzRequest>(request).as<IQzMfpReadRequest>();
        J1708Read seen;
        tagMfpReadTypeEnum type{};
        tagMfpInstProtocolEnum protocol{};
        read->get_ReadType(&type);
        read->get_ReadName(&seen.name);
        read->get_Address(&seen.address);
        read->get_MfpInstProtocol(&protocol);
        request->get_ReqDataLength(&seen.length);
        seen.type = type;
        seen.protocol = type == MFP_GET_DATA_BY_ADDR ? int32_t(protocol) : 0;
        if (type != MFP_GET_DATA_BY_ADDR) seen.address = 0;
        if (type == MFP_GET_DATA_BY_ADDR) seen.name = 0;
        reads.push_back(seen);
        if (failStatus != 0) {
            request->put_WnxStatus(failStatus);
            return HRESULT(0x80040000 | uint32_t(failStatus));
        }
        std::vector<uint8_t> reply;
        if (type == MFP_GET_DATA_BY_NTN) {
            reply = names[seen.name];
        } else if (type == MFP_GET_ADDR_AT_NTN) {
            const int32_t address = addresses[seen.name];
            reply = {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16),
                     uint8_t(address >> 24)};
        } else {
            for (int32_t i = 0; i < seen.length; ++i) reply.push_back(uint8_t(seen.address + i));
        }
        com::Variant bytes;
        BytesToByteArray(reply.data(), uint32_t(reply.size()), bytes.out());
        return request->put_ReqData(bytes.get());
    }

  protected:
    ~ScriptedJ1708Link() = default;

  private:
    tagDeviceStateEnum state_;
    std::string configuration_;
};

std::string j1708LinkXml(const std::string& instructionProtocol = "") {
    return "<wnxDeviceConfiguration><protocol><J1708/>" +
           (instructionProtocol.empty()
                ? std::string()
                : "<InstructionProtocol>" + instructionProtocol + "</InstructionProtocol>") +
           "</protocol></wnxDeviceConfiguration>";
}

constexpr const char* kJ1708Detect =
    "<Scryden><Type>DeviceAddress</Type><Timeout type=\"DeviceAddress\">1000</Timeout>"
    "</Scryden>";

class DetectionJ1708 : public J1939SimulatorTest {
  protected:
    HRESULT detectOn(ScriptedJ1708Link* link, com::Ptr<IQzCollection>& devices) {
        startRecording();
        return scryden_->Detect(link->controllingUnknown(), com::Bstr(j1708LinkXml()).get(),
                                com::Bstr(kJ1708Detect).get(), com::Bstr().get(), devices.put());
    }
    static std::string identifierOf(IQzCollection* devices) {
        com::Variant item;
        devices->get_Item(com::Variant(int32_t(0)).get(), item.out());
        com::Bstr text;
        com::Ptr<IDispatch>(item.get().pdispVal)
            .as<IQzDeviceInfo>()
            ->get_ModuleIdentifier(text.out());
        return text.ansi();
    }
};

TEST_F(DetectionJ1708, AnEcmIdStoredSwappedIsAcceptedInItsSwappedForm) {
    auto link = com::make<ScriptedJ1708Link>(BRASTLE_CLOSE, j1708LinkXml());
    link->names[0] = {'K', 'V'};
    com::Ptr<IQzCollection> devices;
    ASSERT_EQ(detectOn(link.get(), devices), S_OK);
    const std::vector<SeenMessage> seen = messagesUpTo(108);
    EXPECT_EQ(addressesOf(devices.get()), std::vector<int32_t>{7});
    EXPECT_EQ(identifierOf(devices.get()), "VK");
    for (const SeenMessage& m : seen)
        if (m.identifier == 108) {
            EXPECT_EQ(m.text, "Received ECM_ID VK from address 7.");
        }
    EXPECT_EQ(link->reads.front(), (J1708Read{MFP_GET_DATA_BY_NTN, 0, 0, 2, 0}));
    EXPECT_EQ(link->opens, 1);
    EXPECT_EQ(link->closes, 1);  // the detection closes what it opened
}

TEST_F(DetectionJ1708, AnOpenCallerDeviceGivesTheMakersModuleAtSevenWithoutARead) {
    auto link = com::make<ScriptedJ1708Link>(BRASTLE_OPEN, j1708LinkXml());
    com::Ptr<IQzCollection> devices;
    ASSERT_EQ(detectOn(link.get(), devices), S_OK);
    EXPECT_EQ(addressesOf(devices.get()), std::vector<int32_t>{7});
    EXPECT_TRUE(link->reads.empty());
    EXPECT_EQ(link->opens + link->closes, 0);
    com::Ptr<IQzDeviceInfo> info;
    ASSERT_EQ(scryden_->get_Device(7, info.put()), S_OK);
    com::Bstr identifier;
    EXPECT_EQ(info->get_ModuleIdentifier(identifier.out()), S_OK);
    EXPECT_EQ(identifier.ansi(), "");
}

TEST_F(DetectionJ1708, AModuleThatDoesNotAnswerOrARequestNotSentFailTheDetection) {
    struct Row {
        int32_t status;
        int32_t diagnostic;
        HRESULT hr;
    };
    for (const Row& row : {Row{23, 13, HRESULT(0x800405B4)}, Row{22, 14, HRESULT(0x80040016)}}) {
        auto link = com::make<ScriptedJ1708Link>(BRASTLE_CLOSE, j1708LinkXml());
        link->failStatus = row.status;
        com::Ptr<IQzCollection> devices;
        EXPECT_EQ(detectOn(link.get(), devices), row.hr) << row.status;
        const std::vector<SeenMessage> seen = messagesUpTo(2);
        EXPECT_TRUE(has(seen, row.diagnostic)) << row.status;
        EXPECT_EQ(link->closes, 1) << row.status;
    }
}

// A device over the caller's open control, whose configuration names the protocol.
class DetectionJ1708Device : public DetectionTest {
  protected:
    struct Made {
        com::Ptr<ScriptedJ1708Link> link;
        std::unique_ptr<CJ1708Device> device;
    };
    Made deviceWith(const std::string& protocol) {
        Made out;
        out.link = com::make<ScriptedJ1708Link>(BRASTLE_OPEN, j1708LinkXml(protocol));
        // Made with the one reference the fixture releases.
        configuration_ =
            new CConfiguration(out.link->controllingUnknown(), j1708LinkXml(), "", kJ1708Detect);
        out.device = std::make_unique<CJ1708Device>(7, *configuration_, false,
                                                    out.link->controllingUnknown());
        return out;
    }
    ~DetectionJ1708Device() override {
        if (configuration_) configuration_->Release();
    }
    void SetUp() override { CJ1708Network::Register(); }

    CConfiguration* configuration_ = nullptr;
};

TEST_F(DetectionJ1708Device, ReadsByAddressGoOutInPiecesOfFifteenOnlyOnTheSixteenBitProtocol) {
    struct Row {
        const char* protocol;
        std::vector<J1708Read> expected;
    };
    const Row rows[] = {
        {"BRASTLE_MFPJ1708_16",
         {{MFP_GET_DATA_BY_ADDR, 0, 100, 15, 1},
          {MFP_GET_DATA_BY_ADDR, 0, 115, 15, 1},
          {MFP_GET_DATA_BY_ADDR, 0, 130, 10, 1}}},
        {"BRASTLE_MFPJ1708_16_NOCRC", {{MFP_GET_DATA_BY_ADDR, 0, 100, 40, 2}}},
        {"BRASTLE_MFPJ1708_32", {{MFP_GET_DATA_BY_ADDR, 0, 100, 40, 3}}},
    };
    for (const Row& row : rows) {
        Made made = deviceWith(row.protocol);
        com::Variant out;
        made.device->GetDataByAddress(100, 40, out.out());
        EXPECT_EQ(made.link->reads, row.expected) << row.protocol;
        std::vector<uint8_t> expected;
        for (int i = 0; i < 40; ++i) expected.push_back(uint8_t(100 + i));
        EXPECT_EQ(ByteArrayToBytes(out.get()), expected) << row.protocol;
        made.device.reset();
        configuration_->Release();
        configuration_ = nullptr;
    }
}

TEST_F(DetectionJ1708Device, AnNtnAtOffsetZeroIsReadByNameAndElseResolvedFirst) {
    Made made = deviceWith("BRASTLE_MFPJ1708_32");
    made.link->names[67] = {1, 2, 3, 4};
    made.link->addresses[67] = 0x2000;
    com::Variant byName, atOffset;
    made.device->ReadData(PARAMETER{67, 0, 4, 2}, byName.out());
    EXPECT_EQ(ByteArrayToBytes(byName.get()), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(made.link->reads, (std::vector<J1708Read>{{MFP_GET_DATA_BY_NTN, 67, 0, 4, 0}}));
    made.link->reads.clear();
    made.device->ReadData(PARAMETER{67, 3, 2, 2}, atOffset.out());
    EXPECT_EQ(made.link->reads, (std::vector<J1708Read>{{MFP_GET_ADDR_AT_NTN, 67, 0, 4, 0},
                                                        {MFP_GET_DATA_BY_ADDR, 0, 0x2003, 2, 3}}));
}

TEST_F(DetectionJ1708Device, ALinkStatusOfNoResponseCarriesTheNotAvailableCode) {
    Made made = deviceWith("BRASTLE_MFPJ1708_32");
    made.link->failStatus = 23;
    com::Variant out;
    const Failure failure = thrownBy([&] { made.device->GetDataByAddress(0, 2, out.out()); });
    EXPECT_EQ(failure.hr, HRESULT(0x800410DC));
}

}  // namespace
}  // namespace detection::test
