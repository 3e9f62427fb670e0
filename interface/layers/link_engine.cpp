// The channel link protocol's state machine (PC side) and the texts of its link errors.
#include "layers/link_engine.h"

#include <algorithm>

#include "base/byte_order.h"

namespace layers::link {

const char* linkErrorText(int32_t error) {
    switch (error) {
        case kLinkOk:
            return "no error";
        case kCarrierLost:
            return "carrier lost";
        case kPortReadFailed:
            return "port read failed";
        case kTelegramFailed:
            return "telegram read failed";
        case kBadHeader:
            return "bad header";
        case kSyncSendFailed:
            return "sync telegram not sent";
        case kDataSendFailed:
            return "telegram not sent";
        case kQueueOverflow:
            return "receive queue overflow";
        default:
            return "unknown link error";
    }
}

// The reserve covers the longest telegram a 16-bit length field can announce, 65535 bytes plus the
// TCP trailer, so the inserts in onBytes need no reallocation.
LinkEngine::LinkEngine(Dialect dialect, uint32_t syncResponseTimeoutMs)
    : dialect_(dialect), syncResponseTimeout_(syncResponseTimeoutMs) {
    telegram_.reserve(0xFFFF + kTcpTrailerSize);
}

// Each call uses up one sequence number, so a header that is built but not sent leaves a gap in
// the numbering. Byte 1 is the complement of byte 0: sequence 5 gives 05 FA.
std::array<uint8_t, kHeaderSize> LinkEngine::nextHeader(int32_t channel, uint16_t total) {
    std::array<uint8_t, kHeaderSize> h{};
    h[0] = sequence_;
    h[1] = uint8_t(sequence_ ^ 0xFF);
    // The mask keeps the shift count below 32; a larger or negative count would be undefined.
    h[2] = uint8_t(1u << (uint32_t(channel) & 31));
    h[3] = 0;
    base::writeLe16(&h[4], total);
    sequence_ = sequence_ >= kLastSequence ? 0 : uint8_t(sequence_ + 1);
    return h;
}

// Resets the receiving side only; the outbound numbering and the synchronisation tries stay as
// they are. This is also the way out of Phase::broken.
void LinkEngine::beginReceive() {
    phase_ = Phase::header;
    synchronised_ = false;
    headerFill_ = 0;
    telegram_.clear();
    telegramWanted_ = 0;
}

// Counts the bytes still missing from the current header or telegram. A broken link wants 0 until
// beginReceive runs.
size_t LinkEngine::wanted() const {
    switch (phase_) {
        case Phase::header:
            return kHeaderSize - headerFill_;
        case Phase::telegram:
            return telegramWanted_ - telegram_.size();
        case Phase::broken:
            break;
    }
    return 0;
}

RxEvent LinkEngine::onBytes(std::span<const uint8_t> bytes) {
    RxEvent ev;
    // Bytes beyond wanted() are dropped, not kept for the next part, so the caller must read at
    // most that many.
    bytes = bytes.first(std::min(bytes.size(), wanted()));
    if (phase_ == Phase::telegram) {
        telegram_.insert(telegram_.end(), bytes.begin(), bytes.end());
        if (telegram_.size() < telegramWanted_) return ev;
    } else if (phase_ == Phase::header) {
        std::copy(bytes.begin(), bytes.end(), header_.begin() + long(headerFill_));
        headerFill_ += bytes.size();
        if (headerFill_ < kHeaderSize) return ev;
        headerFill_ = 0;
        ev.header = header_;
        // Answers are compared as whole headers before the complement check, so they never reach
        // the length handling below.
        if (header_ == kSyncAnswer || (dialect_ == Dialect::tcp && header_ == kTcpSyncAnswer)) {
            ev.kind = RxEvent::Kind::syncAnswer;
            ev.firstAnswer = !synchronised_;
            synchronised_ = true;
            // The Bluetooth link restarts its outbound numbering with every answer.
            if (dialect_ == Dialect::bluetooth) sequence_ = 0;
            return ev;
        }
        if (header_[0] != uint8_t(header_[1] ^ 0xFF)) {
            ev.kind = RxEvent::Kind::badHeader;
            phase_ = Phase::broken;
            return ev;
        }
        telegramLength_ = base::readLe16(&header_[4]);
        // The TCP trailer is collected with the telegram to keep the stream aligned, but the span
        // handed out below leaves it off.
        telegramWanted_ = telegramLength_ + (dialect_ == Dialect::tcp ? kTcpTrailerSize : 0);
        telegram_.clear();
        // With a length of 0 and no trailer there is nothing more to read, and the event is
        // completed at once.
        if (telegramWanted_ > 0) {
            phase_ = Phase::telegram;
            return ev;
        }
    } else {
        return ev;
    }
    // A complete telegram (or an empty one right behind its header).
    phase_ = Phase::header;
    ev.kind = RxEvent::Kind::data;
    ev.header = header_;
    ev.channel = header_[2] >> 1;
    // Telegrams that arrive before the first sync answer are still read in full, so that the next
    // header is found, but are marked as not for delivery.
    ev.deliver = synchronised_;
    // The span points into telegram_ and goes stale once the next header or beginReceive clears
    // that buffer.
    ev.telegram = std::span<const uint8_t>(telegram_).first(telegramLength_);
    return ev;
}

// The phase outranks the kind of fault: inside a telegram it is always kTelegramFailed, and TCP
// reports any fault outside one as kBadHeader.
int32_t LinkEngine::onReadFault(ReadFault fault) const {
    if (phase_ == Phase::telegram) return kTelegramFailed;
    if (dialect_ == Dialect::tcp) return kBadHeader;
    return fault == ReadFault::failed ? kPortReadFailed : kCarrierLost;
}

SyncStep LinkEngine::waitStep(bool send) const {
    SyncStep s;
    s.state = SyncStep::State::waiting;
    s.send = send;
    s.deadline = deadline_;
    s.tries = tries_;
    return s;
}

// Does not clear synchronised_. If it is still set from an earlier session, the first onSyncWake
// reports success at once, so beginReceive has to come first.
SyncStep LinkEngine::startSync(uint64_t now) {
    tries_ = 0;
    // Over TCP the numbering restarts with the synchronisation telegram.
    if (dialect_ == Dialect::tcp) sequence_ = 0;
    deadline_ = now + syncResponseTimeout_;
    return waitStep(true);
}

SyncStep LinkEngine::onSyncSendFailed() {
    SyncStep s;
    s.state = SyncStep::State::failed;
    s.tries = tries_;
    return s;
}

// The answer is checked before the deadline, so one that arrives late but before this wake still
// counts.
SyncStep LinkEngine::onSyncWake(uint64_t now) {
    if (synchronised_) {
        SyncStep s;
        s.state = SyncStep::State::succeeded;
        s.tries = tries_;
        return s;
    }
    // An early wake keeps the old deadline, so repeated wakes cannot stretch the wait.
    if (now < deadline_) return waitStep(false);
    ++tries_;
    // startSync sends the first telegram and each expiry below the limit sends another. With a
    // limit of 3, that is three telegrams and failure at the third expiry.
    if (tries_ >= kSyncAttempts) {
        SyncStep s;
        s.state = SyncStep::State::failed;
        s.timedOut = true;
        s.tries = tries_;
        return s;
    }
    deadline_ = now + syncResponseTimeout_;
    SyncStep s = waitStep(true);
    s.timedOut = true;
    return s;
}

SyncStep LinkEngine::onSyncWaitFailed() {
    // Lifts the count to at least kSyncAttempts, however few tries had really run out.
    tries_ += kSyncAttempts;
    SyncStep s;
    s.state = SyncStep::State::failed;
    s.tries = tries_;
    return s;
}

}  // namespace layers::link
