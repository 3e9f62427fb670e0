// Event-file lines, time lines and headers of the internal trace (trace_lines.h).
#include "comtrace/trace_lines.h"

#include <algorithm>
#include <cstdio>

#include "base/byte_order.h"
#include "base/clock.h"
#include "comtrace/trace_item.h"

namespace kavolib::comtrace {
namespace {

// Turns converted trace items into printable lines and builds the dated lines that go around them.
// comTrcFormatItem switches on the item's type and fills either the event string or the text
// string, using helpers for the types whose data needs decoding. The one state carried from item
// to item is the last sequence number, which the caller owns and text items update.
constexpr uint8_t kTypeTimeStamp = 1;
constexpr uint8_t kTypeBusState = 20;
constexpr uint8_t kTypeMessageIn = 32, kTypeMessageOut = 33, kTypeLinkState = 34;
constexpr uint16_t kOverrunShort = 252, kOverrunLong = 254;
constexpr uint16_t kMessageCodeIn = 0x5000, kMessageCodeOut = 0x6000, kExtendedFlag = 0x0800;
constexpr uint16_t kNoIdentifierCode = 0x440D;
constexpr uint32_t kIdentifierMask = 0x1FFFFFFF;
constexpr int32_t kUnknownBusState = 18;

template <class... Args>
std::string format(const char* pattern, Args... args) {
    // A single call yields at most 127 characters and cuts the rest, so data of variable length is
    // appended outside it.
    char line[128];
    std::snprintf(line, sizeof line, pattern, args...);
    return line;
}

// "%04X        - %10lu\r\n": the code and the time stamp.
std::string firstFormat(uint16_t code, uint32_t time) {
    return format("%04X        - %10lu\r\n", unsigned(code), static_cast<unsigned long>(time));
}

// Type 34: the link state in the low seven bits of the first data byte.
uint16_t linkStateCode(uint8_t n, const uint8_t* data) {
    static constexpr uint16_t kCodes[8] = {0x4400, 0x4405, 0x4403, 0x440C,
                                           0x4402, 0x4404, 0x440B, 0x4401};
    if (n == 0) return kCodes[0];
    // Bit 7 is ignored: 0x83 is state 3 and gives 0x440C. States of 8 and above fall back to the
    // code of state 0.
    const uint8_t state = data[0] & 0x7F;
    return state < 8 ? kCodes[state] : kCodes[0];
}

std::string messageLine(uint8_t type, uint32_t time, uint8_t n, const uint8_t* data) {
    // The identifier takes the first four data bytes. A shorter item has none, so it prints code
    // 440D, an identifier with all 29 bits set and length 0.
    if (n < 4)
        return format("%04X %8X %10lu %04d \r\n", unsigned(kNoIdentifierCode),
                      unsigned(kIdentifierMask), static_cast<unsigned long>(time), 0);
    const uint32_t raw = base::readLe32(data);
    uint16_t code = type == kTypeMessageIn ? kMessageCodeIn : kMessageCodeOut;
    // Bit 31 marks the extended form and is masked out of the printed identifier: an incoming
    // 0x80000123 prints code 5800 and identifier 123.
    if (raw & 0x80000000u) code |= kExtendedFlag;
    std::string line = format("%04X %8X %10lu %04d ", unsigned(code), unsigned(raw & kIdentifierMask),
                              static_cast<unsigned long>(time), int(n - 4));
    // n counts the identifier as well, so n = 12 prints length 0008 and then the bytes at 4 to 11.
    for (uint8_t i = 4; i < n; ++i) line += format("%02X ", unsigned(data[i]));
    return line + "\r\n";
}

std::string busStateLine(uint8_t n, const uint8_t* data) {
    int32_t value = 0;
    int32_t state = kUnknownBusState;
    // Only a length of exactly 5 is decoded, as a signed 32-bit value and a state byte. Any other
    // length prints value 0 and state 18, and a state above 11 also becomes 18.
    if (n == 5) {
        value = static_cast<int32_t>(base::readLe32(data));
        state = data[4] <= 11 ? data[4] : kUnknownBusState;
    }
    return format("%04X        -          - %d %d\r\n", 48u, value, state);
}

std::string textItem(uint32_t sequence, uint8_t n, const uint8_t* data, int32_t* lastSequence) {
    std::string text;
    const int32_t now = static_cast<int32_t>(sequence);
    // After 7, a 10 is reported with diff:3 and a second 7 with diff:0. The new number then
    // becomes the reference, so one gap is reported once.
    if (now != *lastSequence + 1)
        text = format("\r\nLost Item: last %d now %d diff:%d\r\n", *lastSequence, now,
                      now - *lastSequence);
    *lastSequence = now;
    // The data is text; it ends at its first zero byte, as the trace library reads it.
    const uint8_t* end = std::find(data, data + n, uint8_t(0));
    text.append(reinterpret_cast<const char*>(data), static_cast<size_t>(end - data));
    return text;
}

}  // namespace

ItemLines comTrcFormatItem(const uint8_t* item, uint16_t length, int32_t* lastSequence) {
    ItemLines lines;
    // The header bytes 0 to 5 are read below, so a shorter item yields two empty strings and
    // leaves the sequence number alone.
    if (length < kItemGranularity) return lines;
    const uint8_t type = item[0];
    const uint32_t time = base::readLe32(item + 1);
    // Never read past what the reader handed out.
    const uint8_t n = static_cast<uint8_t>(std::min<uint32_t>(item[5], length - kItemGranularity));
    const uint8_t* data = item + kItemGranularity;
    switch (type) {
        case kTypeTimeStamp: lines.event = firstFormat(128, time); break;
        case kTypeOverrun:
            // For this type byte 5 selects a code and is not a data length. It is read directly
            // because n would be cut to 0 in a six-byte item.
            lines.event = format("%04X\r\n", unsigned(item[5] == 2 ? kOverrunShort : kOverrunLong));
            break;
        case 16: case 17:
            lines.event = format("%04X        - %10lu %04X %02X\r\n", 3u,
                                 static_cast<unsigned long>(time), 1u, unsigned(item[5]));
            break;
        case 18: lines.event = firstFormat(5, time); break;
        case 19: lines.event = firstFormat(6, time); break;
        case kTypeBusState: lines.event = busStateLine(n, data); break;
        case 21: lines.event = firstFormat(item[5] == 1 ? 64 : 49, time); break;
        case 22: lines.event = firstFormat(item[5] == 1 ? 65 : 50, time); break;
        case 23: lines.event = firstFormat(51, time); break;
        case 24: lines.event = firstFormat(255, time); break;
        case kTypeMessageIn: case kTypeMessageOut: lines.event = messageLine(type, time, n, data); break;
        case kTypeLinkState: lines.event = firstFormat(linkStateCode(n, data), time); break;
        case 48: lines.event = firstFormat(10, time); break;
        case 49: lines.event = firstFormat(8, time); break;
        case kTypeText: lines.text = textItem(time, n, data, lastSequence); break;
        // Types without a line of their own, such as the wrap marker 15, leave both strings empty.
        default: break;
    }
    return lines;
}

std::string comTrcTimeLine(uint16_t code) {
    const base::CalendarTime t = base::localTime();
    // The code prints in lower case here, so kTimeLineEnd appears as ff02.
    return format("%04x        -          - %4d-%02d-%02d %2d:%02d:%02d\r\n", unsigned(code),
                  int(t.year), int(t.month), int(t.day), int(t.hour), int(t.minute), int(t.second));
}

std::string textFileHeader() {
    const base::CalendarTime t = base::localTime();
    return format(" >>>> Controlunit Communication Trace from %02d.%02d.%02d %02d:%02d:%02d <<<<\r\n",
                  int(t.day), int(t.month), int(t.year), int(t.hour), int(t.minute), int(t.second));
}

}  // namespace kavolib::comtrace
