/*
 * Carries J1587 messages that are too long for one frame as numbered sections, in both directions.
 * The transmitter copies the message and has one section under way at a time; onMailbox sends the
 * next one after each confirmation and reports once at the end. The receiver accepts sections from
 * one MID in strict order, rebuilds the message behind a short header and hands it on through end,
 * which also reports failures and returns the receiver to idle.
 */
#include "protocols/j1587/j1587_multi_section.h"

#include <algorithm>
#include <cstring>

#include "datalink/wnx_status.h"
#include "protocols/j1587/j1587_parameters.h"

namespace datalink {

namespace {
// What a 20-byte section has left for data. A first section on page one spends 6 bytes on MID,
// multi-section PID, length, PID, section byte and total count, leaving 14. Later sections omit
// the count and gain one byte; page two's escape costs one.
constexpr uint16_t kFirstDataPageOne = 14;
constexpr uint16_t kFirstDataPageTwo = 13;
constexpr uint16_t kLaterDataPageOne = 15;
constexpr uint16_t kLaterDataPageTwo = 14;
constexpr uint16_t kSectionMessages = 32;
constexpr uint16_t kSectionSmallest = 5;
constexpr uint16_t kSectionLargest = 21;
}  // namespace

// ---- Transmitter ----

void J1587MMTransmitter::clear() {
    busy_ = 0;
    sent_ = 0;
    section_ = lastSection_ = count_ = 0;
}

void J1587MMTransmitter::reset() {
    J1708Transmitter::reset();
    clear();
}

wnxStatus J1587MMTransmitter::send(const uint8_t* message, uint16_t length, uint8_t priority) {
    page2_ = length > 1 && message[1] == kJ1587PageEscape ? 1 : 0;
    const uint16_t head = page2_ ? 3 : 2;
    const uint16_t longest = page2_ ? kJ1587LongestPageTwo : kJ1587LongestPageOne;
    const uint16_t first = page2_ ? kFirstDataPageTwo : kFirstDataPageOne;
    const uint16_t later = page2_ ? kLaterDataPageTwo : kLaterDataPageOne;
    // count_ is a single byte, so the longest lengths must stay within 255 for the cast below to
    // keep the value.
    if (length < head || length - head > longest) {
        reportSent(wnx::kInvalidLength);
        return wnx::kInvalidLength;
    }
    count_ = uint8_t(length - head);
    mid_ = message[0];
    pid_ = message[head - 1];
    std::memcpy(data_, message + head, count_);
    section_ = 0;
    // The number of the last section, rounded up. On page one 50 bytes give (50 - 14 + 14) / 15 =
    // 3, so sections 0 to 3 carry 14, 15, 15 and 6 bytes. The number must fit four bits, which
    // allows at most 14 + 15 * 15 = 239 bytes on page one and 13 + 15 * 14 = 223 on page two.
    lastSection_ = count_ > first ? uint8_t((count_ - first + later - 1) / later) : 0;
    sent_ = 0;
    busy_ = 1;
    sectionPriority_ = priority;
    const wnxStatus r = sendSection();
    if (r != 0) {
        // State is cleared before the report, so that a send started from within the report would
        // not be wiped afterwards.
        clear();
        reportSent(r);
    }
    return r;
}

// The section `section_` with the data from `sent_` on.
wnxStatus J1587MMTransmitter::sendSection() {
    const bool firstSection = section_ == 0;
    const uint16_t most = page2_ ? (firstSection ? kFirstDataPageTwo : kLaterDataPageTwo)
                                 : (firstSection ? kFirstDataPageOne : kLaterDataPageOne);
    const auto take = uint16_t(std::min<uint16_t>(most, uint16_t(count_ - sent_)));
    uint8_t section[20];
    uint16_t at = 0;
    section[at++] = mid_;
    if (page2_) section[at++] = kJ1587PageEscape;
    section[at++] = kJ1587MultiSection;
    // Counts the bytes behind this one: PID and section byte, plus the total count in a first
    // section. A full first section on page one has 14 + 3 = 17.
    section[at++] = uint8_t(take + (firstSection ? 3 : 2));
    section[at++] = pid_;
    // The high half holds the last section's number, the low half this one's: section 1 of 0 to 3
    // is 0x31.
    section[at++] = uint8_t(lastSection_ << 4 | section_);
    if (firstSection) section[at++] = count_;
    std::memcpy(section + at, data_ + sent_, take);
    at = uint16_t(at + take);
    const wnxStatus r = insert(section, at, sectionPriority_);
    // Moves on only when the section was accepted; onMailbox compares sent_ with count_ to see
    // whether more must follow.
    if (r == 0) sent_ = uint16_t(sent_ + take);
    return r;
}

void J1587MMTransmitter::onMailbox(wnxStatus status) {
    if (status != 0) {
        tmrStart(timer_, 0, kTimerStopped);
        clear();
        reportSent(status);
        return;
    }
    if (messagesLeft())
        tmrStart(timer_, kJ1708SendMs, kTimerOneShotGrace);
    else
        tmrStart(timer_, 0, kTimerStopped);
    // A confirmation with no transfer under way must not send or report anything.
    if (!busy_) return;
    if (sent_ < count_) {
        ++section_;
        if (const wnxStatus r = sendSection()) {
            clear();
            reportSent(r);
        }
        return;
    }
    clear();
    reportSent(0);
}

// ---- Receiver ----

J1587MMReceiver::J1587MMReceiver(LAT_HANDLE link, uint8_t expectedMid)
    : J1708Receiver(link, kSectionMessages, kSectionLargest, kSectionSmallest),
      expectedMid_(expectedMid) {
    timer_ = tmrCreate(onTimer, this, 0, kTimerStopped);
    if (!timer_) valid_ = 0;
}

J1587MMReceiver::~J1587MMReceiver() {
    if (timer_) tmrDestroy(timer_);
}

void J1587MMReceiver::onMailbox(wnxStatus status) {
    if (status != 0) {
        rmbEmpty(mailbox_);
        end(status);
        return;
    }
    uint16_t length = 0;
    while (take(&length)) onSection(buffer_.data(), length);
}

void J1587MMReceiver::onSection(const uint8_t* message, uint16_t length) {
    // At least five bytes follow the MID, so d[0] to d[4] can be read below; d[4] is the section
    // byte on page two.
    if (length < 1 + kSectionSmallest || message[0] != expectedMid_) return;
    const uint8_t* d = message + 1;
    const auto bytes = uint16_t(length - 1);
    uint16_t headAt;  // where the PID is
    bool page2;
    // The length byte leaves out itself and the multi-section PID, hence + 2, and + 3 with the
    // escape. A full first section has 19 bytes behind the MID and a length byte of 17.
    if (d[0] == kJ1587MultiSection && bytes == d[1] + 2) {
        headAt = 2;
        page2 = false;
    } else if (d[0] == kJ1587PageEscape && d[1] == kJ1587MultiSection && bytes == d[2] + 3) {
        headAt = 3;
        page2 = true;
    } else {
        return;
    }
    const uint8_t pid = d[headAt];
    const uint8_t sectionByte = d[headAt + 1];
    const uint8_t number = sectionByte & 0x0F;
    if (tmrMode(timer_) != kTimerStopped) tmrStart(timer_, 0, kTimerStopped);

    if (!receiving_) {
        // Without a section 0 there is no count to build on. After a break in a transfer, its
        // remaining sections end up here too, each reported as a sequence error.
        if (number != 0) {
            end(wnx::kTransportSequence);
            return;
        }
        const uint16_t countAt = uint16_t(headAt + 2);
        if (countAt >= bytes) return;  // a first section without its count
        const uint8_t count = d[countAt];
        const uint8_t header = page2 ? 4 : 3;
        // Checked once against the announced total; since later copies never go beyond count_,
        // this keeps the whole assembly inside the buffer.
        if (count + header > kJ1587AssemblySize) return;  // more than the buffer holds
        pid_ = pid;
        count_ = count;
        lastSection_ = uint8_t(sectionByte >> 4);
        section_ = 0;
        headerLength_ = header;
        uint8_t at = 0;
        assembled_[at++] = message[0];
        if (page2) assembled_[at++] = kJ1587PageEscape;
        assembled_[at++] = pid;
        assembled_[at++] = count;
        const auto carried = uint16_t(bytes - countAt - 1);
        // The smallest of the announced total, the bytes really present and the most a first
        // section may hold, so a wrong count cannot read past the message.
        const auto take = uint8_t(std::min<uint16_t>(
            {uint16_t(count), carried, page2 ? kFirstDataPageTwo : kFirstDataPageOne}));
        std::memcpy(assembled_ + at, d + countAt + 1, take);
        length_ = take;
        receiving_ = 1;
        // A total that fits the first section, zero included, is complete without waiting for
        // another.
        if (length_ >= count_) {
            end(0);
            return;
        }
        tmrStart(timer_, kJ1587SectionWaitMs, kTimerOneShotGrace);
        return;
    }
    // A repeated section fails this test just like a skipped one. The section that broke the order
    // is dropped, even if it is a section 0 that could have started a new transfer.
    if (number != section_ + 1 || pid != pid_) {
        end(wnx::kTransportSequence);
        return;
    }
    const uint16_t dataAt = uint16_t(headAt + 2);
    const auto carried = uint16_t(bytes > dataAt ? bytes - dataAt : 0);
    // Later sections carry no count, so data starts right after the section byte. Anything beyond
    // the announced total is cut off.
    const auto take = uint8_t(std::min<uint16_t>(carried, uint16_t(count_ - length_)));
    std::memcpy(assembled_ + headerLength_ + length_, d + dataAt, take);
    length_ = uint8_t(length_ + take);
    ++section_;
    if (section_ >= lastSection_ || length_ >= count_) end(0);
}

void J1587MMReceiver::end(int32_t status) {
    if (timer_) tmrStart(timer_, 0, kTimerStopped);
    // Taken before the counters are cleared, and covers header and data: 50 bytes on page one are
    // reported as 53. With no assembly begun it is 0.
    const auto length = uint16_t(count_ + headerLength_);
    receiving_ = 0;
    pid_ = 0;
    section_ = lastSection_ = count_ = length_ = headerLength_ = 0;
    reportReceived(assembled_, length, status);
}

void J1587MMReceiver::onTimer(void* self) {
    static_cast<J1587MMReceiver*>(self)->end(wnx::kTransmitFailed);
}

}  // namespace datalink
