// The address-claim probe on the data-link library and its link simulator, on virtual time: the
// simulated network answers the probe's Request for Address Claimed with the claims of a
// script made by the test. The probe waits its probe time on the clock; the test moves the
// clock over it once the probe sleeps and the script's frames have been listed, so nothing
// waits for real time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "com/bstr.h"
#include "datalink/testing/clock_driver.h"
#include "detected_modules.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"
#include "wnx_device.h"
#include "wnx_device_fixture.h"

namespace brastle {
namespace {

using testing::errorText;

constexpr uint32_t kProbeMs = 1000;

// One frame the simulated network sends in answer to the probe's Request: PDU format,
// source, destination and the data bytes (a NAME for a claim).
struct Frame {
    uint8_t format;
    uint8_t source;
    uint8_t destination;
    uint8_t nameByte;
};

std::string hex(uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// The driver's clock, telling when the test's own thread sleeps on it (the probe time).
class SleepWatch : public base::Clock {
  public:
    explicit SleepWatch(base::Clock& inner) : inner_(inner) {}
    uint64_t monotonicMs() const override { return inner_.monotonicMs(); }
    int64_t utcEpochMs() const override { return inner_.utcEpochMs(); }
    int32_t localOffsetMinutes(int64_t utc) const override {
        return inner_.localOffsetMinutes(utc);
    }
    std::chrono::nanoseconds waitSlice(uint64_t ms) const override {
        return inner_.waitSlice(ms);
    }
    void sleepMs(uint32_t ms) override {
        const bool watched = std::this_thread::get_id() == watched_;
        if (watched) sleeping_ = true;
        inner_.sleepMs(ms);
        if (watched) sleeping_ = false;
    }
    bool sleeping() const { return sleeping_; }

  private:
    base::Clock& inner_;
    const std::thread::id watched_ = std::this_thread::get_id();
    std::atomic<bool> sleeping_ = false;
};

class BrastleModuleDetectSimulator : public ::testing::Test {
  protected:
    // A script whose network answers every Request for Address Claimed from the null address
    // with `frames`, in order, 5 ms apart (the probe's mailbox holds 40 messages).
    std::string script(const std::vector<Frame>& frames) {
        std::string text = "D 80 F9\nGp EA FE FF 00 EE 00\n";
        for (const Frame& f : frames) {
            text += "T 5\nOg " + hex(f.format) + " " + hex(f.source) + " " + hex(f.destination);
            for (int i = 0; i < 8; ++i) text += " " + hex(f.nameByte);
            text += "\n";
        }
        const auto path = folder_ / ("claims" + std::to_string(++scripts_) + ".sim");
        testsupport::writeFile(path, text);
        return path.string();
    }
    std::string configuration(const std::string& scriptPath, const std::string& local) {
        return "<wnxDeviceConfiguration><protocol><J1939><LinkSimulator><ScriptingFileName>" +
               scriptPath +
               "</ScriptingFileName></LinkSimulator></J1939></protocol>"
               "<sourceDestinationAddress><sourceAddress>" +
               local +
               "</sourceAddress><destinationAddress>80</destinationAddress>"
               "</sourceDestinationAddress><Optimizations><GetAddressesClaimed Timeout='" +
               std::to_string(kProbeMs) +
               "'>true</GetAddressesClaimed></Optimizations></wnxDeviceConfiguration>";
    }
    // Opens a device on `frames`, moving the clock over the probe time once `listed` modules
    // are listed; the Open's result. An Open that ends without the probe's sleep (a probe whose
    // link or mailboxes fail before it) ends the mover's wait too, so that the test reports
    // that Open's failure instead of hanging until its time-out.
    HRESULT openOn(com::Ptr<CWnxDevice>& d, const std::vector<Frame>& frames, size_t listed,
                   const std::string& local = "F9") {
        return openWith(d, configuration(script(frames), local), listed);
    }
    HRESULT openWith(com::Ptr<CWnxDevice>& d, const std::string& xml, size_t listed) {
        std::atomic<bool> opened = false;
        std::thread mover([&] {
            clock_.waitFor([&] {
                return opened ||
                       (watch_.sleeping() && detected_modules::snapshot().size() >= listed);
            });
            if (!opened) clock_.advance(kProbeMs);
        });
        const HRESULT hr = d->Open(com::Bstr(xml));
        opened = true;
        mover.join();
        return hr;
    }
    std::string deviceInfo(const com::Ptr<CWnxDevice>& d) {
        com::Bstr info;
        EXPECT_EQ(d->get_DeviceInfo(info.out()), S_OK) << errorText();
        return info.ansi();
    }

    datalink::testing::ClockDriver clock_;
    SleepWatch watch_{base::clock()};
    base::ScopedClock watching_{watch_};
    testsupport::BuildRootScope root_;
    testsupport::TempFolder folder_{"probe"};
    int scripts_ = 0;
};

// Each script ends with a claim of 30, which no row asks for: once it is listed, every frame
// before it has been through the probe's mailbox.
TEST_F(BrastleModuleDetectSimulator, OpensWithTheFirstAddressNoModuleClaims) {
    const Frame last{0xEE, 0x30, 0xFF, 0x30};
    struct Row {
        const char* what;
        std::vector<Frame> frames;
        std::vector<uint8_t> listed;
        const char* local;
    } rows[] = {
        {"nobody answers", {}, {}, "f9"},
        {"F9 claimed", {{0xEE, 0xF9, 0xFF, 0x11}, last}, {0xF9, 0x30}, "fa"},
        {"F9 and FA claimed", {{0xEE, 0xFA, 0xFF, 0x12}, {0xEE, 0xF9, 0xFF, 0x11}, last},
         {0xFA, 0xF9, 0x30}, "81"},
        {"one module claiming twice", {{0xEE, 0xF9, 0xFF, 0x11}, {0xEE, 0xF9, 0xFF, 0x22}, last},
         {0xF9, 0x30}, "fa"},
        {"a claim to one node and a Request",
         {{0xEE, 0xF9, 0x80, 0x11}, {0xEA, 0xF9, 0xFF, 0x00}, last}, {0x30}, "f9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto d = com::make<CWnxDevice>();
        ASSERT_EQ(openOn(d, row.frames, row.listed.size()), S_OK) << errorText();
        std::vector<uint8_t> listed;
        for (const vRemoteDevices& module : detected_modules::snapshot()) {
            listed.push_back(module.address);
        }
        EXPECT_EQ(listed, row.listed);
        const std::string info = deviceInfo(d);
        EXPECT_NE(info.find(std::string("<localAddress>") + row.local + "</localAddress>"),
                  std::string::npos)
            << info;
        if (row.listed.size() == 2) {
            // The first claim of a module is the one listed.
            EXPECT_NE(info.find("<AddressClaimed ClaimName=\"1111111111111111\">f9</AddressClaimed>"
                                "<AddressClaimed ClaimName=\"3030303030303030\">30</AddressClaimed>"),
                      std::string::npos)
                << info;
        }
        EXPECT_EQ(d->Close(), S_OK) << errorText();
    }
}

TEST_F(BrastleModuleDetectSimulator, AFailedProbeLeavesTheObjectOpenable) {
    auto d = com::make<CWnxDevice>();
    // A link that cannot be attached (the simulator has no script to run) fails the Open with
    // the attachment's own status.
    EXPECT_EQ(openWith(d, configuration((folder_ / "none.sim").string(), "F9"), 0), E_FAIL);
    EXPECT_NE(errorText().find("WnxDevice Module Detect Lat Open failed, WNX Status = 20"),
              std::string::npos);

    // Every candidate address is claimed, and the requested one too.
    std::vector<Frame> everyone{{0xEE, 0x0A, 0xFF, 1}, {0xEE, 0xF9, 0xFF, 1}, {0xEE, 0xFA, 0xFF, 1}};
    for (int address = 0x81; address <= 0xA7; ++address) {
        everyone.push_back({0xEE, uint8_t(address), 0xFF, 1});
    }
    EXPECT_EQ(openOn(d, everyone, everyone.size(), "0A"), E_FAIL);
    EXPECT_NE(errorText().find("WnxDevice Module Detect Lat Open failed, WNX Status = 101"),
              std::string::npos);
    tagDeviceStateEnum state{};
    d->get_State(&state);
    EXPECT_EQ(state, BRASTLE_UNINITIALIZE);

    ASSERT_EQ(openOn(d, {}, 0, "0A"), S_OK) << errorText();
    EXPECT_NE(deviceInfo(d).find("<localAddress>a</localAddress>"), std::string::npos)
        << deviceInfo(d);
    EXPECT_EQ(d->Close(), S_OK) << errorText();
}

}  // namespace
}  // namespace brastle
