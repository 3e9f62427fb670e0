/*
 * Recognises the PC's J1939 telegrams, has the firmware answer them and turns each complete
 * message into raw trace items. A telegram must pass isJ1939 before it reaches answer or
 * onTelegram, because both cut it at fixed offsets without checking its length. answer changes the
 * firmware's script for the length of one call. onTelegram joins a stored first part with the part
 * that follows and hands the result to messageItems; that first part is the only state kept
 * between telegrams.
 */
#include "vci/j1939_trace.h"

#include <algorithm>

#include "base/byte_order.h"
#include "ecu_telegram.h"
#include "trace_items.h"
#include "vci/firmware.h"

namespace vci {
namespace {

constexpr uint8_t kEcuTelegram = 0x04;
constexpr size_t kCommandHeader = 2;  // command, sub byte
constexpr size_t kMaxItemData = 255;
constexpr uint8_t kSentWhole = 208, kSentFirst = 209, kSentFurther = 210, kSentLast = 211;
constexpr uint8_t kReceivedOffset = 4;  // 212..215

std::span<const uint8_t> prefaceOf(std::span<const uint8_t> command) {
    return command.subspan(kCommandHeader, kPrefaceSize);
}

bool isMessagePreface(std::span<const uint8_t> p) {
    return p[0] == 0 && p[1] == 0 && p[2] <= 1;
}

std::vector<uint8_t> rawItem(uint8_t type, std::span<const uint8_t> data, uint32_t stamp) {
    // The length field is one byte, so data must not exceed 255 bytes; messageItems splits longer
    // messages to keep to this.
    std::vector<uint8_t> item{type, uint8_t(data.size()), 0, 0, 0, 0};
    base::writeLe32(&item[2], stamp);
    item.insert(item.end(), data.begin(), data.end());
    padToGranules(item);
    return item;
}

}  // namespace

bool J1939Trace::isJ1939(std::span<const uint8_t> command) {
    if (command.size() < kCommandHeader + kPrefaceSize || command[0] != kEcuTelegram) return false;
    const auto p = prefaceOf(command);
    return (p[0] == 0xFF && p[1] == 0xFF) || isMessagePreface(p) || (p[0] == 1 && p[1] == 0);
}

std::vector<std::vector<uint8_t>> J1939Trace::messageItems(bool sent,
                                                           std::span<const uint8_t> message,
                                                           uint32_t stamp) {
    const uint8_t offset = sent ? 0 : kReceivedOffset;
    std::vector<std::vector<uint8_t>> items;
    if (message.size() <= kMaxItemData) {
        items.push_back(rawItem(uint8_t(kSentWhole + offset), message, stamp));
        return items;
    }
    // A sent message of 600 bytes becomes items of 255, 255 and 90 bytes with types 209, 210 and
    // 211; a received one gets 213, 214 and 215. The first item is never also the last, since the
    // message is longer than 255 bytes here.
    for (size_t at = 0; at < message.size(); at += kMaxItemData) {
        const size_t n = std::min(kMaxItemData, message.size() - at);
        const uint8_t type = at == 0                    ? kSentFirst
                             : at + n == message.size() ? kSentLast
                                                        : kSentFurther;
        items.push_back(rawItem(uint8_t(type + offset), message.subspan(at, n), stamp));
    }
    return items;
}

std::vector<uint8_t> J1939Trace::answer(Firmware& firmware, std::span<const uint8_t> command) {
    // The firmware answers an ECU telegram from its script; for the moment of this call the
    // script holds an empty response to exactly this request.
    auto& exchanges = firmware.script().ecu;
    const auto request = command.subspan(kCommandHeader + kPrefaceSize);
    // The entry goes to the front so that erasing the first element afterwards removes exactly
    // this one and leaves the script as it was.
    exchanges.insert(exchanges.begin(), EcuExchange{{request.begin(), request.end()}, {}});
    std::vector<uint8_t> out = firmware.answer(command);
    exchanges.erase(exchanges.begin());
    return out;
}

std::vector<std::vector<uint8_t>> J1939Trace::onTelegram(std::span<const uint8_t> command,
                                                         const J1939TraceOptions& options,
                                                         uint32_t stamp) {
    std::vector<std::vector<uint8_t>> items;
    const auto preface = prefaceOf(command);
    if (!isMessagePreface(preface)) return items;
    const auto data = command.subspan(kCommandHeader + kPrefaceSize);
    if (preface[2] == 1) {
        // A new first part replaces one that was never completed.
        firstPart_.assign(data.begin(), data.end());
        return items;
    }
    std::vector<uint8_t> message = std::move(firstPart_);
    // A moved-from vector has no guaranteed content, so it is cleared to keep old bytes out of the
    // next message.
    firstPart_.clear();
    message.insert(message.end(), data.begin(), data.end());
    if (message.empty()) return items;
    if (options.reportSent) items = messageItems(true, message, stamp);
    if (!options.answer.empty())
        for (auto& item : messageItems(false, options.answer, stamp))
            items.push_back(std::move(item));
    return items;
}

}  // namespace vci
