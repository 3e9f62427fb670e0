// Automatic reconnection on the library double, with time running 20 times faster: a device
// that loses its link is probed, reopened and reported back; a Close ends a revival; the
// registry lives while a registered device does.
#include "auto_reconnect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "base/clock.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"
#include "win/registry.h"
#include "wnx_device_fixture.h"

namespace brastle {
namespace {

using kernel::testsupport::SeenMessage;
using testing::errorText;

// The "DeviceAddress" a message carried; -1 without one.
int32_t deviceAddressOf(const SeenMessage& message) {
    for (const auto& [name, value] : message.parameters)
        if (name == "DeviceAddress" && value.vt() == VT_I2) return value.get().iVal;
    return -1;
}

std::string reconnecting() {
    return "<wnxDeviceConfiguration><protocol><J1939><Tesk_II><Port_Number>1</Port_Number>"
           "</Tesk_II></J1939></protocol><sourceDestinationAddress><sourceAddress>F9"
           "</sourceAddress><destinationAddress>0a</destinationAddress>"
           "</sourceDestinationAddress><AutoReconnect>true</AutoReconnect>"
           "</wnxDeviceConfiguration>";
}

class BrastleAutoReconnect : public testing::WnxDeviceFixture {
  protected:
    // Lets the test's last device go and waits until it and its revivifier are gone. A
    // revival or messages about the device still being delivered hold references, so its
    // final release may run on the revivifier's or a delivery thread.
    void release(com::Ptr<CWnxDevice>& d) {
        d = nullptr;
        api_.waitForCall("wnxTerminate");
        CConnectionRevivifier::waitUntilNoneLeft();
    }

    static size_t indexOf(const std::vector<SeenMessage>& posted, int32_t identifier) {
        auto found = std::find_if(posted.begin(), posted.end(),
                                  [&](const auto& p) { return p.identifier == identifier; });
        return size_t(found - posted.begin());
    }

    // Time runs 20 times faster. The clock outlives the test: the message manager's threads may
    // still be in a timed wait begun on it when the test ends.
    static base::Clock& fastClock() {
        static base::SystemClock clock(20.0);
        return clock;
    }
    base::ScopedClock clock_{fastClock()};
};

TEST_F(BrastleAutoReconnect, ALostLinkIsProbedReopenedAndReportedBack) {
    auto d = device();
    ASSERT_EQ(open(d, reconnecting()), S_OK) << errorText();
    EXPECT_TRUE(CAutoReconnect::exists());
    // The client's read and three probes find the link unable to transmit; the fourth answers.
    for (int i = 0; i < 4; ++i) api_.scriptRequest(22);
    EXPECT_TRUE(FAILED(d->Process(read(2, 2).get())));

    const auto posted = messages_.waitForIdentifier(MSG_DIAG_CONNECTION_REESTABLISHED);
    EXPECT_LT(indexOf(posted, MSG_DIAG_CONNECTION_LOST),
              indexOf(posted, MSG_DIAG_RECONNECTION_IN_PROGRESS));
    EXPECT_EQ(posted.back().identifier, MSG_DIAG_CONNECTION_REESTABLISHED);
    EXPECT_EQ(deviceAddressOf(posted.back()), 10);  // "0a"
    EXPECT_EQ(std::count_if(posted.begin(), posted.end(),
                            [](const auto& p) { return p.identifier == MSG_DIAG_DATAREADFAIL; }),
              4);
    EXPECT_EQ(std::count_if(posted.begin(), posted.end(),
                            [](const auto& p) { return p.identifier == MSG_DIAG_RECONNECTION_IN_PROGRESS; }),
              1);
    // Each probe that could not transmit closed the library device and opened it again.
    EXPECT_EQ(api_.count("wnxOpenDevice"), 4u);
    EXPECT_EQ(api_.count("wnxCloseDevice"), 3u);
    tagDeviceStateEnum state{};
    d->get_State(&state);
    EXPECT_EQ(state, BRASTLE_OPEN);
    ASSERT_EQ(d->Close(), S_OK);
    release(d);
}

TEST_F(BrastleAutoReconnect, OnlyARegisteredDeviceIsRevived) {
    auto plain = device();
    ASSERT_EQ(open(plain, testing::j1939Configuration("2", "F9")), S_OK) << errorText();
    auto d = device();
    ASSERT_EQ(open(d, reconnecting()), S_OK) << errorText();
    // Both lose their link; the listener hears the plain device's loss first.
    api_.scriptRequest(22);
    api_.scriptRequest(22);
    EXPECT_TRUE(FAILED(plain->Process(read(2, 2).get())));
    EXPECT_TRUE(FAILED(d->Process(read(2, 2).get())));
    const auto posted = messages_.waitForIdentifier(MSG_DIAG_CONNECTION_REESTABLISHED);
    EXPECT_EQ(std::count_if(posted.begin(), posted.end(),
                            [](const auto& p) { return p.identifier == MSG_DIAG_RECONNECTION_IN_PROGRESS; }),
              1);
    EXPECT_EQ(plain->Close(), S_OK);
    plain = nullptr;
    ASSERT_EQ(d->Close(), S_OK);
    release(d);
}

TEST_F(BrastleAutoReconnect, TheConfigurationComponentRegistersItsDevice) {
    auto d = device();
    ASSERT_EQ(open(d, testing::j1939Configuration("1", "F9")), S_OK) << errorText();
    EXPECT_FALSE(CAutoReconnect::exists());
    ASSERT_EQ(d.as<IQzConfiguration>()->put_Configuration(com::Bstr(
                  "<Configuration><AutoReconnect><Enable>true</Enable></AutoReconnect>"
                  "</Configuration>")),
              S_OK)
        << errorText();
    // Registering sent one probe through the open device: two bytes of name 0.
    ASSERT_EQ(api_.count("wnxRead"), 1u);
    for (const auto& call : api_.calls())
        if (call.name == "wnxRead") {
            EXPECT_NE(call.args.find("length=2 type=1 name=0 "), std::string::npos) << call.args;
        }
    // The registered device is revived when it loses its link.
    api_.scriptRequest(22);
    EXPECT_TRUE(FAILED(d->Process(read(2, 2).get())));
    messages_.waitForIdentifier(MSG_DIAG_CONNECTION_REESTABLISHED);
    ASSERT_EQ(d->Close(), S_OK);
    release(d);
}

// Registering from an Open (which holds the device lock) and from the configuration component
// of the same device at once: the revivifier's probe takes the device lock, so it is not sent
// under the registry's lock that the Open goes on to take.
TEST_F(BrastleAutoReconnect, AnOpenAndTheConfigurationComponentRegisterAtOnce) {
    for (int round = 0; round < 25; ++round) {
        auto d = device();
        com::Ptr<IQzConfiguration> configuration = d.as<IQzConfiguration>();
        std::atomic<int> ready = 0;
        auto together = [&] {
            ++ready;
            while (ready < 2) std::this_thread::yield();
        };
        HRESULT put = E_FAIL;
        std::thread other([&] {
            together();
            put = configuration->put_Configuration(com::Bstr(
                "<Configuration><AutoReconnect><Enable>true</Enable></AutoReconnect>"
                "</Configuration>"));
        });
        together();
        EXPECT_EQ(open(d, reconnecting()), S_OK) << errorText();
        other.join();
        EXPECT_EQ(put, S_OK) << errorText();
        EXPECT_TRUE(CAutoReconnect::exists());
        ASSERT_EQ(d->Close(), S_OK);
        configuration = nullptr;
        release(d);
        EXPECT_FALSE(CAutoReconnect::exists());
    }
}

// A registration that raises (here the revivifier cannot make its probe request) is reported
// with its error's text, and the open goes on with the registry kept.
TEST_F(BrastleAutoReconnect, AFailedRegistrationIsReportedAndTheOpenGoesOn) {
    testsupport::TempRoot root{"reconnect"};
    for (const char* library : {"libbrastle.so", "libpostlet.so", "libspoorlog.so",
                                "libkavo_xml.so", "libgaffel.so"})
        ASSERT_EQ(testsupport::registerComponent(library), S_OK) << library;
    for (const char* progId : {"Halvard.MfpReadRequest", "Halvard.MfpReadRequest.1"})
        win::RegKey::deleteTree(win::RegHive::ClassesRoot, progId);

    auto d = device();
    ASSERT_EQ(open(d, reconnecting()), S_OK) << errorText();
    const auto posted = messages_.waitForIdentifier(MSG_DIAG_AR_REGISTRATION_FAILED);
    const SeenMessage& failed = posted[indexOf(posted, MSG_DIAG_AR_REGISTRATION_FAILED)];
    EXPECT_NE(failed.signature.find("Failed to Create MfpReadRequest"), std::string::npos)
        << failed.signature;
    EXPECT_EQ(failed.severity, MSGSEV_ERROR);
    EXPECT_TRUE(CAutoReconnect::exists());
    tagDeviceStateEnum state{};
    d->get_State(&state);
    EXPECT_EQ(state, BRASTLE_OPEN);
    ASSERT_EQ(d->Close(), S_OK);
    d = nullptr;
    api_.waitForCall("wnxTerminate");
    EXPECT_FALSE(CAutoReconnect::exists());
}

TEST_F(BrastleAutoReconnect, ACloseEndsARevivalWithoutReportingItBack) {
    auto d = device();
    ASSERT_EQ(open(d, reconnecting()), S_OK) << errorText();
    // The link stays down: every read fails.
    for (int i = 0; i < 2000; ++i) api_.scriptRequest(40);
    api_.script("wnxRead", 22);
    EXPECT_TRUE(FAILED(d->Process(read(2, 2).get())));
    messages_.waitForIdentifier(MSG_DIAG_RECONNECTION_IN_PROGRESS);
    // The abort waits for the attempt to end before the device closes.
    EXPECT_EQ(d->Close(), S_OK);
    const auto posted = messages_.waitForIdentifier(MSG_DIAG_RECONNECTION_IN_PROGRESS);
    EXPECT_EQ(indexOf(posted, MSG_DIAG_CONNECTION_REESTABLISHED), posted.size());
    release(d);
}

TEST_F(BrastleAutoReconnect, ThePortWalkClosesEachLibraryDeviceOfThePortOnce) {
    auto a = device(), b = device(), other = device();
    ASSERT_EQ(open(a, testing::j1939Configuration("1", "F9")), S_OK) << errorText();
    ASSERT_EQ(open(b, testing::j1939Configuration("1", "0A")), S_OK) << errorText();
    ASSERT_EQ(open(other, testing::j1939Configuration("2", "F9")), S_OK) << errorText();
    ASSERT_EQ(CWnxDevice::openDeviceCount(), 3u);
    api_.clearCalls();
    api_.script("wnxCloseDevice", 119);  // the first one stays open
    CWnxDevice::closeLibraryDevicesOnPort(1);
    EXPECT_EQ(api_.count("wnxCloseDevice"), 2u);
    EXPECT_EQ(CWnxDevice::openDeviceCount(), 2u);
    // The objects whose library device was closed under them learn it when they close.
    EXPECT_EQ(b->Close(), E_FAIL);
    errorText();
}

// A revivifier for which no thread can be made.
class RevivifierWithoutThreads : public CConnectionRevivifier {
  public:
    using CConnectionRevivifier::CConnectionRevivifier;

  protected:
    win::Thread CreateThread(win::Thread::Body) override {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
};

// The attempt's reference to the device goes with the thread that was not made: the device's
// final release still comes (a held reference would keep it, and the library, for ever).
TEST_F(BrastleAutoReconnect, AnAttemptWithoutAThreadLetsTheDeviceGo) {
    auto d = device();
    ASSERT_EQ(open(d, testing::j1939Configuration("1", "F9")), S_OK) << errorText();
    {
        RevivifierWithoutThreads revivifier(d.get());
        revivifier.Trigger();
        EXPECT_FALSE(revivifier.running());
        const auto posted = messages_.waitForIdentifier(MSG_DIAG_AUTORECONNECT_FAILED);
        EXPECT_EQ(indexOf(posted, MSG_DIAG_RECONNECTION_IN_PROGRESS), posted.size());
    }  // nor does its destruction wait for a body
    ASSERT_EQ(d->Close(), S_OK);
    release(d);
}

TEST_F(BrastleAutoReconnect, TheRegistryLivesWhileARegisteredDeviceDoes) {
    auto plain = device();
    ASSERT_EQ(open(plain, testing::j1939Configuration("1")), S_OK) << errorText();
    EXPECT_FALSE(CAutoReconnect::exists());
    auto first = device();
    auto second = device();
    ASSERT_EQ(open(first, reconnecting()), S_OK) << errorText();
    ASSERT_EQ(open(second, reconnecting()), S_OK) << errorText();
    EXPECT_TRUE(CAutoReconnect::exists());
    first = nullptr;
    EXPECT_TRUE(CAutoReconnect::exists());
    second = nullptr;
    EXPECT_FALSE(CAutoReconnect::exists());
}

}  // namespace
}  // namespace brastle
