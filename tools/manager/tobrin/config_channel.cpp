// The configuration session's device layer, framing and exchanges (contract in
// config_channel.h).
#include "config_channel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"
#include "base/clock.h"
#include "elapsed_ticks.h"
#include "layers/layer_types.h"
#include "win/sync.h"

namespace tobrin {

namespace {

// Holds the connection to the interface: it loads the USB device layer at run time, opens the one
// attached device, starts channel 0 and exchanges telegrams on it. Open loads the layer, then
// opens the device or probes one already open, starts the channel and enters system mode. A
// telegram is built with BeginCommand and the Append calls and sent by Send; WaitForData collects
// the answer in reply_, and Transact joins both halves. Reads share readPosition_, received_ and
// wanted_, and lastResult_ keeps the outcome of an exchange. CloseDevice takes everything down
// again.
constexpr const char* kDeviceLayer = "Travet.dll";
// GetUsbKAVOs: at most four entries of 66 bytes; serial text at 16, product id at 64.
constexpr size_t kUsbEntrySize = 66;
constexpr int32_t kUsbEntries = 4;
constexpr size_t kUsbSerialAt = 16;
constexpr size_t kUsbSerialSize = 16;
constexpr size_t kUsbProductIdAt = 64;
constexpr int32_t kChannel = 0;
constexpr int32_t kHeaderAndSend = layers::kWriteHeader | layers::kWriteSend;

// The cast takes the type of the entry it fills, so nothing checks the library's function against
// it: the declarations in Calls must match the device layer exactly.
template <typename Fn>
bool bind(win::ModuleHandle module, const char* name, Fn& entry) {
    entry = reinterpret_cast<Fn>(win::getProcAddress(module, name));
    return entry != nullptr;
}

}  // namespace

// Sends no release telegram; only Close does that.
CConfigChannel::~CConfigChannel() {
    CloseDevice();
}

bool CConfigChannel::LoadDeviceLayer() {
    if (library_) return true;
    library_ = win::loadLibraryFor(kDeviceLayer, reinterpret_cast<const void*>(&elapsedSince));
    if (!library_) return false;
    // The chain stops at the first name not found. Init runs only when all ten are bound, and a
    // zero from it counts as failure.
    const bool bound = bind(library_, "Init", calls_.Init) &&
                       bind(library_, "OpenKAVOhw", calls_.OpenKAVOhw) &&
                       bind(library_, "CloseKAVO", calls_.CloseKAVO) &&
                       bind(library_, "StartCommunication", calls_.StartCommunication) &&
                       bind(library_, "StopCommunication", calls_.StopCommunication) &&
                       bind(library_, "ReadData", calls_.ReadData) &&
                       bind(library_, "WriteData", calls_.WriteData) &&
                       bind(library_, "GetUsbKAVOs", calls_.GetUsbKAVOs) &&
                       bind(library_, "ControlCommand", calls_.ControlCommand) &&
                       bind(library_, "GetStatus", calls_.GetStatus);
    if (bound && calls_.Init() != 0) return true;
    // Dropping a half-bound library keeps the rule the first line depends on: a non-null library_
    // means that every entry is bound and Init succeeded.
    UnloadDeviceLayer();
    return false;
}

void CConfigChannel::UnloadDeviceLayer() {
    // The entries point into the library, so they are cleared before it goes. The null checks on
    // calls_ elsewhere then skip the call.
    calls_ = Calls{};
    if (library_) win::freeLibrary(library_);
    library_ = nullptr;
}

win::Handle CConfigChannel::firstEvent() const {
    return base::readLe32(&events_[kFirstEvents]);
}

win::Handle CConfigChannel::secondEvent() const {
    return base::readLe32(&events_[kSecondEvents]);
}

bool CConfigChannel::Open(char (&serialText)[16]) {
    if (!LoadDeviceLayer()) return false;
    if (device_ != 0) {
        // Opened again without a close: the interface must still answer.
        lastResult_ = kStepDone;
        // Any failure of the probe, a refusal included, ends the old session completely; the
        // caller has to open again.
        if (!Request(batteryHead(kFirmwareVersion), kLongHead)) {
            CloseDevice();
            return false;
        }
    } else if (!OpenAttached(serialText)) {
        return false;
    }
    // Does nothing when the channel is already running, as after a successful probe.
    if (!StartChannel()) return false;
    EnterSystemMode();
    return true;
}

bool CConfigChannel::OpenAttached(char (&serialText)[16]) {
    // Only channel 0 is started, so only its event pair is made.
    base::writeLe32(&events_[kFirstEvents], win::createEvent(false, false));
    base::writeLe32(&events_[kSecondEvents], win::createEvent(false, false));
    if (!firstEvent() || !secondEvent()) return false;

    // GetUsbKAVOs is given no buffer size, so the array must hold the largest list: 4 * 66 = 264
    // bytes.
    std::array<uint8_t, kUsbEntrySize * kUsbEntries> list{};
    int32_t count = 0;
    // Refuses an empty list as well as several interfaces, since nothing here could choose between
    // them.
    if (calls_.GetUsbKAVOs(list.data(), &count) == 0 || count != 1) return false;
    // One byte more than the field, so a serial filling all 16 places is still terminated for
    // strtoul.
    char serial[kUsbSerialSize + 1] = {};
    std::memcpy(serial, &list[kUsbSerialAt], kUsbSerialSize);
    std::memcpy(serialText, serial, sizeof serialText);
    serialText[sizeof serialText - 1] = 0;  // the record keeps it terminated
    const uint16_t productId = base::readLe16(&list[kUsbProductIdAt]);
    // Base 10 is given because the text has leading zeros: "000123456" must become 123456 and not
    // be read as octal.
    device_ = calls_.OpenKAVOhw(productId, int32_t(std::strtoul(serial, nullptr, 10)));
    if (device_ == 0) {
        channelStarted_ = 0;
        return false;
    }
    return true;
}

void CConfigChannel::Close() {
    // Must come first: the release needs an open device and a running channel, and its pause has
    // to pass before the channel stops.
    SendRelease();
    StopChannel();
    CloseDevice();
}

// Takes down whatever exists, so it also serves after a partial opening or a second time. The
// order matters: the channel stops and the device closes before the events handed to
// StartCommunication are closed, and the library goes last because the calls lead into it.
void CConfigChannel::CloseDevice() {
    StopChannel();
    moduleMode_ = 0;
    lastResult_ = kStepDone;
    if (device_ && calls_.CloseKAVO) calls_.CloseKAVO(device_);
    device_ = 0;
    for (size_t at = kFirstEvents; at < kEventRecordSize; at += 4) {
        if (const win::Handle h = base::readLe32(&events_[at])) win::closeHandle(h);
        // The zero marks the slot as empty; without it a second run would close the same handle
        // again.
        base::writeLe32(&events_[at], 0);
    }
    UnloadDeviceLayer();
}

// A failed start leaves channelStarted_ at 0, so the next call tries again.
bool CConfigChannel::StartChannel() {
    if (!channelStarted_ && calls_.StartCommunication) {
        base::writeLe16(&events_[0], 1);
        if (calls_.StartCommunication(device_, events_.data()) != 0) channelStarted_ = 1;
    }
    return channelStarted_ != 0;
}

int32_t CConfigChannel::StopChannel() {
    // Cleared before the call, so the channel counts as stopped whatever the device layer returns.
    channelStarted_ = 0;
    if (device_ && calls_.StopCommunication) return calls_.StopCommunication(device_);
    return 0;
}

bool CConfigChannel::ControlCommand(uint32_t code, int32_t parameter) {
    // The record carries the address of this function's own parameter, which is valid only until
    // the call returns.
    const layers::ControlCommandRecord record{code, reinterpret_cast<uintptr_t>(&parameter)};
    return calls_.ControlCommand && calls_.ControlCommand(device_, &record) != 0;
}

void CConfigChannel::EnterSystemMode() {
    // Neither result matters: a box already in system mode answers as one.
    ControlCommand(layers::ENTER_SYSMODE, 0);
    ControlCommand(layers::PIPE_RESET, kChannel);
}

// Starts a command by discarding any unfinished one. A non-zero commandLength_ is what AppendBytes
// takes as proof that a head is in place.
void CConfigChannel::BeginCommand(const uint8_t* head, size_t length) {
    commandLength_ = 0;
    commandSpoilt_ = false;
    command_.fill(0);
    length = std::min(length, command_.size());
    std::copy_n(head, length, command_.begin());
    commandLength_ = uint32_t(length);
}

bool CConfigChannel::AppendBytes(const uint8_t* bytes, size_t count) {
    // Comparing with the room left avoids a sum that could overflow for a huge count.
    if (commandLength_ == 0 || count > kBufferSize - commandLength_) {
        // Remembering the failure lets callers ignore the result of an append: Send then refuses
        // the command, so a shortened telegram never goes out.
        commandSpoilt_ = true;
        return false;
    }
    if (count) std::copy_n(bytes, count, command_.begin() + commandLength_);
    commandLength_ += uint32_t(count);
    return true;
}

bool CConfigChannel::AppendLe16(uint16_t value) {
    uint8_t bytes[2];
    // Low byte first: 0x1234 goes out as 34 12.
    base::writeLe16(bytes, value);
    return AppendBytes(bytes, sizeof bytes);
}

uint32_t CConfigChannel::Send() {
    const uint32_t length = commandLength_;
    const bool spoilt = commandSpoilt_;
    // The command is used up even when sending fails, so a retry has to begin with BeginCommand.
    commandLength_ = 0;
    commandSpoilt_ = false;
    if (spoilt || length >= kBufferSize) return kStepBufferFull;
    if (!calls_.WriteData) return kStepChannelFailed;
    const int32_t n = int32_t(length);
    return calls_.WriteData(device_, kChannel, n, command_.data(), n, kHeaderAndSend) == 1
               ? kStepDone
               : kStepChannelFailed;
}

uint32_t CConfigChannel::WaitForData(uint32_t timeoutMs) {
    // Nothing can be read once the buffer is full or the wanted end is reached; an empty range
    // must not get as far as ReadData.
    if (readPosition_ >= kReadRoom || wanted_ <= readPosition_) return kStepBufferFull;
    // Index 0 announces data, index 1 a broken channel. If both are signalled the lower index is
    // reported, so data that arrived are read first.
    const win::Handle pair[2] = {firstEvent(), secondEvent()};
    switch (win::waitForMultipleObjects(2, pair, false, timeoutMs)) {
        case win::WAIT_OBJECT_0: {
            const int32_t n = calls_.ReadData
                                  ? calls_.ReadData(device_, kChannel, &reply_[readPosition_],
                                                    int32_t(wanted_ - readPosition_))
                                  : -1;
            // This is the end position in reply_, not the size of this read: 5 bytes read at
            // position 10 give 15. A failed read adds nothing but still returns kStepDone, so
            // callers must look at received_.
            received_ = readPosition_ + uint32_t(std::max(n, 0));
            return kStepDone;
        }
        case win::WAIT_OBJECT_0 + 1:
            return kStepChannelFailed;
        case win::WAIT_TIMEOUT:
            return kStepTimedOut;
        default:
            return kStepWaitFailed;
    }
}

bool CConfigChannel::Transact(uint32_t timeoutMs) {
    readPosition_ = 0;
    received_ = 0;
    wanted_ = kReadRoom;
    // Zeroing removes the previous answer, so bytes behind a short answer read as 0.
    reply_.fill(0);
    lastResult_ = kStepInFlight;
    if (const uint32_t r = Send(); r != kStepDone) {
        lastResult_ = r;
        return false;
    }
    if (const uint32_t r = WaitForData(timeoutMs); r != kStepDone) {
        lastResult_ = r;
        return false;
    }
    if (received_ == 0) {
        // An empty answer returns false although lastResult_ says done, so the return value, not
        // lastResult_, decides whether there is data.
        lastResult_ = kStepDone;
        return false;
    }
    lastResult_ = reply_[0] == kRefusedAnswer ? kStepRefused : kStepDone;
    return lastResult_ == kStepDone;
}

bool CConfigChannel::Request(const Head& head, size_t headLength, const uint8_t* args,
                             size_t count) {
    BeginCommand(head, headLength);
    if (count) AppendBytes(args, count);
    return Transact(kRequestTimeoutMs);
}

// On entry count is the number of bytes wanted, on return the number received. Whatever arrived is
// copied out even when the result is a time-out.
uint32_t CConfigChannel::ReceiveCount(uint8_t* buffer, uint16_t& count, uint32_t timeoutMs) {
    readPosition_ = 0;
    received_ = 0;
    wanted_ = std::min<uint32_t>(count, kReadRoom);
    const uint32_t start = base::tickCount();
    uint32_t result = kStepDone;
    while (received_ < count && result == kStepDone) {
        const uint32_t elapsed = elapsedSince(start);
        readPosition_ = received_;  // a further read goes behind what came before
        // The time-out covers all reads together: of 1000 ms, 300 already spent leave 700. Once it
        // is used up the wait gets 0, since the unsigned difference would wrap to a huge value.
        result = WaitForData(timeoutMs > elapsed ? timeoutMs - elapsed : 0);
    }
    std::copy_n(reply_.begin(), received_, buffer);
    count = uint16_t(received_);
    return result;
}

// Only sends and returns the step code; the caller collects the module's answer afterwards.
uint32_t CConfigChannel::SendText(const uint8_t* text, size_t length) {
    BeginCommand(wlanHead(kModuleText), kLongHead);
    AppendBytes(text, length);
    return Send();
}

bool CConfigChannel::EnterModuleMode(uint8_t letter, uint8_t flag) {
    BeginCommand(wlanHead(kEnterModuleMode), kLongHead);
    AppendByte(letter);
    AppendByte(flag);
    // Set before the exchange because WaitForPrompt gives up at once while it is 0. Both ways of
    // failing reset it below.
    moduleMode_ = 1;
    if (Transact(kRequestTimeoutMs)) {
        const bool console = letter == kConsoleMode || letter == kConsoleModeToo;
        if (!console || WaitForPrompt(kPromptTimeoutMs)) return true;
    }
    moduleMode_ = 0;
    return false;
}

bool CConfigChannel::LeaveModuleMode() {
    // Cleared first, so module mode counts as left even if the request fails.
    moduleMode_ = 0;
    return Request(wlanHead(kLeaveModuleMode), kLongHead);
}

bool CConfigChannel::WaitForPrompt(uint32_t timeoutMs) {
    const uint32_t start = base::tickCount();
    lastResult_ = kStepInFlight;
    // Starting at 0 keeps the bytes that Transact already received with the entry answer; the
    // prompt may be among them.
    readPosition_ = 0;
    if (!moduleMode_) return false;
    while (lastResult_ == kStepInFlight && elapsedSince(start) < timeoutMs && moduleMode_) {
        if (received_ > readPosition_) {
            // The prompt is a '>' (not the first byte) with a '0' before it or later on.
            const uint8_t* from = &reply_[readPosition_];
            const uint8_t* end = &reply_[received_];
            const uint8_t* mark = std::find(from, end, uint8_t('>'));
            // Excluding the first byte of reply_ keeps mark[-1] inside the buffer. Past that,
            // mark[-1] may belong to an earlier read, so a prompt split into "0" and ">" is still
            // found.
            if (mark != end && mark != reply_.data() &&
                (mark[-1] == '0' || std::find(mark, end, uint8_t('0')) != end))
                lastResult_ = kStepDone;
            // Moves past the bytes just searched; the next read is stored behind them.
            readPosition_ = received_;
        } else if (const uint32_t r = WaitForData(kPromptPollMs); r >= kStepChannelFailed) {
            // The comparison depends on the numeric order of the step codes: kStepTimedOut has to
            // stay below kStepChannelFailed, or the first quiet poll would end the wait.
            lastResult_ = r;  // a quiet line goes on waiting, a broken channel does not
        }
    }
    return lastResult_ == kStepDone;
}

bool CConfigChannel::SendRelease() {
    if (!device_) return false;
    BeginCommand(kReleaseHead, kReleaseHeadLength);
    // No answer is awaited, only the pause after it, which is skipped when the send fails.
    if (Send() != kStepDone) return false;
    base::sleepMs(kReleasePauseMs);
    return true;
}

}  // namespace tobrin
