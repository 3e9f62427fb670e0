// A Wend 4.5 module on the bus against the tool's real device control and module detection:
// found through Halvard.Scryden with its product and numbers, its parameters and memory over
// the secured session, the five operations in the node's log, and the switch to the boot
// loader, after which it speaks the new protocol only until it runs its application again.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bus_fixture.h"
#include "cipher_setting.h"
#include "ecmsim/wend45.h"
#include "kernel/dictionary.h"

namespace ecmsim::testing {
namespace {

const Wend45Identity kIdentity{"TWF", 23456789, 34567890, 0x00800000, 0x100};

class EcmsimWend45Bus : public BusTest {
  protected:
    EcmsimWend45Bus() {
        makeWend45(node_, kIdentity, brastle::readCipherSetting());
        start();
    }

    // A Vorn request made by `fill`, processed on the tool's device.
    template <class Fill>
    com::Ptr<IQzVornRequest> vorn(Fill&& fill) {
        auto request = com::create<IQzVornRequest>("Halvard.VornRequest");
        EXPECT_EQ(fill(request.get()), S_OK);
        request.as<IQzRequest>()->put_Timeout(kRequestTimeoutMs);
        EXPECT_EQ(process(request.as<IQzRequest>().get()), S_OK) << errorText();
        return request;
    }
    com::Ptr<IQzVornRequest> operation(uint32_t number, const Bytes& inputs = {}) {
        return vorn([&](IQzVornRequest* r) {
            com::Variant data = inputs.empty() ? com::Variant() : byteArray(inputs);
            return r->ExecuteOperation(int32_t(number), data.ptr());
        });
    }
    uint8_t runLocationByte() {
        auto request = read(MFP_GET_DATA_BY_NTN, moduledouble::kRunLocationEntry, 0, 1);
        EXPECT_EQ(process(request.get()), S_OK) << errorText();
        const Bytes bytes = bytesOf(request.get());
        return bytes.empty() ? 0 : bytes[0];
    }
    std::vector<std::string> operations() {
        return binding_->withNode([](EcmNode& n) { return n.log().operations; });
    }
};

TEST_F(EcmsimWend45Bus, DetectionFindsItsProductAndNumbers) {
    ASSERT_EQ(connect(), S_OK) << errorText();
    auto info = detectFirst();
    ASSERT_TRUE(info);
    int32_t address = -1, part = 0, serial = 0;
    com::Bstr product;
    EXPECT_EQ(info->get_Address(&address), S_OK);
    EXPECT_EQ(address, 0);
    ASSERT_EQ(info->get_ModuleSerialNumber(&serial), S_OK) << errorText();
    ASSERT_EQ(info->get_ModulePartNumber(&part), S_OK) << errorText();
    ASSERT_EQ(info->get_ProductIdentifier(product.out()), S_OK) << errorText();
    EXPECT_EQ(serial, int32_t(kIdentity.serialNumber));
    EXPECT_EQ(part, int32_t(kIdentity.partNumber));
    EXPECT_EQ(product.ansi(), "TWF");
    // What a tool types the record by: the application runs, its version, the harness key.
    QzRunLocationEnum location = PYXEL_RL_UNKNOWN;
    ASSERT_EQ(info->get_RunLocation(&location), S_OK) << errorText();
    EXPECT_EQ(location, PYXEL_RL_DEFAULT);
    com::Variant version;
    ASSERT_EQ(info->get_Version(version.out()), S_OK) << errorText();
    EXPECT_EQ(uint32_t(version.get().ulVal), kIdentity.version);
    int32_t harnessKey = 0;
    ASSERT_EQ(info->get_HarnessKeyInputStatus(&harnessKey), S_OK) << errorText();
    EXPECT_EQ(harnessKey, kIdentity.harnessKeyInput);
}

TEST_F(EcmsimWend45Bus, ParametersAndMemoryOverTheSession) {
    ASSERT_EQ(connect(), S_OK) << errorText();
    const auto numbers = vorn([](IQzVornRequest* r) {
        com::Variant list = byteArray({2, 0x01, 0x00, 0x22, 0x95, 0x01, 0x00, 0x13, 0x80});
        return r->GetParametersByID(list.ptr());
    });
    com::Variant data;
    numbers->get_ReqData(data.out());
    Bytes bytes;
    com::variantToBytes(data.get(), bytes);
    EXPECT_EQ(bytes, (Bytes{0x01, 0x65, 0xEC, 0x15, 0x02, 0x0F, 0x76, 0xD2}));

    vorn([](IQzVornRequest* r) {
        com::Variant written = byteArray({0xC1, 0xC2});
        return r->SetDataByAddress(int32_t(kIdentity.calibrationAt), 2, written.ptr());
    });
    const auto back = vorn(
        [](IQzVornRequest* r) { return r->GetDataByAddress(int32_t(kIdentity.calibrationAt), 2); });
    back->get_ReqData(data.out());
    com::variantToBytes(data.get(), bytes);
    EXPECT_EQ(bytes, (Bytes{0xC1, 0xC2}));
}

TEST_F(EcmsimWend45Bus, OperationsAreLoggedAndTheRunLocationSwitchLeavesMfpOnly) {
    ASSERT_EQ(connect(), S_OK) << errorText();
    EXPECT_EQ(runLocationByte(), kWend45Application);
    for (const uint32_t number :
         {kRequestChangeLock, kSetSuperUser, kSaveChanges, kReleaseChangeLock})
        operation(number);
    operation(kSetRunLocation, {kRunLocationBoot});
    EXPECT_EQ(operations(),
              (std::vector<std::string>{"requestChangeLock", "setSuperUser", "saveChanges",
                                        "releaseChangeLock", "setRunLocation"}));
    EXPECT_EQ(runLocationByte(), kWend45BootLoader);
    EXPECT_EQ(binding_->withNode([](EcmNode& n) { return n.log().restarts; }), 1u);

    // The session is gone and no new one opens while the boot loader runs.
    device_.as<IQzVornSession>()->Disconnect();
    HRESULT refused = S_OK;
    std::atomic<bool> ended{false};
    std::thread opener([&] {
        refused = connect();
        ended = true;
    });
    EXPECT_TRUE(binding_->waitFor([](EcmNode& n) { return n.log().transportFramesIgnored > 0; }));
    // The tool waits for an answer that does not come: its waits run out on the clock.
    while (!ended) {
        clock_.advance(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    opener.join();
    EXPECT_TRUE(FAILED(refused));

    // Back in the application, a new session opens.
    ASSERT_EQ(process(command(MFP_RUN_DEF_CODE_AND_DATA).get()), S_OK) << errorText();
    EXPECT_EQ(runLocationByte(), kWend45Application);
    ASSERT_EQ(connect(), S_OK) << errorText();
    operation(kRequestChangeLock);
    EXPECT_EQ(operations().back(), "requestChangeLock");
}

}  // namespace
}  // namespace ecmsim::testing
