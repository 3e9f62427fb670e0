// The whole road on loopback: the client loads the real interface API, which opens the TCP
// device layer (Narwel) to the interface emulator; a 1798-byte message goes out as two ECU
// telegrams (1024 + 774 bytes) and a J1939 frame that the emulator reports on its trace channel
// comes back through the communication trace and the reader thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "rp1210_fixture.h"
#include "testsupport/install_root.h"
#include "vci/emulator.h"

namespace rp1210_test {
namespace {

// An address-claim frame as the emulated bus reports it: PGN (3 bytes), how/priority, source,
// destination, data.
const Bytes kBusFrame{0x00, 0xEE, 0x00, 0x06, 0x00, 0xFF, 0x11,
                      0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path windows = win::windowsDirectory();
        fs::create_directories(windows);
        const fs::path api = root_ / "kavo";
        fs::create_directories(api);
        // Copies of their own, so the layer reads the INI beside it that names this emulator.
        fs::copy_file(testsupport::buildLibraryDir() / "libkavolib.so", api / "libkavolib.so");
        fs::copy_file(testsupport::buildLibraryDir() / "libnarwel.so", api / "libnarwel.so");

        vci::EmulatorOptions options;
        options.link.dialect = vci::Dialect::tcp;
        options.link.j1939.enabled = true;
        options.link.j1939.reportSent = false;  // 1798 bytes do not fit a block with its stamp
        options.link.j1939.answer = kBusFrame;
        box_ = std::make_unique<vci::Emulator>(options);
        const uint16_t port = box_->serveTcp();
        ASSERT_NE(0, port);
        std::ofstream(api / "narwel.ini")
            << "[Trace]\nTraceLevel=0\n[TCPCON]\nPORT=" << port << "\n";
        std::ofstream(windows / "NETKAVO.INI")
            << "[DESCRIPTION]\nVersion=1\n[KAVO]\nNoOfKAVOs=1\n"
               "[KAVO1]\nType=ROLT-VCI WLAN/Ethernet\nTarget=127.0.0.1\nIsName=0\n";
        std::ofstream(windows / "DABBREL.INI")
            << "[SYSTEM]\nTracePath=" << (root_ / "trace").string()
            << "\n[UNITS]\nNoOfUnits=1\n[UNIT1]\nName=_\nAutoload=0\nNoOfDevices=1\n"
               "[UNIT1_DEVICE1]\nName=PUDRIX\n[MAPS]\nNoOfMaps=1\n[MAP1]\nUnit=_\nDevice=KTCP_127."
               "0.0.1\n"
               "[FIRMWARE]\nNoOfSets=1\n[FIRMWARE1]\nType=561\nPath=fw\\net\nDynamicConcepts=0\n"
               "NoOfApplications=1\nApplication1=*\n";
        fs::create_directories(root_ / "trace");
        ini_ = (root_ / "sarabel.ini").string();
        std::ofstream(ini_) << "[Configuration]\nTracePath=" << (root_ / "trace").string()
                            << "\n[XKAVO]\nKavoApiPath=" << api.string()
                            << "\n[RP1210A]\nTraceRP1210=0xFFFF\nTraceKORB=0xFFFF\n";
        client_ = std::make_unique<kestrum::Client>(
            kestrum::Environment{root_, testsupport::buildLibraryDir().string() + "/libxkavo32.so"});
        ASSERT_EQ(1, client_->adminInit(ini_.c_str(), 256));
    }
    void TearDown() override {
        if (client_) client_->disconnect(0);
        client_.reset();
        box_.reset();
    }

    testsupport::TempFolder folder_{"kestrum-e2e"};
    const fs::path root_ = folder_.path();
    testsupport::InstallRootScope installRoot_{root_ / "root"};
    std::string ini_;
    std::unique_ptr<vci::Emulator> box_;
    std::unique_ptr<kestrum::Client> client_;
};

TEST_F(EndToEndTest, ALongMessageOutAndABusFrameBack) {
    ASSERT_EQ(0, client_->connect(false, 0, "J1939", 0, 0, 0))
        << "host error " << client_->adminGetError() << "; see " << (root_ / "trace").string();
    const Bytes message = counting(1798);
    ASSERT_EQ(0, client_->sendMessage(0, message.data(), 1798, 0, 1));

    // The two ECU telegrams as the box got them: command, sub byte, preface, data.
    std::vector<Bytes> telegrams;
    for (const Bytes& t : box_->received(0))
        if (t.size() > 5 && t[0] == 0x04 && t[2] == 0 && t[3] == 0) telegrams.push_back(t);
    ASSERT_EQ(2u, telegrams.size());
    EXPECT_EQ(1, telegrams[0][4]) << "first part of a long message";
    EXPECT_EQ(0, telegrams[1][4]) << "the rest";
    EXPECT_EQ(Bytes(message.begin() + 1024, message.end()),
              Bytes(telegrams[1].begin() + 5, telegrams[1].end()));
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 1024),
              Bytes(telegrams[0].begin() + 5, telegrams[0].end()));

    // The frame the box reported as received after the message.
    Bytes buffer(1798);
    const int16_t n = client_->readMessage(0, buffer.data(), int16_t(buffer.size()), 1);
    ASSERT_EQ(int16_t(4 + kBusFrame.size()), n) << "host error " << client_->adminGetError();
    EXPECT_EQ(kBusFrame, Bytes(buffer.begin() + 4, buffer.begin() + n));
    EXPECT_EQ(0, client_->disconnect(0));
}

}  // namespace
}  // namespace rp1210_test
