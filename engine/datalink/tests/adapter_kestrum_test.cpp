// The system's own RP1210A library as an RP1210 vendor library: "KESTRUM.DLL" loaded by the
// RP1210 driver, over the interface API and its TCP device layer to the interface emulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "adapters/hal.h"
#include "datalink/testing/library_scope.h"
#include "datalink/wnx_status.h"
#include "kernel/service.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"
#include "vci/emulator.h"
#include "win/install_root.h"

namespace datalink::tests {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Runs the RP1210 driver against the system's own library, with an emulated interface at the far
// end of a TCP connection. SetUp builds a private installation in a temporary folder, starts the
// emulator, writes INI files that lead the library to it, and moves into that folder before
// anything is connected. A test then connects with a protocol string, opens a client and sends.
// The result is judged by status codes and by the telegrams the emulator received. TearDown closes
// from the client outwards and stops the emulator last, so that the disconnect still has a peer.
class AdapterKestrum : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path windows = win::windowsDirectory();
        fs::create_directories(windows);
        const fs::path api = root_ / "kavo";
        fs::create_directories(api);
        fs::create_directories(root_ / "trace");
        // Copies of their own, so the layer reads the INI beside it that names this emulator.
        const fs::path lib = testsupport::buildLibraryDir();
        fs::copy_file(lib / "libkavolib.so", api / "libkavolib.so");
        fs::copy_file(lib / "libnarwel.so", api / "libnarwel.so");
        vci::EmulatorOptions emulator;
        emulator.link.dialect = vci::Dialect::tcp;
        emulator.link.j1939.enabled = true;
        box_ = std::make_unique<vci::Emulator>(emulator);
        // The port is known only once the emulator serves, so this must come before narwel.ini is
        // written.
        const uint16_t port = box_->serveTcp();
        ASSERT_NE(0, port);
        // Each of these streams is a temporary that is flushed and closed at the end of its
        // statement, so the files are complete before a connect reads them.
        std::ofstream(api / "narwel.ini") << "[Trace]\nTraceLevel=0\n[TCPCON]\nPORT=" << port
                                          << "\n";
        std::ofstream(windows / "NETKAVO.INI")
            << "[DESCRIPTION]\nVersion=1\n[KAVO]\nNoOfKAVOs=1\n"
               "[KAVO1]\nType=ROLT-VCI WLAN/Ethernet\nTarget=127.0.0.1\nIsName=0\n";
        std::ofstream(windows / "DABBREL.INI")
            << "[SYSTEM]\nTracePath=" << (root_ / "trace").string()
            << "\n[UNITS]\nNoOfUnits=1\n[UNIT1]\nName=_\nAutoload=0\nNoOfDevices=1\n"
               "[UNIT1_DEVICE1]\nName=PUDRIX\n[MAPS]\nNoOfMaps=1\n[MAP1]\nUnit=_\n"
               "Device=KTCP_127.0.0.1\n[FIRMWARE]\nNoOfSets=1\n[FIRMWARE1]\nType=561\n"
               "Path=fw\\net\nDynamicConcepts=0\nNoOfApplications=1\nApplication1=*\n";
        // The library reads its settings from the current directory.
        std::ofstream(root_ / "sarabel.ini")
            << "[Configuration]\nTracePath=" << (root_ / "trace").string()
            << "\n[XKAVO]\nKavoApiPath=" << api.string() << "\n[RP1210A]\nTraceRP1210=0\n";
        // Saved before the change, because TearDown must leave the temporary folder before folder_
        // is destroyed.
        previousDir_ = fs::current_path();
        fs::current_path(root_);
        ASSERT_EQ(svcAcquire(), 0);
    }
    void TearDown() override {
        if (client_) halCloseClient(client_);
        if (adapter_) halDisconnect(adapter_);
        svcRelease();
        fs::current_path(previousDir_);
        box_.reset();
    }
    // The protocol string is only handed over here; J1708 connects too and is refused later, when
    // the client is opened.
    wnxStatus connect(const char* protocol) {
        options_.name = "C:\\WINDOWS\\SYSTEM32\\KESTRUM.DLL";
        options_.protocolString = protocol;
        return halConnect(kAdapterRp1210, 12, 0, 0, 0, 0, &options_, &adapter_, &info_);
    }
    // No callback is given, so the status is the only outcome. The address is passed as it lies in
    // memory, lowest byte first on a little-endian machine: 0x18EEFFF9 becomes F9 FF EE 18.
    wnxStatus send(uint32_t address, const Bytes& data) {
        HalToken pending = 0;
        uint16_t sent = 0;
        return halSend(client_, nullptr, nullptr, reinterpret_cast<const uint8_t*>(&address),
                       data.data(), uint16_t(data.size()), 0, 0, &pending, &sent);
    }
    // The ECU telegrams the box got whose parameter bytes are `parameter`, without them.
    std::vector<Bytes> telegrams(const Bytes& parameter) {
        std::vector<Bytes> found;
        // Byte 1 is not compared, and `parameter` must have three bytes to match at all. For
        // {0x01, 0x00, 19} a telegram 04 xx 01 00 13 01 F9 yields 01 F9.
        for (const Bytes& t : box_->received(0))
            if (t.size() >= 5 && t[0] == 0x04 && Bytes(t.begin() + 2, t.begin() + 5) == parameter)
                found.emplace_back(t.begin() + 5, t.end());
        return found;
    }

    // The order of these members matters: root_ is taken from folder_ and installRoot_ from root_,
    // and destruction in reverse order removes the folder after everything that uses it.
    testsupport::TempFolder folder_{"kestrum-row"};
    const fs::path root_ = folder_.path();
    testsupport::InstallRootScope installRoot_{root_ / "root"};
    testing::LibraryScope library_;
    std::unique_ptr<vci::Emulator> box_;
    fs::path previousDir_;
    wnxDeviceOptions options_{};
    wnxDlaInfo info_{};
    HalAdapter* adapter_ = nullptr;
    HalClient* client_ = nullptr;
};

TEST_F(AdapterKestrum, AJ1939LinkClaimsThroughTheLibraryAndSendsToTheInterface) {
    ASSERT_EQ(connect("J1939"), 0);
    EXPECT_STREQ(info_.driverId, "2.1/0.0");
    ASSERT_EQ(halOpenClient(adapter_, nullptr, nullptr, 0, 5, WNX_J1939_11, &client_), 0);

    // The first claim becomes the library's protect-address command with the NAME.
    const Bytes name{1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(send(0x18EEFFF9, name), 0);
    const std::vector<Bytes> protect = telegrams({0x01, 0x00, 19});
    ASSERT_EQ(protect.size(), 1u);
    // The protected address F9 is the source address in the low byte of the claim's identifier.
    EXPECT_EQ(protect[0], (Bytes{0x01, 0xF9}));

    // A proprietary-A frame reaches the interface as a J1939 message.
    const Bytes data{0x11, 0x22, 0x33};
    ASSERT_EQ(send(0x18EF00F9, data), 0);
    // Only the last three bytes are compared, so the check does not depend on the header in front
    // of them; the size test keeps end() - 3 inside the telegram.
    bool found = false;
    for (const Bytes& t : box_->received(0))
        found = found || (t.size() >= data.size() && Bytes(t.end() - 3, t.end()) == data);
    EXPECT_TRUE(found);
}

TEST_F(AdapterKestrum, AJ1708ClientIsRefused) {
    ASSERT_EQ(connect("J1708"), 0);
    EXPECT_EQ(halOpenClient(adapter_, nullptr, nullptr, 0, 1, WNX_J1708, &client_), 181);
    // The handle stays null after the refusal, so TearDown skips the close and only disconnects
    // the adapter.
    EXPECT_EQ(client_, nullptr);
}

}  // namespace
}  // namespace datalink::tests
