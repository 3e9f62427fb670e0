// What the transfer tests on a bus share: Wend 4.5 modules as nodes on the PEAK stand-in's net
// (reset for each test), a tool-side WnxDevice of the real device control on that net with its
// secured session, module detection of the build tree, and the messages the service posts. The
// manual clock keeps moving at the pace of real time, as the address claims and the J1939
// transfers need.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cipher_setting.h"
#include "com/activation.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/peak_binding.h"
#include "ecmsim/wend45.h"
#include "kernel/dictionary.h"
#include "kernel_testsupport/message_recorder.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"
#include "transfer_fixtures.h"
#include "vornmodule/peak_bus.h"

namespace transfer::test {

inline constexpr char kBusNet[] = "TransferNet";
// The tool context the simulated modules expect (parameter 5A = 06 E8) and the session.
inline constexpr char kBusSession[] =
    "<SessionContextData><Parameter><ParamID>5A</ParamID><ParamData>06E8</ParamData>"
    "</Parameter></SessionContextData><VornSessionConfiguration><EncryptionLevel>1"
    "</EncryptionLevel></VornSessionConfiguration>";

// The device configuration of a tool at F9 talking to `node` on the net.
inline std::string busLink(uint8_t node = 0x00) {
    char destination[3];
    std::snprintf(destination, sizeof destination, "%02X", node);
    return std::string("<wnxDeviceConfiguration><protocol><J1939><PeakSys><Net_Name>") + kBusNet +
           "</Net_Name></PeakSys></J1939></protocol><sourceDestinationAddress>"
           "<sourceAddress>F9</sourceAddress><destinationAddress>" +
           destination +
           "</destinationAddress></sourceDestinationAddress></wnxDeviceConfiguration>";
}

// A Wend 4.5 job for product TWF with the simulated modules' session, `rest` inside.
inline std::u16string busJob(const std::string& rest = "") {
    return com::Bstr("<YORL><ProductID>TWF</ProductID><WendVersion>Wend45</WendVersion>" +
                     std::string(kBusSession) + rest + "</YORL>")
        .str();
}

class TransferBusTest : public ::testing::Test {
  protected:
    ~TransferBusTest() override {
        if (device) device->Close();
        device = nullptr;
        bindings_.clear();
    }

    // A Wend 4.5 module at `address` on the net.
    ecmsim::EcmNode& addModule(uint8_t address, const ecmsim::Wend45Identity& identity) {
        ecmsim::EcmNode& node = nodes_.emplace_back(ecmsim::NodeOptions{address});
        ecmsim::makeWend45(node, identity, brastle::readCipherSetting());
        bindings_.push_back(std::make_unique<ecmsim::PeakBinding>(node, kBusNet));
        return node;
    }
    ecmsim::PeakBinding& binding(std::size_t index) { return *bindings_.at(index); }

    // The tool's device to the module at `address`, with a secured session when asked.
    void openTool(uint8_t address, bool secured) {
        device = com::create<IQzWnxDevice>("Halvard.WnxDevice");
        ASSERT_TRUE(device);
        ASSERT_EQ(device->Open(com::Bstr(busLink(address))), S_OK) << errorText();
        if (!secured) return;
        auto context = com::create<IQzDictionary>("Halvard.Dictionary");
        com::Variant key(int32_t{0x5A});
        com::Variant value;
        com::byteArrayVariant(std::vector<uint8_t>{0x06, 0xE8}, value.out());
        context->Add(key.ptr(), value.ptr());
        ASSERT_EQ(device.as<IQzVornSession>()->Connect(
                      context.get(),
                      com::Bstr("<VornSessionConfiguration><EncryptionLevel>1</EncryptionLevel>"
                                "</VornSessionConfiguration>")),
                  S_OK)
            << errorText();
    }
    static std::string errorText() { return testsupport::takeThreadError().description; }

    testsupport::BuildRootScope root_;
    testsupport::ManualClockScope clock_{5000};
    testsupport::ClockPump pump_{clock_};
    vornmodule::testing::PeakBus bus_{};
    kernel::testsupport::MessageRecorder recorder;
    com::Ptr<IQzWnxDevice> device;

  private:
    std::deque<ecmsim::EcmNode> nodes_;
    std::vector<std::unique_ptr<ecmsim::PeakBinding>> bindings_;
};

}  // namespace transfer::test
