// The configuration exports: setup records, connection mode, MAC address, presence queries,
// WLAN switch, battery buffering and the interface information record. Each is one request
// (GetDeviceInfo three) on the session's channel.
#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "session.h"
#include "tobrin/tobrin.h"

using namespace tobrin;

namespace {

// Where a getter's data start in the answer, and the most that can be copied from there.
constexpr size_t kRecordAt = 4;
constexpr size_t kMacAt = 3;
constexpr size_t kAnswerRoom = CConfigChannel::kReadRoom;

// A request of a status export: the status byte, or 5 without an answer.
int32_t statusRequest(CConfigChannel& c, const Head& head, const uint8_t* args = nullptr,
                      size_t count = 0) {
    return c.Request(head, kLongHead, args, count) ? answerStatus(c) : kNoSessionStatus;
}

// Copies up to `length` data bytes from answer byte `at` on, never past the reply buffer.
void copyAnswer(const CConfigChannel& c, size_t at, uint8_t* out, size_t length) {
    std::copy_n(c.reply() + at, std::min(length, kAnswerRoom - at), out);
}

}  // namespace

TOBRIN_EXPORT int32_t GetSetupRecord(uint8_t recordId, uint8_t profile, uint8_t* buffer,
                                     uint16_t length) {
    CConfigChannel* c = session();
    if (!c || !buffer) return kNoSessionStatus;
    const uint8_t args[2] = {profile, recordId};
    if (!c->Request(wlanHead(kGetRecord), kLongHead, args, sizeof args)) return kNoSessionStatus;
    const uint8_t status = answerStatus(*c);
    if (!statusIsError(status)) copyAnswer(*c, kRecordAt, buffer, length);
    return status;
}

TOBRIN_EXPORT int32_t SetSetupRecord(uint8_t recordId, uint8_t profile, const uint8_t* bytes,
                                     uint16_t length) {
    CConfigChannel* c = session();
    if (!c || (!bytes && length)) return kNoSessionStatus;
    c->BeginCommand(wlanHead(kSetRecord), kLongHead);
    c->AppendByte(profile);
    c->AppendByte(recordId);
    if (length) c->AppendBytes(bytes, length);  // a record too long to fit is not sent
    return c->Transact(kRequestTimeoutMs) ? answerStatus(*c) : kNoSessionStatus;
}

TOBRIN_EXPORT int32_t ActivateWLANConfiguration() {
    CConfigChannel* c = session();
    return c ? statusRequest(*c, wlanHead(kActivate)) : kNoSessionStatus;
}

TOBRIN_EXPORT int32_t SetConnectionMode(uint8_t mode, uint16_t switchingTimeS) {
    CConfigChannel* c = session();
    if (!c) return kNoSessionStatus;
    uint8_t args[4] = {mode, 0, 0, 0};
    base::writeLe16(&args[2], switchingTimeS);
    return statusRequest(*c, wlanHead(kSetConnectionMode), args, sizeof args);
}

TOBRIN_EXPORT int32_t GetConnectionMode(uint8_t* mode, uint8_t* activeProfile,
                                        uint16_t* switchingTimeS) {
    CConfigChannel* c = session();
    if (!c || !mode || !activeProfile || !switchingTimeS) return kNoSessionStatus;
    if (!c->Request(wlanHead(kGetConnectionMode), kLongHead)) return kNoSessionStatus;
    const uint8_t status = answerStatus(*c);
    if (!statusIsError(status)) {
        *mode = c->reply()[3];
        *activeProfile = c->reply()[4];
        *switchingTimeS = base::readLe16(c->reply() + 6);
    }
    return status;
}

TOBRIN_EXPORT int32_t GetMacAddress(uint8_t* buffer, uint32_t count) {
    CConfigChannel* c = session();
    if (!c || !buffer) return kNoSessionStatus;
    if (!c->Request(wlanHead(kMacAddress), kLongHead)) return kNoSessionStatus;
    const uint8_t status = answerStatus(*c);
    if (!statusIsError(status)) copyAnswer(*c, kMacAt, buffer, count);
    return status;
}

TOBRIN_EXPORT int32_t IsWLANModulePresent() {
    CConfigChannel* c = session();
    return c ? statusRequest(*c, wlanHead(kModulePresent)) : kNoSessionStatus;
}

TOBRIN_EXPORT int32_t IsBatteryPresent() {
    CConfigChannel* c = session();
    return c ? statusRequest(*c, batteryHead(kBatteryPresent)) : kNoSessionStatus;
}

TOBRIN_EXPORT int32_t SetConfigAkkuMgmt(uint16_t bufferTimeS, uint8_t enabled) {
    CConfigChannel* c = session();
    if (!c) return 0;
    uint8_t args[3] = {0, 0, enabled};
    base::writeLe16(args, bufferTimeS);
    return c->Request(batteryHead(kSetBuffering), kLongHead, args, sizeof args) ? 1 : 0;
}

TOBRIN_EXPORT int32_t SetWLANOnOff(uint8_t on) {
    CConfigChannel* c = session();
    if (!c) return 0;
    return c->Request(wlanHead(on ? kModuleOn : kModuleOff), kLongHead) ? 1 : 0;
}

TOBRIN_EXPORT int32_t GetDeviceInfo(uint8_t* record) {
    CConfigChannel* c = session();
    if (!c || !record) return 0;
    ProcessState& p = processState();
    // A step that fails leaves its cached field as it was.
    if (c->Request(batteryHead(kGetBuffering), kLongHead)) {
        p.bufferTimeS = base::readLe16(c->reply() + 2);
        p.bufferingEnabled = c->reply()[4];
    }
    if (c->Request(batteryHead(kFirmwareVersion), kLongHead)) {
        p.firmwareVersion.fill(0);
        std::copy_n(c->reply() + 2, 9, p.firmwareVersion.begin());
    }
    if (c->Request(wlanHead(kWlanState), kLongHead)) p.wlanState = base::readLe16(c->reply() + 2);

    std::memset(record, 0, kDeviceInfoSize);
    std::memcpy(record, p.serialText, sizeof p.serialText);
    std::copy(p.firmwareVersion.begin(), p.firmwareVersion.end(), record + 16);
    base::writeLe16(record + 32, p.bufferTimeS);
    record[34] = p.bufferingEnabled;
    record[35] = 0;
    base::writeLe16(record + 36, p.wlanState);
    return 1;
}
