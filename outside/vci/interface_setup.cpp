// The box's configuration commands (contract in interface_setup.h).
#include "vci/interface_setup.h"

#include <initializer_list>

#include "command_fields.h"

namespace vci {

namespace {

constexpr uint8_t kDone = 0;
constexpr uint8_t kBadArgument = 1;
constexpr uint8_t kWrongLength = 2;
constexpr size_t kRecord0Size = 120;
constexpr size_t kRecordSize = 126;
constexpr std::array<uint8_t, 8> kRecordIds{0, 1, 2, 3, 4, 7, 8, 9};

using Byte = std::pair<size_t, uint8_t>;

// Starts from a record of zeros and writes just the listed offset and value pairs. The offsets are
// not range-checked, so each must be below size; the last offset of a 126-byte record is 125.
std::vector<uint8_t> filled(size_t size, std::initializer_list<Byte> bytes) {
    std::vector<uint8_t> record(size, 0);
    for (const auto& [at, value] : bytes) record[at] = value;
    return record;
}

// Places the status at byte 2 and any data from byte 3 on, so a call without data gives exactly
// three bytes.
std::vector<uint8_t> withStatus(uint8_t status, std::span<const uint8_t> data = {}) {
    std::vector<uint8_t> out{0, 0, status};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> refused() {
    return {kRefused, 0, 0};
}

}  // namespace

std::vector<uint8_t> defaultSetupRecord(uint8_t id) {
    switch (id) {
        case 0:
            return filled(kRecord0Size, {{0, 0xC0},
                                         {1, 0xA8},
                                         {2, 0x88},
                                         {3, 0x0A},
                                         {6, 0x08},
                                         {7, 0x01},
                                         {8, 'b'},
                                         {9, 'o'},
                                         {10, 'x'},
                                         {16, 0x4C},
                                         {17, 0x0C},
                                         {18, 0x02},
                                         {20, 0x11},
                                         {21, 0x27},
                                         {28, 0xC1},
                                         {32, 0x33},
                                         {33, 0x66},
                                         {34, 0xF7},
                                         {35, 0x10}});
        case 1:
            return filled(kRecordSize, {{0, 0x73}, {48, 0x80}});
        case 3:
            return filled(kRecordSize, {{0, 0x03},
                                        {1, 0xFA},
                                        {75, 0x0D},
                                        {76, 0x0D},
                                        {78, 0x78},
                                        {79, 0x05},
                                        {100, 0x58},
                                        {101, 0x02},
                                        {110, 0x50},
                                        {116, 0x80}});
        case 4:
            return filled(kRecordSize, {{10, 0x02}});
        case 7:
            return filled(kRecordSize, {{3, 0x03}});
        case 8:
            return filled(
                kRecordSize,
                {{0, 0x79}, {1, 0xB1}, {3, 'V'}, {4, 'C'}, {5, 'I'}, {6, '-'}, {7, '0'}, {8, '1'}});
        // These ids name real records whose default is all zeros. They must still return a
        // full-length vector, because an empty one means that the id names no record.
        case 2:
        case 9:
            return filled(kRecordSize, {});
        default:
            return {};
    }
}

// Creates 2 profiles times 8 ids, 16 records in all. The commands look records up and never insert
// one, so the keys made here decide which profile and record pairs are accepted.
InterfaceSetup::InterfaceSetup() {
    for (uint8_t profile : {1, 2})
        for (uint8_t id : kRecordIds) state_.records[{profile, id}] = defaultSetupRecord(id);
}

// Tries the scripted answers first, then hands the arguments to the group's own function. An empty
// command or an unknown group is refused.
std::vector<uint8_t> InterfaceSetup::answer(uint8_t group, std::span<const uint8_t> p) {
    if (p.empty()) return refused();
    const uint8_t sub = p[0];
    // A scripted answer replaces the command entirely: neither the setup state nor the module is
    // touched, so a write answered with a scripted status 0 stores nothing. Answers queued for the
    // same command are used up in the order they were added.
    if (auto& queued = scripted_[key(group, sub)]; !queued.empty()) {
        // The entry is copied because pop_front destroys the element that front refers to.
        const Scripted s = queued.front();
        queued.pop_front();
        if (s.kind == kRefuse) return refused();
        if (s.kind == kSilence) return {};
        return withStatus(s.status);
    }
    // The clamp keeps subspan within bounds when only the sub byte arrived: a size of 1 gives
    // offset 1 and empty arguments, a size of 5 gives three argument bytes.
    const std::span<const uint8_t> args = p.subspan(std::min<size_t>(2, p.size()));
    if (group == kWlanCommands) return serveWlan(sub, args);
    if (group == kBatteryCommands) return serveBattery(sub, args);
    return refused();
}

std::vector<uint8_t> InterfaceSetup::serveWlan(uint8_t sub, std::span<const uint8_t> args) {
    SetupState& s = state_;
    switch (sub) {
        case 0x01:
        case 0x02:
            // Both commands share this code, 01 giving true and 02 false. Switching off also
            // leaves the module's mode, and switching on again does not re-enter it.
            s.wlanOn = sub == 0x01;
            if (!s.wlanOn) module_.leave();
            return withStatus(kDone);
        case 0x03:
            // The order of the tests matters: args must be known to hold a letter before args[0]
            // is read, and enter comes last because it acts on the module, which must not happen
            // when the command is refused for another reason.
            if (!s.wlanPresent || !s.wlanOn || args.empty() || !module_.enter(args[0]))
                return refused();
            // The prompt or other entry output waits here until takeFollowing collects it, after
            // the answer. The assignment replaces output that was not collected before.
            following_ = module_.entryOutput();
            return withStatus(kDone);
        case 0x04:
            // mode() is 0 while no mode is entered, so text before a successful 03 or after an 05
            // is refused.
            if (!module_.mode()) return refused();
            following_ = module_.input(args);
            return {};
        case 0x05:
            module_.leave();
            return withStatus(kDone);
        case 0x06: {
            // The stored state survives switching off and is only masked here. A state of 0x0102
            // goes out as 02 01.
            const uint16_t state = s.wlanOn ? s.wlanState : 0;
            return {0, 0, uint8_t(state), uint8_t(state >> 8)};
        }
        case 0x07:
        case 0x08: {
            if (args.size() < 2) return withStatus(kBadArgument);
            const auto it = s.records.find({args[0], args[1]});
            if (it == s.records.end()) return withStatus(kBadArgument);
            if (sub == 0x08) {
                std::vector<uint8_t> out = withStatus(kDone);
                // This extra zero moves the record to byte 4, so reading a 126-byte record gives
                // an answer of 130 bytes.
                out.push_back(0);
                out.insert(out.end(), it->second.begin(), it->second.end());
                return out;
            }
            const auto record = args.subspan(2);
            // The stored record sets the required length, and a write keeps it, so sizes stay
            // constant. Writing record 0 takes 122 argument bytes: profile, id and 120 bytes of
            // content.
            if (record.size() != it->second.size()) return withStatus(kWrongLength);
            it->second.assign(record.begin(), record.end());
            return withStatus(kDone);
        }
        case 0x09:
            // Activation is only counted. A written record can already be read back with 08 before
            // this command.
            ++s.activations;
            return withStatus(kDone);
        case 0x0A:
            // Both fields are checked before either is stored, so a rejected command changes
            // nothing. The time sits at args 2 and 3: 60 seconds arrive as 3C 00.
            if (args.size() < 4 || args[0] > 1) return withStatus(kBadArgument);
            s.connectionMode = args[0];
            s.switchingTimeS = le16(args, 2);
            return withStatus(kDone);
        case 0x0B:
            return {0,
                    0,
                    kDone,
                    s.connectionMode,
                    s.activeProfile,
                    0,
                    uint8_t(s.switchingTimeS),
                    uint8_t(s.switchingTimeS >> 8)};
        case 0x0C: {
            const std::string& mac = module_.script().mac;
            std::vector<uint8_t> out = withStatus(kDone);
            out.insert(out.end(), mac.begin(), mac.end());
            out.push_back(0);
            return out;
        }
        case 0x0D:
            // Here the status byte carries the presence itself, so 1 means built in and not a bad
            // argument.
            return withStatus(s.wlanPresent ? 1 : 0);
        default:
            return refused();
    }
}

std::vector<uint8_t> InterfaceSetup::serveBattery(uint8_t sub, std::span<const uint8_t> args) {
    SetupState& s = state_;
    switch (sub) {
        case 0x01:
            // Too few arguments are refused outright here, whereas the WLAN setters answer with a
            // status.
            if (args.size() < 3) return refused();
            s.bufferTimeS = le16(args, 0);
            // Any nonzero byte enables buffering; 02 reports it back as 1.
            s.bufferingEnabled = args[2] != 0;
            return withStatus(kDone);
        case 0x02:
            return {0, 0, uint8_t(s.bufferTimeS), uint8_t(s.bufferTimeS >> 8),
                    uint8_t(s.bufferingEnabled ? 1 : 0)};
        case 0x03: {
            // There is no status byte, so the version starts at byte 2 and the answer has 11
            // bytes.
            std::vector<uint8_t> out{0, 0};
            out.insert(out.end(), s.firmwareVersion.begin(), s.firmwareVersion.end());
            return out;
        }
        case 0x04:
            return withStatus(s.batteryPresent ? 1 : 0);
        default:
            return refused();
    }
}

}  // namespace vci
