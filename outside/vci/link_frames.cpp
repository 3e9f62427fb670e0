// The interface's framing of the channel link protocol.
#include "vci/link_frames.h"

#include <algorithm>

#include "base/byte_order.h"

namespace vci {

std::vector<uint8_t> encodeFrame(Dialect dialect, uint8_t sequence, uint8_t channel,
                                 std::span<const uint8_t> telegram, bool wrongComplement) {
    std::vector<uint8_t> out(kHeaderSize);
    out[0] = sequence;
    // The fault flips a single bit: sequence 5 normally gives FA and here FB.
    out[1] = uint8_t(sequence ^ (wrongComplement ? 0xFE : 0xFF));
    out[2] = uint8_t(1u << (channel & 7));
    out[3] = 0;
    // The length field has 16 bits, so a telegram must not exceed 65535 bytes.
    base::writeLe16(&out[4], uint16_t(telegram.size()));
    out.insert(out.end(), telegram.begin(), telegram.end());
    if (dialect == Dialect::tcp) {
        uint16_t sum = 0;
        for (uint8_t b : telegram) sum = uint16_t(sum + b);
        out.resize(out.size() + kTrailerSize);
        base::writeLe16(&out[out.size() - kTrailerSize], sum);
    }
    return out;
}

std::vector<FrameReader::Item> FrameReader::feed(std::span<const uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::vector<Item> items;
    size_t pos = 0;
    // Takes items off the front until the rest is incomplete; pos marks what is consumed.
    while (true) {
        const size_t left = buffer_.size() - pos;
        const uint8_t* p = buffer_.data() + pos;
        if (left >= 1 && p[0] == kSyncTelegram[0]) {
            // F0 may begin a synchronisation telegram, so the decision waits for four bytes. F0 is
            // above kLastSequence, so it can never begin a valid frame, and a mismatch falls
            // through to be skipped below.
            if (left < kSyncTelegram.size()) break;
            if (std::equal(kSyncTelegram.begin(), kSyncTelegram.end(), p)) {
                items.push_back(Item{Item::Kind::sync, 0, 0, {}});
                pos += kSyncTelegram.size();
                continue;
            }
        }
        if (left < kHeaderSize) break;
        // Only one byte is skipped, because a real header may start at the next one. Each skipped
        // position counts, so one disturbance can raise the counter several times.
        if (p[0] != uint8_t(p[1] ^ 0xFF) || p[0] > kLastSequence) {
            ++badHeaders_;
            ++pos;
            continue;
        }
        const size_t length = base::readLe16(p + 4);
        if (left < kHeaderSize + length) break;
        Item item;
        item.sequence = p[0];
        for (uint8_t c = 0; c < 8; ++c)
            if (p[2] & (1u << c)) {
                item.channel = c;
                break;
            }
        item.telegram.assign(p + kHeaderSize, p + kHeaderSize + length);
        items.push_back(std::move(item));
        pos += kHeaderSize + length;
    }
    // The unconsumed tail stays for the next call, which may complete it.
    buffer_.erase(buffer_.begin(), buffer_.begin() + long(pos));
    return items;
}

}  // namespace vci
