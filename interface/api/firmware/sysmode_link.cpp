// The system-mode link (contract in sysmode_link.h).
#include "firmware/sysmode_link.h"

#include <algorithm>

#include "base/byte_order.h"
#include "base/clock.h"
#include "firmware/load_log.h"
#include "firmware/padded_name.h"
#include "firmware/sysmode_timing.h"
#include "win/debug_output.h"

namespace kavolib::firmware {
namespace {

// Turns each monitor command into a message, has exchange carry it over the card window or the
// device layer, and decodes the fields of the answer. A command runs begin, the append helpers,
// where needed a change of timeout_, then exchange and the answer readers, all working on the
// shared message_ and answer_. setBoard and a successful initialise have to come first, otherwise
// exchange refuses with kNotInitialised. Answer byte 0 becomes the status, and the fields start at
// byte 2.
constexpr uint8_t kCommandMark = 0xFF;
constexpr uint32_t kControlLeave = 1, kControlEnter = 2;
// One start flag byte and eight name bytes.
constexpr std::size_t kSlotBytes = 9;
constexpr uint32_t kOldProtocolWaitMs = 50;

enum Command : uint8_t {
    kWriteBlock = 0x01,
    kSetParameters = 0x02,
    kTag = 0x03,
    kUntag = 0x04,
    kGetList = 0x05,
    kRequestParameters = 0x06,
    kApplicationChecksum = 0x07,
    kClear = 0x08,
    kCallSelected = 0x09,
    kStatusPoll = 0x0B,
    kReadMemory = 0x0F,
    kReset = 0x11,
    kProgramFlash = 0x20,
    kChecksum = 0x23,
};

}  // namespace

// Clears initialised_, so after a change of board nothing is sent until initialise has run again.
// The base time-out and the last status stay as they were.
void SysModeLink::setBoard(uint16_t boardType, LoaderLink* link, const CardWindow& card) {
    boardType_ = boardType;
    link_ = link;
    window_ = card;
    channel_ = 0;
    initialised_ = false;
}

// A device layer succeeds here without a look at link_; a null link is refused later, in
// enterSystemMode and exchange. A card succeeds only if layOut accepts its window.
SysModeStatus SysModeLink::initialise() {
    if (deviceLayer() || (pcCard() && card_.layOut(boardType_, window_))) {
        initialised_ = true;
        return done(0);
    }
    log_.fixed("Fatal error in SetAtBusWerte");
    return done(sysmode::kNotInitialised);
}

SysModeStatus SysModeLink::enterSystemMode() {
    if (!initialised_) {
        log_.fixed("Fatal error in ATSetKAVOSysMode\n");
        return done(sysmode::kNotInitialised);
    }
    // timeout_ may still hold the value of the last command, for example 30000 ms after
    // programFlash, and enterOld is given it below.
    timeout_ = baseTimeout_;
    if (boardType_ <= 5) {
        // Starts as a time-out so that a card already in the old protocol skips enterNew and goes
        // on to enterOld.
        SysModeStatus s = sysmode::kTimeout;
        if (!card_.oldProtocol()) s = card_.enterNew();
        // Board types 1, 2 and 5 end here with whatever enterNew gave; a failure on 0, 3 or 4 goes
        // on to the old protocol.
        if (s == 0 || (boardType_ != 0 && boardType_ != 3 && boardType_ != 4)) return done(s);
        log_.fixed("Trying old Sysmode\n");
        return done(card_.enterOld(timeout_));
    }
    if (boardType_ == 7) return done(card_.enterByReset());
    if (!deviceLayer()) {
        log_.fixed("Fatal error in ATSetKAVOSysMode");
        return done(sysmode::kNotInitialised);
    }
    if (!link_) return done(sysmode::kNotInitialised);
    // channel_ goes in by address, so a number the layer stores there is the one the later write,
    // wait and read calls use.
    const int32_t result = link_->control(kControlEnter, &channel_);
    // The Bluetooth layer's answer says nothing about the box.
    if (boardType_ == 10 || boardType_ == 11) return done(0);
    // control signals failure with 0, the reverse of SysModeStatus, where 0 is success.
    return done(result == 0 ? sysmode::kLinkTimeout : 0);
}

SysModeStatus SysModeLink::leaveSystemMode() {
    if (deviceLayer() && link_) {
        base::sleepMs(timing::kBeforeLeaveMs);
        // A copy, so that channel_ keeps its value whatever control writes back. The result of
        // control is not looked at: leaving reports 0 in each case.
        int32_t channel = channel_;
        link_->control(kControlLeave, &channel);
    }
    return done(0);
}

// The device-layer test stands before the initialised_ test, so there the wait succeeds even
// before initialise.
SysModeStatus SysModeLink::waitCardState(uint8_t target) {
    if (deviceLayer()) return done(0);
    if (!initialised_ || !pcCard()) return done(sysmode::kNotInitialised);
    if (card_.oldProtocol()) {
        base::sleepMs(kOldProtocolWaitMs);
        return done(0);
    }
    return done(card_.waitState(target, card_.stateTimeout(), false));
}

SysModeStatus SysModeLink::waitSystemModeReady() {
    // Entering may itself fall back to the old protocol; once that holds, later calls take the
    // fixed pause in waitCardState instead.
    if (boardType_ == 0 && !card_.oldProtocol()) return enterSystemMode();
    return waitCardState(cardstate::kSystemModeReady);
}
SysModeStatus SysModeLink::waitApplicationRunning() { return waitCardState(cardstate::kApplicationRunning); }
SysModeStatus SysModeLink::waitFlashProgrammer() { return waitCardState(cardstate::kFlashProgrammer); }

// Also resets timeout_, so a command with its own time-out has to set it after begin and before
// exchange.
void SysModeLink::begin(uint8_t code) {
    message_.clear();
    answer_.clear();
    message_.push_back(kCommandMark);
    message_.push_back(code);
    timeout_ = baseTimeout_;
}

// Adds all bytes or none. The limit counts the two bytes from begin, which leaves 1022 for
// parameters and data.
bool SysModeLink::append(const uint8_t* data, std::size_t size) {
    if (message_.size() + size > kMessageSize) return false;
    message_.insert(message_.end(), data, data + size);
    return true;
}

// On a card the block is put in place before the message is sent and does not count against
// kMessageSize.
bool SysModeLink::appendBlock(const uint8_t* data, std::size_t size) {
    if (pcCard()) return card_.putData(data, static_cast<uint32_t>(size));
    return append(data, size);
}

bool SysModeLink::appendName(const std::string& name) {
    const std::string n = padded(name);
    return append(reinterpret_cast<const uint8_t*>(n.data()), n.size());
}

bool SysModeLink::appendLe16(uint16_t v) {
    uint8_t b[2];
    base::writeLe16(b, v);
    return append(b, 2);
}

bool SysModeLink::appendLe32(uint32_t v) {
    uint8_t b[4];
    base::writeLe32(b, v);
    return append(b, 4);
}

// A field past the end of the answer reads as 0 and leaves the status alone; at = 2 needs an
// answer of at least 4 bytes.
uint16_t SysModeLink::answerLe16(std::size_t at) const {
    return answer_.size() >= at + 2 ? base::readLe16(&answer_[at]) : 0;
}

uint32_t SysModeLink::answerLe32(std::size_t at) const {
    return answer_.size() >= at + 4 ? base::readLe32(&answer_[at]) : 0;
}

// Only answer type 0 gives status 0. Busy and kOk are non-zero too, so the commands return on them
// before reading fields and leave their output parameters as they were.
SysModeStatus SysModeLink::exchange() {
    answer_.clear();
    if (!initialised_) return done(sysmode::kNotInitialised);
    if (pcCard()) {
        switch (card_.exchange(message_, timeout_, answer_)) {
            case CardSysModeTransport::Result::answer:
                break;
            case CardSysModeTransport::Result::checksum:
                return done(sysmode::kLinkCommError);
            case CardSysModeTransport::Result::timeout:
                return done(sysmode::kLinkTimeout);
            default:
                return done(sysmode::kDeviceError);
        }
        return done(answer_.empty() ? sysmode::kLinkCommError : statusOfAnswerType(answer_[0]));
    }
    if (!link_ || !deviceLayer()) return done(sysmode::kNotInitialised);
    if (link_->write(channel_, message_.data(), static_cast<int32_t>(message_.size())) == 0)
        return done(sysmode::kDeviceError);
    switch (link_->waitForAnswer(channel_, timeout_)) {
        case LoaderLink::Wait::data:
            break;
        case LoaderLink::Wait::timeout:
            return done(sysmode::kLinkTimeout);
        default:
            return done(sysmode::kLinkCommError);
    }
    // Offers read the full 1024 bytes, then shrinks to the count received, because the answer
    // readers judge by size() which fields are present.
    answer_.resize(kMessageSize);
    const int32_t n = link_->read(channel_, answer_.data(), static_cast<int32_t>(answer_.size()));
    if (n <= 0) {
        answer_.clear();
        return done(sysmode::kLinkCommError);
    }
    answer_.resize(static_cast<std::size_t>(n));
    return done(statusOfAnswerType(answer_[0]));
}

// A message that does not fit into the 1024-byte buffer is refused whole: sending it cut
// would write a short block to the interface.
#define KAVO_APPEND_OR_FAIL(call) \
    if (!(call)) return done(sysmode::kLengthError)

// On a device layer nine bytes (2 + 4 + 2 + 1) precede the block, so at most 1015 data bytes fit;
// a longer block ends in kLengthError before anything is sent.
SysModeStatus SysModeLink::writeBlock(uint32_t address, const uint8_t* data, uint16_t length,
                                      uint16_t& crc) {
    begin(kWriteBlock);
    KAVO_APPEND_OR_FAIL(appendLe32(address));
    KAVO_APPEND_OR_FAIL(appendLe16(length));
    const uint8_t noCheck = 0;
    KAVO_APPEND_OR_FAIL(append(&noCheck, 1));
    KAVO_APPEND_OR_FAIL(appendBlock(data, length));
    // A base of 1000 ms gives 1810 ms. It has to follow begin, which would set the base again.
    timeout_ = std::min<uint32_t>(baseTimeout_ + timing::kWriteBlockExtraMs, timing::kLongestMs);
    if (SysModeStatus s = exchange()) return s;
    crc = answerLe16(2);
    return 0;
}

SysModeStatus SysModeLink::setApplicationParameters(const ApplicationRecord& r) {
    begin(kSetParameters);
    // && runs left to right, so the order of the calls is the order in the message: 8 + 2 + 2 + 4
    // + 4 + 4 + 4 + 2 = 30 bytes after the two from begin.
    KAVO_APPEND_OR_FAIL(appendName(r.name) && appendLe16(r.offset) && appendLe16(r.segment) &&
                        appendLe32(r.loadAddress) && appendLe32(r.length) &&
                        appendLe32(r.secondAddress) && appendLe32(r.codeLength) &&
                        appendLe16(r.crc));
    return exchange();
}

SysModeStatus SysModeLink::tagApplication(const std::string& name) {
    begin(kTag);
    KAVO_APPEND_OR_FAIL(appendName(name));
    return exchange();
}

SysModeStatus SysModeLink::untagApplication(const std::string& name) {
    begin(kUntag);
    KAVO_APPEND_OR_FAIL(appendName(name));
    return exchange();
}

SysModeStatus SysModeLink::getApplicationList(ApplicationList& list) {
    // Announced to whoever watches the process, so that a hanging list request can be told.
    win::outputDebugString("GetApplicationList\n");
    begin(kGetList);
    if (SysModeStatus s = exchange()) return s;
    // An answer without slot bytes counts as success.
    if (answer_.size() <= 2) return 0;
    // Slot i starts at byte 2 + 9 x i. An answer of 20 bytes fills slots 0 and 1; slots 2 to 19
    // are overwritten with empty ones, which count as free.
    for (std::size_t i = 0; i < kApplicationSlots; ++i) {
        const std::size_t at = 2 + i * kSlotBytes;
        ApplicationSlot slot;
        if (answer_.size() >= at + kSlotBytes) {
            slot.startFlag = answer_[at];
            slot.name.assign(reinterpret_cast<const char*>(&answer_[at + 1]), 8);
        }
        list[i] = slot;
    }
    return 0;
}

SysModeStatus SysModeLink::requestApplicationParameters(const std::string& name,
                                                        ApplicationRecord& out) {
    begin(kRequestParameters);
    KAVO_APPEND_OR_FAIL(appendName(name));
    if (SysModeStatus s = exchange()) return s;
    // The name is the caller's, padded as it was sent; the answer holds only the 22 bytes after
    // it, in the order setApplicationParameters sends them.
    out.name = padded(name);
    out.offset = answerLe16(2);
    out.segment = answerLe16(4);
    out.loadAddress = answerLe32(6);
    out.length = answerLe32(10);
    out.secondAddress = answerLe32(14);
    out.codeLength = answerLe32(18);
    out.crc = answerLe16(22);
    return 0;
}

SysModeStatus SysModeLink::calculateApplicationChecksum(const std::string& name, uint32_t length,
                                                        uint16_t& crc, bool& differs) {
    begin(kApplicationChecksum);
    KAVO_APPEND_OR_FAIL(appendName(name));
    // The wait grows with the length: base 1000 ms and 65536 bytes give 1000 + 7680 = 8680 ms.
    timeout_ = timing::lengthTimeout(baseTimeout_, length);
    if (SysModeStatus s = exchange()) return s;
    crc = answerLe16(2);
    // An answer that ends before byte 4 counts as no difference.
    differs = answer_.size() > 4 && answer_[4] != 0;
    return 0;
}

SysModeStatus SysModeLink::clearApplication(const std::string& name) {
    begin(kClear);
    KAVO_APPEND_OR_FAIL(appendName(name));
    return exchange();
}

SysModeStatus SysModeLink::callSelectedApplications() {
    begin(kCallSelected);
    SysModeStatus s = exchange();
    // The pause is taken after a failed exchange as well; last_ already holds the status.
    base::sleepMs(timing::kAfterCallMs);
    return s;
}

SysModeStatus SysModeLink::statusPoll(uint8_t& state) {
    begin(kStatusPoll);
    if (SysModeStatus s = exchange()) return s;
    state = answer_.size() > 2 ? answer_[2] : 0;
    return 0;
}

SysModeStatus SysModeLink::readMemory(uint32_t address, uint16_t length, std::vector<uint8_t>& out,
                                      uint16_t& crc) {
    begin(kReadMemory);
    KAVO_APPEND_OR_FAIL(appendLe32(address) && appendLe16(length));
    timeout_ = timing::lengthTimeout(baseTimeout_, length);
    if (SysModeStatus s = exchange()) return s;
    // Set before the length checks, so crc is already changed when kLengthError is returned.
    crc = answerLe16(2);
    // A card's answer frame carries no data: they are fetched from the data area. On a device
    // layer they share the 1024-byte answer with four leading bytes, so at most 1020 can be read
    // at once.
    if (pcCard()) {
        out.resize(length);
        if (!card_.getData(out.data(), length)) return done(sysmode::kLengthError);
        return 0;
    }
    // The data follow from answer byte 4; an answer shorter than asked is a length error.
    if (answer_.size() < 4u + length) return done(sysmode::kLengthError);
    out.assign(answer_.begin() + 4, answer_.begin() + 4 + length);
    return 0;
}

SysModeStatus SysModeLink::resetInterface() {
    begin(kReset);
    const uint8_t value = 0;
    KAVO_APPEND_OR_FAIL(append(&value, 1));
    SysModeStatus s = exchange();
    // Holds the caller for 2600 ms even if the exchange failed, so the next command cannot follow
    // sooner.
    base::sleepMs(timing::kAfterResetMs);
    return s;
}

SysModeStatus SysModeLink::programFlash(uint32_t address, const uint8_t* data, uint16_t length,
                                        FlashAnswer& answer) {
    begin(kProgramFlash);
    KAVO_APPEND_OR_FAIL(appendLe32(address) && appendLe16(length) && appendBlock(data, length));
    timeout_ = timing::kProgramFlashMs;
    if (SysModeStatus s = exchange()) return s;
    // Status 0 only says that the answer was of type 0; the outcome in answer.result is passed on
    // unjudged, so callers have to look at both.
    answer.result = answerLe16(2);
    answer.module = answerLe16(4);
    answer.crc = answerLe16(6);
    return 0;
}

SysModeStatus SysModeLink::calculateChecksum(uint32_t address, uint32_t length, uint16_t& crc) {
    begin(kChecksum);
    KAVO_APPEND_OR_FAIL(appendLe32(address) && appendLe32(length));
    // Long ranges reach the cap: 1 MiB at base 1000 ms would be 123880 ms and becomes 60000.
    timeout_ = timing::lengthTimeout(baseTimeout_, length);
    if (SysModeStatus s = exchange()) return s;
    crc = answerLe16(2);
    return 0;
}

#undef KAVO_APPEND_OR_FAIL

}  // namespace kavolib::firmware
