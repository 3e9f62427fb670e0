// The self test's steps.
#include "self_test.h"

#include <cstring>

#include "base/byte_order.h"
#include "base/clock.h"
#include "common_settings_ids.h"
#include "string_ids.h"
#include "tobrin/tobrin.h"

namespace olmstave {
namespace {

// The record's places the self test fills.
constexpr size_t kWlanStateByte = 4;
constexpr size_t kLinkTestByte = 14;
constexpr size_t kModuleTestByte = 15;
constexpr size_t kBufferingByte = 16;

// Only 0 and 1 count as outcomes here. A byte still at the not-run mark FF gets the no-result
// picture, although the report texts print any non-zero byte as failed.
int32_t pictureOf(uint8_t result) {
    return result == 0 ? kPicturePassed : result == 1 ? kPictureFailed : kPictureNoResult;
}

}  // namespace

CSelfTestThread::CSelfTestThread(CVciAccess& access, const Settings& settings,
                                 std::mutex& accessLock, SelfTestInput input, Poster post,
                                 Poster send)
    : access_(access),
      settings_(settings),
      accessLock_(accessLock),
      in_(std::move(input)),
      post_(std::move(post)),
      send_(std::move(send)) {}

CSelfTestThread::~CSelfTestThread() {
    // Run uses in_, post_ and send_, which are gone by the time the base class destructor runs, so
    // the thread has to be ended here.
    Destroy();
}

void CSelfTestThread::commitRecord() {
    // The record is copied into the task, because the task runs later on the UI thread while the
    // worker goes on changing in_.record.
    post_([record = in_.record](SelfTestSink& sink) { sink.storeRecord(record); });
}

uint32_t CSelfTestThread::Run() {
    // A run whose WLAN part is skipped reports no adapters of an earlier run.
    post_([](SelfTestSink& sink) { sink.storeNetwork(PcNetworkInfo{}); });
    // Read before any test starts; the link test at the end of the WLAN phase uses this address.
    const WlanValues wlan = settings_.readWlan();
    post_([](SelfTestSink& sink) {
        sink.selfTestStarted();
        sink.setTimeout(kSelfTestFirstPhaseMs);
    });
    firstPhase();
    if (stopped()) return 0;
    if (in_.wlanModule) wlanPhase(wlan);
    if (stopped()) return 0;
    // Reached only by a run that was not stopped, so a run given up on reports no end and its
    // partial results stay as they were posted.
    send_([record = in_.record](SelfTestSink& sink) { sink.selfTestEnded(record); });
    return 0;
}

void CSelfTestThread::firstPhase() {
    // Held for the whole phase, so that no page call can fall between BeginSelfTest and Close.
    std::lock_guard interfaceCalls(accessLock_);
    SelfTestSnapshot& snapshot = in_.snapshot;
    SelfTestRecord& record = in_.record;
    std::array<uint8_t, tobrin::kDeviceInfoSize> info{};
    if (access_.GetDeviceInfo(info.data())) {
        // The 16-bit buffer time is widened to 32 bits and fills bytes 0 to 3, directly before the
        // WLAN state in byte 4.
        base::writeLe32(record.data(), base::readLe16(&info[tobrin::kDeviceInfoBufferTimeAt]));
        record[kWlanStateByte] = info[tobrin::kDeviceInfoWlanStateAt];
        record[kBufferingByte] = info[tobrin::kDeviceInfoBufferingAt];
        snapshot.serialNumber = fixedText(&info[tobrin::kDeviceInfoSerialAt], kDeviceInfoTextSize);
        snapshot.firmwareVersion =
            fixedText(&info[tobrin::kDeviceInfoFirmwareAt], kDeviceInfoTextSize);
    }
    snapshot.connectionManagement = in_.connectionManagement;
    snapshot.switchingTime = in_.switchingTime;
    if (stopped()) return;

    uint8_t mac[kMacAddressSize + 1] = {};
    snapshot.macAddress = access_.GetMacAddress(mac, kMacAddressSize)
                              ? fixedText(mac, kMacAddressSize)
                              : in_.notAvailableText;
    snapshot.preferredSsid = profileSsid(in_.records, 1);
    snapshot.alternativeSsid =
        in_.connectionManagement ? profileSsid(in_.records, 2) : std::string();
    // Set even when the device information could not be read; serial number and firmware version
    // then keep the values the input snapshot came with.
    snapshot.valid = true;
    post_([snapshot, record](SelfTestSink& sink) {
        sink.storeRecord(record);
        sink.storeSnapshot(snapshot);
    });
    if (stopped()) return;

    if (access_.BeginSelfTest()) {
        int32_t type = tobrin::kSramTest;
        for (int32_t control : kTestPictures) {
            if (stopped()) return;
            const int32_t run = access_.ExecuteSelfTest(record.data(), type);
            // The results of the nine tests lie in a row from byte 5, in the order of
            // kTestPictures. The third test, for instance, has type kSramTest + 2, result byte 7
            // and picture 1063; the ninth ends at byte 13, just before kLinkTestByte.
            const uint8_t result = record[size_t(5 + type - tobrin::kSramTest)];
            // The return value is judged first: when the call itself gives 0, the byte says
            // nothing about the test, whatever it holds.
            const int32_t picture = run == 0      ? kPictureNoResult
                                    : result == 0 ? kPicturePassed
                                                  : kPictureFailed;
            post_([record, control, picture](SelfTestSink& sink) {
                sink.storeRecord(record);
                sink.setPicture(control, picture);
            });
            ++type;
        }
    } else {
        send_([](SelfTestSink& sink) {
            sink.ask(common_settings::kStringSelfTestNotStarted, str::kError, ui::Buttons::Ok,
                     ui::Icon::Error);
        });
    }
    access_.Close();
}

void CSelfTestThread::wlanPhase(const WlanValues& wlan) {
    SelfTestRecord& record = in_.record;
    {
        std::lock_guard interfaceCalls(accessLock_);
        if (access_.Open()) {
            // Marked as not run beforehand, so that a call that stores no result shows as no
            // result and not as a value from an earlier record.
            record[kModuleTestByte] = tobrin::kSelfTestNotRun;
            access_.ExecuteSelfTest(record.data(), tobrin::kWlanModuleTest);
            access_.Close();
        }
    }
    commitRecord();
    // The first phase's time-out also covers the module test. It is stopped here because the user
    // may take any time to answer the box.
    post_([](SelfTestSink& sink) { sink.setTimeout(0); });
    if (stopped()) return;

    // The sender drops the task once the page gave up the run; the answer then stays Cancel and
    // the phase ends. Capturing it by reference works only because send_ waits for the task.
    int32_t answer = ui::IDCANCEL;
    send_([&answer](SelfTestSink& sink) {
        answer = sink.ask(common_settings::kStringUnplugUsb, str::kWarning, ui::Buttons::OkCancel,
                          ui::Icon::None);
    });
    if (answer != ui::IDOK || stopped()) return;

    // The 40 seconds include both pauses below, 3 and 8 seconds, which leaves about 29 for the
    // link test and the adapter query.
    post_([](SelfTestSink& sink) { sink.setTimeout(kSelfTestWlanPhaseMs); });
    base::clock().sleepMs(kUnplugPauseMs);
    if (stopped()) return;
    post_([picture = pictureOf(record[kModuleTestByte])](SelfTestSink& sink) {
        sink.setPicture(kModuleTestPicture, picture);
    });
    base::clock().sleepMs(kLinkTestPauseMs);
    if (stopped()) return;
    {
        std::lock_guard interfaceCalls(accessLock_);
        // Turns the call's 1 for success into the record's 0 for passed; any other return value is
        // stored as 1, failed.
        record[kLinkTestByte] = access_.TestWlanLink(wlan.ipAddress) == 1 ? 0 : 1;
    }
    post_([record](SelfTestSink& sink) {
        sink.storeRecord(record);
        sink.setPicture(kLinkTestPicture,
                        record[kLinkTestByte] == 0 ? kPicturePassed : kPictureFailed);
    });
    if (stopped()) return;
    post_([network = collectPcNetworkInfo()](SelfTestSink& sink) {
        sink.storeNetwork(network);
        sink.setTimeout(0);
    });
}

}  // namespace olmstave
