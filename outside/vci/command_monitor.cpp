// The box's system-mode monitor (contract in command_monitor.h).
#include "vci/command_monitor.h"

#include <algorithm>

#include "base/byte_order.h"
#include "command_fields.h"

namespace vci {
namespace {

constexpr uint8_t kDoneAnswer = 0, kBusyAnswer = 1, kNak = 5;
// Names are exactly eight bytes without a terminator and are compared whole, padding included.
constexpr std::size_t kNameSize = 8;
constexpr uint8_t kErased = 0xFF;

// A name cut short gives an empty string. Command 0x02 stores only eight-character names, so an
// empty one matches none of those and the lookup ends in a NAK.
std::string nameAt(std::span<const uint8_t> p, std::size_t at) {
    if (p.size() < at + kNameSize) return {};
    return std::string(reinterpret_cast<const char*>(&p[at]), kNameSize);
}

uint32_t le32(std::span<const uint8_t> p, std::size_t at) {
    return p.size() >= at + 4 ? base::readLe32(&p[at]) : 0;
}

// Low byte first: 0x1234 is appended as 0x34, 0x12.
void putLe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void putLe32(std::vector<uint8_t>& out, uint32_t v) {
    putLe16(out, uint16_t(v));
    putLe16(out, uint16_t(v >> 16));
}

// Every reply built here starts with the type and a zero byte, so a command's own fields begin at
// byte 2.
std::vector<uint8_t> reply(uint8_t type) { return {type, 0}; }

}  // namespace

// Bitwise CRC-16 with the reflected CCITT polynomial, lowest bit first and no final inversion.
// From 0, the byte 0x01 gives 0x1189. Passing an earlier result as `crc` continues it over the
// next piece.
uint16_t monitorCrc(std::span<const uint8_t> data, uint16_t crc) {
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return crc;
}

// Memory is kept as single bytes by address, so only written addresses take space and a later
// write replaces an earlier one.
void CommandMonitor::write(uint32_t address, std::span<const uint8_t> data) {
    for (std::size_t i = 0; i < data.size(); ++i) memory_[address + uint32_t(i)] = data[i];
}

// Starts from an area full of 0xFF and lays the stored bytes over it. With bytes only at 0x100 and
// 0x102, reading three from 0x100 gives the first, 0xFF, the second. Comparing the distance with
// `length`, not the address with an end, avoids overflow near the top of the address range.
std::vector<uint8_t> CommandMonitor::read(uint32_t address, uint32_t length) const {
    std::vector<uint8_t> out(length, kErased);
    auto it = memory_.lower_bound(address);
    for (; it != memory_.end() && it->first - address < length; ++it) out[it->first - address] = it->second;
    return out;
}

// The pointer leads into the stored list, so it must not be kept across a command that adds or
// clears records.
MonitorApplication* CommandMonitor::application(const std::string& name) {
    for (MonitorApplication& a : applications_)
        if (a.name == name) return &a;
    return nullptr;
}

uint32_t CommandMonitor::commandsSeen(uint8_t command) const {
    auto it = seen_.find(command);
    return it == seen_.end() ? 0 : it->second;
}

// Counts the command, then lets prepared replies go before the real one: busy answers first, then
// queued types, one per call. With two busy answers and one queued type, the fourth call is the
// first to reach serve(). Until then the command has no effect beyond the count. A message without
// the mark is refused uncounted.
std::vector<uint8_t> CommandMonitor::answer(std::span<const uint8_t> message,
                                            const MonitorDevice* device) {
    if (message.size() < 2 || message[0] != kMonitorMark) return reply(kNak);
    const uint8_t command = message[1];
    ++seen_[command];
    if (uint32_t& left = busy_[command]; left > 0) {
        --left;
        return reply(kBusyAnswer);
    }
    if (auto& queued = once_[command]; !queued.empty()) {
        const uint8_t type = queued.front();
        queued.pop_front();
        return reply(type);
    }
    // The mark and command byte are cut off, so offsets in serve() count from the first parameter.
    return serve(command, message.subspan(2), device);
}

std::vector<uint8_t> CommandMonitor::serve(uint8_t command, std::span<const uint8_t> p,
                                           const MonitorDevice* device) {
    std::vector<uint8_t> out = reply(kDoneAnswer);
    switch (command) {
        case 0x01: {  // write block: address, length, no-check flag, data
            const uint32_t address = le32(p, 0);
            const uint16_t length = le16(p, 4);
            // The data starts at 7, after the flag at offset 6, which is not read. A length of 16
            // thus needs 23 bytes; a shorter message is refused before anything is written.
            if (p.size() < 7u + length) return reply(kNak);
            const auto data = p.subspan(7, length);
            write(address, data);
            putLe16(out, monitorCrc(data));
            return out;
        }
        case 0x02: {  // set application parameters: the 30-byte record
            if (p.size() < 30) return reply(kNak);
            MonitorApplication a;
            a.name = nameAt(p, 0);
            a.offset = le16(p, 8);
            a.segment = le16(p, 10);
            a.loadAddress = le32(p, 12);
            a.length = le32(p, 16);
            a.secondAddress = le32(p, 20);
            a.codeLength = le32(p, 24);
            a.crc = le16(p, 28);
            // A record with a known name is replaced in place but keeps its tag, so new parameters
            // do not untag it. Only a new name needs a free slot.
            if (MonitorApplication* held = application(a.name)) {
                a.tagged = held->tagged;
                *held = a;
            } else if (applications_.size() < kSlots) {
                applications_.push_back(a);
            } else {
                return reply(kNak);
            }
            return out;
        }
        case 0x03:
        case 0x04: {  // tag / untag
            MonitorApplication* a = application(nameAt(p, 0));
            if (!a) return reply(kNak);
            a->tagged = command == 0x03;
            return out;
        }
        case 0x05: {  // application list: 20 slots of start flag + name
            // Free slots are sent as 0 and eight spaces, so the reply's length does not depend on
            // how many applications are stored.
            for (std::size_t i = 0; i < kSlots; ++i) {
                if (i < applications_.size()) {
                    out.push_back(applications_[i].tagged ? 1 : 0);
                    out.insert(out.end(), applications_[i].name.begin(), applications_[i].name.end());
                } else {
                    out.push_back(0);
                    out.insert(out.end(), kNameSize, ' ');
                }
            }
            return out;
        }
        case 0x06: {  // application parameters
            MonitorApplication* a = application(nameAt(p, 0));
            if (!a) return reply(kNak);
            putLe16(out, a->offset);
            putLe16(out, a->segment);
            putLe32(out, a->loadAddress);
            putLe32(out, a->length);
            putLe32(out, a->secondAddress);
            putLe32(out, a->codeLength);
            putLe16(out, a->crc);
            return out;
        }
        case 0x07: {  // application checksum
            MonitorApplication* a = application(nameAt(p, 0));
            if (!a) return reply(kNak);
            // Computed from memory as it is now, not taken from the record. The last byte is 1
            // when it differs from the record's checksum or the application is flagged.
            const uint16_t crc = monitorCrc(read(a->loadAddress, a->length));
            putLe16(out, crc);
            out.push_back(crc != a->crc || a->flagged ? 1 : 0);
            return out;
        }
        case 0x08: {  // clear application
            const std::string name = nameAt(p, 0);
            auto it = std::find_if(applications_.begin(), applications_.end(),
                                   [&](const MonitorApplication& a) { return a.name == name; });
            if (it == applications_.end()) return reply(kNak);
            // Only the record goes; the application's bytes stay in memory and can still be read.
            applications_.erase(it);
            return out;
        }
        case 0x09:
            ++started_;
            return out;
        case 0x0B:
            out.push_back(0);
            return out;
        case 0x0F: {  // read memory: CRC, then the data from byte 4
            // Missing fields read as 0, so an empty request gives the checksum of no data and
            // nothing after it.
            const std::vector<uint8_t> data = read(le32(p, 0), le16(p, 4));
            putLe16(out, monitorCrc(data));
            out.insert(out.end(), data.begin(), data.end());
            return out;
        }
        case 0x11:
            // Without parameters this counts as a release and the reply is empty, without even the
            // two header bytes. With any parameter it counts as a reset and is answered normally.
            if (p.empty()) {
                ++releases_;
                return {};
            }
            ++resets_;
            return out;
        case kWlanCommands:
        case kBatteryCommands:
            // The reply comes whole from setup_; the one begun in `out` is discarded.
            return setup_.answer(command, p);
        case 0x20: {  // program flash: address, length, data
            const uint32_t address = le32(p, 0);
            const uint16_t length = le16(p, 4);
            if (p.size() < 6u + length) return reply(kNak);
            const auto data = p.subspan(6, length);
            // A prepared result applies to one command only and is cleared here. When it is not 0,
            // memory stays untouched, yet the reply still has the done type and the checksum of
            // the data received.
            const uint16_t result = flashResult_;
            flashResult_ = 0;
            if (result == 0) write(address, data);
            putLe16(out, result);
            putLe16(out, 0);
            putLe16(out, monitorCrc(data));
            return out;
        }
        case 0x40:  // identity: model name with its terminator, serial number
            if (device == nullptr) return reply(kNak);
            out.insert(out.end(), device->name.begin(), device->name.end());
            out.push_back(0);
            putLe32(out, device->serialNumber);
            return out;
        case 0x23:  // checksum of an area
            // The length is 32 bits here, unlike the 16 bits of command 0x0F.
            putLe16(out, monitorCrc(read(le32(p, 0), le32(p, 4))));
            return out;
        default:
            return reply(kNak);
    }
}

}  // namespace vci
