// The card's telegram firmware (contract in programs.h).
#include <algorithm>

#include "programs.h"

namespace cardsim {
namespace {

// Serves telegram channels in the card's window: the host names a channel in the request byte and
// signals attention, and the card answers through that channel's control words and buffers. A turn
// first tries to hand out a queued acknowledge, then takes at most one request, and after it tries
// the queue again. Handling a request queues its outcome, and the queue's order is the order the
// host sees.
constexpr uint16_t kResetCommand = 2, kTelegramCommand = 0x81, kReceipt = 0x8000,
                   kResponsePresent = 1;
constexpr uint8_t kAccepted = 0, kBadFrame = 2, kNotUnderstood = 5;
constexpr uint32_t kEntrySize = 32;
constexpr uint32_t kMaxBuffer = 1024;
constexpr uint32_t kReadyByte = 34;  // board 0 reports its firmware ready here

// Puts the code in bits 8 to 14 and keeps bit 15 and the command byte: 0x0081 with code 2 becomes
// 0x0281.
uint16_t withCode(uint16_t control, uint8_t code) {
    return static_cast<uint16_t>((control & 0x80FF) | ((code & 0x7F) << 8));
}

}  // namespace

// Works from the layout and the count alone, so a processor that takes over a laid out card finds
// the same places without reading them from the window.
std::vector<TelegramFirmware::Channel> TelegramFirmware::layOut(const CardLayout& layout, size_t channelCount) {
    std::vector<Channel> out;
    const size_t n = std::min<size_t>(channelCount, layout.adminEntries);
    if (n == 0) return out;
    const uint32_t slice = (layout.channelAreaEnd - layout.channelArea) / static_cast<uint32_t>(n);
    // The 4 bytes are the two control words, and rounding down keeps the buffer size even. A slice
    // of 1024 bytes gives (1024 - 4) / 2 = 510 for each buffer.
    const uint32_t buffer = std::min<uint32_t>(kMaxBuffer, ((slice - 4) / 2) & ~1u);
    for (size_t i = 0; i < n; ++i) {
        Channel c;
        const uint32_t base = layout.channelArea + static_cast<uint32_t>(i) * slice;
        c.number = static_cast<uint8_t>(i + 1);
        c.h2cControl = base;
        c.c2hControl = base + 2;
        c.h2cBuffer = base + 4;
        c.h2cSize = buffer;
        c.c2hBuffer = base + 4 + buffer;
        c.c2hSize = buffer;
        out.push_back(c);
    }
    return out;
}

TelegramFirmware::TelegramFirmware(CardBus& bus, bool layOutMemory)
    : firmware_(bus.config().firmware), trace_(bus) {
    const CardLayout& layout = bus.layout();
    channels_ = layOut(layout, bus.config().channels.size());
    // On a takeover the window already carries the channels' state, so only the channel table is
    // rebuilt here.
    if (!layOutMemory) return;
    for (uint32_t i = 0; i < layout.adminEntries * kEntrySize; ++i) bus.write8(layout.adminList + i, 0);
    for (size_t i = 0; i < channels_.size(); ++i) {
        const Channel& c = channels_[i];
        const uint32_t entry = layout.adminList + static_cast<uint32_t>(i) * kEntrySize;
        std::string name = bus.config().channels[i].substr(0, 8);
        name.resize(8, ' ');
        for (uint32_t k = 0; k < 8; ++k) bus.write8(entry + k, static_cast<uint8_t>(name[k]));
        bus.write8(entry + 8, c.number);
        bus.write16(entry + 9, static_cast<uint16_t>(c.h2cControl));
        bus.write16(entry + 11, static_cast<uint16_t>(c.c2hControl));
        bus.write16(entry + 13, static_cast<uint16_t>(c.h2cBuffer));
        bus.write16(entry + 15, static_cast<uint16_t>(c.h2cSize));
        bus.write16(entry + 17, static_cast<uint16_t>(c.c2hBuffer));
        bus.write16(entry + 19, static_cast<uint16_t>(c.c2hSize));
        bus.write16(c.h2cControl, 0);
        bus.write16(c.c2hControl, 0);
    }
    bus.write8(layout.requestByte, 0);
    bus.write8(layout.ackByte, 0);
    // Set last, when the entries and control words are in place.
    if (layout.boardType == 0) bus.write8(kReadyByte, 1);
}

void TelegramFirmware::turn(CardBus& bus) {
    trace_.tick(bus);
    deliver(bus);
    // The delivery above runs even without attention, since an acknowledge may be waiting for the
    // host to clear the last one.
    if (!bus.takeAttention()) return;
    const uint8_t number = bus.read8(bus.layout().requestByte);
    if (number == 0) return;
    bus.write8(bus.layout().requestByte, 0);
    request(bus, number);
    deliver(bus);
}

void TelegramFirmware::request(CardBus& bus, uint8_t number) {
    auto it = std::find_if(channels_.begin(), channels_.end(), [&](const Channel& c) { return c.number == number; });
    if (it == channels_.end()) return;
    const Channel& c = *it;
    const uint16_t h2c = bus.read16(c.h2cControl);
    // A receipt ends the request here, so the command word is not acted on in this call.
    if (bus.read16(c.c2hControl) == kReceipt) {
        bus.write16(c.c2hControl, 0);
        acks_.push_back({number, std::nullopt});
        return;
    }
    if ((h2c & 0xFF) == kResetCommand) {
        // A reset drops whatever the channel still had to say.
        std::erase_if(acks_, [&](const Ack& a) { return a.channel == number && a.response; });
        bus.write16(c.h2cControl, withCode(h2c, kAccepted));
        acks_.push_back({number, std::nullopt});
        return;
    }
    if ((h2c & 0xFF) != kTelegramCommand) {
        bus.write16(c.h2cControl, withCode(h2c, kNotUnderstood));
        acks_.push_back({number, std::nullopt});
        return;
    }
    const uint16_t length = bus.read16(c.h2cBuffer);
    // The length counts the payload and its check byte, not itself: length 5 means 4 payload bytes
    // at offset 2 and the check byte at offset 6. Zero must be refused before length - 1 is taken.
    if (length < 1 || length + 2u > c.h2cSize) {
        bus.write16(c.h2cControl, withCode(h2c, kBadFrame));
        acks_.push_back({number, std::nullopt});
        return;
    }
    std::vector<uint8_t> payload(length - 1u);
    uint8_t sum = 0;
    for (size_t i = 0; i < payload.size(); ++i) sum ^= payload[i] = bus.read8(c.h2cBuffer + 2 + static_cast<uint32_t>(i));
    if (sum != bus.read8(c.h2cBuffer + 2 + static_cast<uint32_t>(payload.size()))) {
        bus.write16(c.h2cControl, withCode(h2c, kBadFrame));
        acks_.push_back({number, std::nullopt});
        return;
    }
    bus.write16(c.h2cControl, withCode(h2c, kAccepted));
    trace_.telegram(bus, kTraceTelegramIn, number, payload);
    // The first entry acknowledges the command; the second carries the answer and goes out only
    // after the host has cleared the first.
    acks_.push_back({number, std::nullopt});
    acks_.push_back({number, firmware_.answer(payload)});
}

// The next acknowledge goes out once the host has cleared the last one; a response is written
// to its buffer just before its acknowledge.
void TelegramFirmware::deliver(CardBus& bus) {
    const uint32_t ack = bus.layout().ackByte;
    if (acks_.empty() || bus.read8(ack) != 0) return;
    Ack next = std::move(acks_.front());
    acks_.pop_front();
    if (next.response) {
        auto it = std::find_if(channels_.begin(), channels_.end(), [&](const Channel& c) { return c.number == next.channel; });
        if (it == channels_.end()) return;
        const std::vector<uint8_t>& payload = *next.response;
        // The length word tells the whole answer; the buffer keeps what fits.
        bus.write16(it->c2hBuffer, static_cast<uint16_t>(payload.size() + 1));
        uint8_t sum = 0;
        const uint32_t room = it->c2hSize - 2;
        for (size_t i = 0; i < payload.size(); ++i) {
            sum ^= payload[i];
            if (i < room) bus.write8(it->c2hBuffer + 2 + static_cast<uint32_t>(i), payload[i]);
        }
        // The check byte covers the whole answer but is written only if it fits: a 510-byte buffer
        // has room 508, so 507 payload bytes leave it a place and 508 do not.
        if (payload.size() < room) bus.write8(it->c2hBuffer + 2 + static_cast<uint32_t>(payload.size()), sum);
        bus.write16(it->c2hControl, kResponsePresent);
        trace_.telegram(bus, kTraceTelegramOut, next.channel, payload);
    }
    // Comes after the buffer and control word, so a host that sees the channel number finds the
    // response complete.
    bus.write8(ack, next.channel);
    bus.raiseInterrupt();
}

}  // namespace cardsim
