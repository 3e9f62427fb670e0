// One interface link without I/O: framing, firmware answers, trace items, faults.
#include "vci/emulator_core.h"

#include <algorithm>
#include <string>

#include "base/byte_order.h"
#include "trace_items.h"

namespace vci {

namespace {

// Bounds each channel's history, so a long run or a flood from the PC can't grow memory without
// limit.
constexpr size_t kReceivedKept = 256;
constexpr size_t kFloodFrame = 4096;
constexpr uint8_t kTraceChannel = 1;
constexpr uint8_t kSystemChannel = 2;
constexpr uint8_t kTextItem = 240;

}  // namespace

EmulatorCore::EmulatorCore(Firmware& firmware, LinkOptions options)
    : firmware_(firmware), options_(options) {}

// A channel number past the end is clamped to the last channel, the same mapping onItem uses when
// it stores telegrams.
const std::deque<std::vector<uint8_t>>& EmulatorCore::received(uint8_t channel) const {
    return received_[std::min<size_t>(channel, kChannels - 1)];
}

// Resets only what belongs to one link. Statistics, received telegrams, the trace item counter,
// the firmware's state and the fault settings carry over, so a cutFrame of 3 cuts frame 3 of every
// new link until the option is changed.
void EmulatorCore::connect(uint64_t now) {
    connected_ = true;
    synchronised_ = false;
    sequence_ = 0;
    framesOnLink_ = 0;
    reader_.reset();
    planned_.clear();
    heldAnswers_.clear();
    nextTrace_ = now;
}

void EmulatorCore::disconnect() {
    connected_ = false;
    synchronised_ = false;
    planned_.clear();
    heldAnswers_.clear();
}

// Entries with equal due times keep their insertion order in the multimap, and the order of
// answers relies on that. While disconnected the entry is dropped.
void EmulatorCore::plan(uint64_t due, Planned p) {
    if (connected_) planned_.emplace(due, std::move(p));
}

void EmulatorCore::onBytes(std::span<const uint8_t> bytes, uint64_t now) {
    if (!connected_) return;
    for (const FrameReader::Item& item : reader_.feed(bytes)) onItem(item, now);
    // The reader keeps the running count, so it is copied here, not added.
    stats_.badHeaders = reader_.badHeaders();
}

void EmulatorCore::onItem(const FrameReader::Item& item, uint64_t now) {
    if (item.kind == FrameReader::Item::Kind::sync) {
        ++stats_.syncTelegrams;
        // The telegram is already counted as received; a dropped one uses up one unit of the fault
        // and plans nothing.
        if (options_.faults.dropSyncAnswers > 0) {
            --options_.faults.dropSyncAnswers;
            return;
        }
        const auto& answer = options_.dialect == Dialect::tcp && options_.alternateSyncAnswer
                                 ? kAlternateSyncAnswer
                                 : kSyncAnswer;
        plan(now + options_.faults.syncAnswerDelayMs,
             Planned{true, 0, std::vector<uint8_t>(answer.begin(), answer.end())});
        return;
    }
    const uint8_t channel = std::min<uint8_t>(item.channel, kChannels - 1);
    ++stats_.telegrams[channel];
    auto& kept = received_[channel];
    kept.push_back(item.telegram);
    if (kept.size() > kReceivedKept) kept.pop_front();
    // J1939 telegrams bypass the holding of answers below. Their trace items get the same due time
    // as the answer and are planned after it, so they leave behind it.
    if (channel == 0 && options_.j1939.enabled && J1939Trace::isJ1939(item.telegram)) {
        plan(now + options_.faults.answerDelayMs,
             Planned{false, 0, j1939_.answer(firmware_, item.telegram)});
        for (auto& traceItem : j1939_.onTelegram(item.telegram, options_.j1939, uint32_t(now)))
            plan(now + options_.faults.answerDelayMs,
                 Planned{false, kTraceChannel, std::move(traceItem)});
    } else if (channel == 0) {
        // Some commands get no answer; the WLAN module's output follows as telegrams of its own.
        std::vector<uint8_t> answer = firmware_.answer(item.telegram);
        // Only answers that exist use up the count: with 2, the next two non-empty answers wait in
        // heldAnswers_ for a sync answer. Following telegrams are not held.
        if (!answer.empty() && options_.faults.answersAfterNextSync > 0) {
            --options_.faults.answersAfterNextSync;
            heldAnswers_.push_back(std::move(answer));
        } else if (!answer.empty()) {
            plan(now + options_.faults.answerDelayMs, Planned{false, 0, std::move(answer)});
        }
        for (auto& telegram : firmware_.takeFollowing())
            plan(now + options_.faults.answerDelayMs, Planned{false, 0, std::move(telegram)});
    } else if (channel == kSystemChannel && firmware_.onSystemTelegram(item.telegram)) {
        ++stats_.systemModeRequests;
    }
}

void EmulatorCore::send(uint8_t channel, std::vector<uint8_t> telegram, uint64_t now) {
    plan(now, Planned{false, channel, std::move(telegram)});
}

void EmulatorCore::flood(uint8_t channel, size_t bytes, uint64_t now) {
    // 10000 bytes become telegrams of 4096, 4096 and 1808 bytes, all due at the same time.
    for (size_t sent = 0; sent < bytes; sent += kFloodFrame) {
        const size_t n = std::min(kFloodFrame, bytes - sent);
        std::vector<uint8_t> telegram(n);
        for (size_t i = 0; i < n; ++i) telegram[i] = uint8_t(sent + i);
        send(channel, std::move(telegram), now);
    }
}

std::vector<uint8_t> EmulatorCore::traceItem() {
    // A text item: type, text length, sequence number le32, the text; padded to whole granules.
    ++traceSequence_;
    const std::string text = "trace item " + std::to_string(traceSequence_);
    // The length byte is wide enough: 11 characters plus at most 10 digits. The four zeros reserve
    // bytes 2 to 5 for the sequence number.
    std::vector<uint8_t> item{kTextItem, uint8_t(text.size()), 0, 0, 0, 0};
    base::writeLe32(&item[2], traceSequence_);
    item.insert(item.end(), text.begin(), text.end());
    padToGranules(item);
    return item;
}

// Trace items that have fallen due are first planned at their own times, then everything due is
// drained in time order, so they interleave correctly with answers.
std::vector<LinkOutput> EmulatorCore::takeDue(uint64_t now) {
    std::vector<LinkOutput> out;
    if (!connected_) return out;
    if (synchronised_ && options_.traceIntervalMs > 0) {
        // A link that fell behind (nobody polled) skips ahead instead of bursting.
        if (now > nextTrace_ + 10ull * options_.traceIntervalMs) nextTrace_ = now;
        // With an interval of 100 and nextTrace_ at 1000, a call at 2000 yields 11 items, while a
        // call at 2001 skips ahead and yields one.
        for (; nextTrace_ <= now; nextTrace_ += options_.traceIntervalMs) {
            ++stats_.traceItems;
            plan(nextTrace_, Planned{false, kTraceChannel, traceItem()});
        }
    }
    while (!planned_.empty() && planned_.begin()->first <= now) {
        Planned p = std::move(planned_.begin()->second);
        planned_.erase(planned_.begin());
        if (p.raw) {
            ++stats_.syncAnswers;
            // Must run before synchronised_ is set: only the first sync answer on a link starts
            // the trace schedule, and a later resynchronisation leaves it alone.
            if (!synchronised_) nextTrace_ = now + options_.traceIntervalMs;
            synchronised_ = true;
            sequence_ = 0;
            out.push_back(LinkOutput{std::move(p.bytes), false});
            // Due now, behind everything already due: they leave right after this answer.
            for (std::vector<uint8_t>& held : heldAnswers_)
                plan(now, Planned{false, 0, std::move(held)});
            heldAnswers_.clear();
            continue;
        }
        // Sync answers take no frame number. Numbers start at 0, so the fault default of -1
        // selects no frame.
        const int32_t number = int32_t(framesOnLink_++);
        ++stats_.framesSent;
        LinkOutput o;
        o.bytes = encodeFrame(options_.dialect, sequence_, p.channel, p.bytes,
                              number == options_.faults.badComplementFrame);
        sequence_ = sequence_ >= kLastSequence ? 0 : uint8_t(sequence_ + 1);
        if (number == options_.faults.cutFrame) {
            // Keeps the header and half the telegram: 10 bytes of telegram leave 5. disconnect()
            // then discards whatever is still planned, so the closing output is the last one.
            o.bytes.resize(kHeaderSize + p.bytes.size() / 2);
            o.close = true;
            out.push_back(std::move(o));
            disconnect();
            break;
        }
        out.push_back(std::move(o));
    }
    return out;
}

std::optional<uint64_t> EmulatorCore::nextDue() const {
    std::optional<uint64_t> due;
    if (!connected_) return due;
    if (!planned_.empty()) due = planned_.begin()->first;
    // Trace items enter planned_ only inside takeDue, so their next time has to be considered
    // separately here. The result may already lie in the past.
    if (synchronised_ && options_.traceIntervalMs > 0)
        due = due ? std::min(*due, nextTrace_) : nextTrace_;
    return due;
}

}  // namespace vci
