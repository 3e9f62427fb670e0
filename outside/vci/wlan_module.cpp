// The WLAN module's console and boot loader (contract in wlan_module.h).
#include "vci/wlan_module.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace vci {

namespace {

using Telegrams = std::vector<std::vector<uint8_t>>;

// A frame is the header byte, the block number at 1, its complement at 2, 128 data bytes from 3
// and the CRC at 131 and 132: 1 + 1 + 1 + 128 + 2 = 133.
constexpr size_t kFrameSize = 133;
constexpr size_t kBlockSize = 128;
constexpr uint8_t kStartOfHeader = 0x01;
constexpr std::array<uint8_t, 2> kEndOfTransmission{0x04, 0x0A};
constexpr std::array<uint32_t, 5> kSections{0x800000, 0x810000, 0x820000, 0x830000, 0x860000};

// The loader's error numbers this module gives.
constexpr uint16_t kXmodemSyntax = 13;
constexpr uint16_t kNoSuchSector = 18;
constexpr uint16_t kTransmissionError = 21;
constexpr uint16_t kNotErased = 23;
constexpr uint16_t kOutOfBounds = 24;

bool isSection(uint32_t address) {
    return std::find(kSections.begin(), kSections.end(), address) != kSections.end();
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Hexadecimal numbers separated by blanks; none when one of them is not a number.
std::optional<std::vector<uint32_t>> hexNumbers(const std::string& text) {
    // Blank or empty text gives an empty list rather than nullopt, so callers that need a number
    // have to check for both.
    std::vector<uint32_t> numbers;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(word.c_str(), &end, 16);
        if (*end || v > 0xFFFFFFFFul) return std::nullopt;
        numbers.push_back(uint32_t(v));
    }
    return numbers;
}

}  // namespace

// Bitwise CRC, most significant bit first, starting from 0. For the single byte 0x01 the register
// starts at 0x0100, seven shifts make it 0x8000, and the eighth pushes the top bit out and leaves
// 0x1021.
uint16_t xmodemCrc(std::span<const uint8_t> data) {
    uint16_t crc = 0;
    for (uint8_t byte : data) {
        crc ^= uint16_t(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

// An unknown letter leaves the current mode untouched. A known one drops a half-typed line and
// puts the loader back to waiting, while erased and flashed sections and the frame count carry
// over.
bool WlanModule::enter(uint8_t letter) {
    if (letter != 'y' && letter != 'z' && letter != 'w') return false;
    mode_ = char(letter);
    line_.clear();
    loader_ = Loader::waiting;
    return true;
}

void WlanModule::leave() {
    mode_ = 0;
    line_.clear();
    loader_ = Loader::waiting;
}

std::vector<std::vector<uint8_t>> WlanModule::entryOutput() {
    return mode_ == 'y' || mode_ == 'z' ? out("\r\n0>") : Telegrams{};
}

std::vector<std::vector<uint8_t>> WlanModule::out(const std::string& text) const {
    Telegrams telegrams;
    // A chunk size of 0 means no splitting: the whole text becomes one telegram. Empty text gives
    // no telegram at all, because the loop never starts.
    const size_t chunk = faults_.chunkSize ? faults_.chunkSize : text.size();
    for (size_t at = 0; at < text.size(); at += chunk) {
        const size_t n = std::min(chunk, text.size() - at);
        telegrams.emplace_back(text.begin() + std::ptrdiff_t(at),
                               text.begin() + std::ptrdiff_t(at + n));
    }
    return telegrams;
}

std::vector<std::vector<uint8_t>> WlanModule::cancel(uint16_t error, bool twice) const {
    char text[16];
    // The error is padded to four digits, so 18 gives two 0x18 bytes and "E0018". The 0x18 bytes
    // are a separate argument because an E directly after "\x18" would be read as part of the hex
    // escape.
    std::snprintf(text, sizeof text, "%sE%04u", twice ? "\x18\x18" : "\x18", unsigned(error));
    return out(text);
}

std::vector<std::vector<uint8_t>> WlanModule::input(std::span<const uint8_t> text) {
    if (mode_ == 'w') return loaderInput(text);
    if (mode_ != 'y' && mode_ != 'z') return {};
    Telegrams output;
    for (uint8_t c : text) {
        if (c == 0) continue;  // the PC sends its texts with their terminator
        if (c != '\r' && c != '\n') {
            line_.push_back(char(c));
            continue;
        }
        // CR and LF each end a line, so "VS\r\n" yields the version answer and then the bare
        // prompt of an empty line. The exchange empties line_ for the next line; an unfinished one
        // stays there until a later call.
        for (auto& t : consoleLine(std::exchange(line_, {}))) output.push_back(std::move(t));
    }
    return output;
}

std::vector<std::vector<uint8_t>> WlanModule::consoleLine(const std::string& line) {
    if (line == "VS") {
        if (!script_.versionAnswer.empty()) return out(script_.versionAnswer);
        const std::string& v = script_.version;
        // The two halves of the version swap places: "1204" is reported as "0412". The string
        // needs at least two characters, or substr throws.
        return out("VS\r\nfirmware rev " + v.substr(2, 2) + v.substr(0, 2) + "\r\n0>");
    }
    if (line == "GM") {
        ++queries_;
        std::string mac = script_.mac;
        if (int32_t(queries_) == faults_.sixColonsAtQuery) mac += ":56";
        return out("GM\r\n" + mac + "\r\n0>");
    }
    return out(line.empty() ? "\r\n0>" : line + "\r\n?\r\n0>");
}

std::vector<std::vector<uint8_t>> WlanModule::loaderInput(std::span<const uint8_t> text) {
    // Transfer and download input is handled per call, not per byte: an XMODEM frame must arrive
    // whole in one call, and only a newline that comes alone ends the download. A newline among
    // other bytes is boot loader data.
    switch (loader_) {
        case Loader::xmodem:
            return xmodemInput(text);
        case Loader::download:
            if (text.size() == 1 && text[0] == '\n') {
                loader_ = Loader::prompt;
                return out("$");
            }
            bootLoader_.insert(bootLoader_.end(), text.begin(), text.end());
            return {};
        case Loader::waiting:
        case Loader::prompt:
            break;
    }
    Telegrams output;
    for (uint8_t c : text) {
        if (c != '\n') {
            line_.push_back(char(c));
            continue;
        }
        const std::string line = std::exchange(line_, {});
        if (loader_ == Loader::waiting) {
            // Lines other than "!DL" get no answer while the loader waits. After "!DL" the rest of
            // the same input is dropped.
            if (line != "!DL") continue;
            loader_ = Loader::download;
            bootLoader_.clear();
            return out("G\n");
        }
        for (auto& t : loaderCommand(line)) output.push_back(std::move(t));
        if (loader_ != Loader::prompt) break;  // the rest is not a command line
    }
    return output;
}

std::vector<std::vector<uint8_t>> WlanModule::loaderCommand(const std::string& line) {
    if (line.empty()) return out("$");
    if (line == "vers")
        return out("\r\nboot loader " + script_.loaderVersion + "\r\n" +
                   (faults_.versWithoutPrompt ? "" : "$"));
    if (line == "lssect") return out("\r\nsectors 8000 8100 8200 8300 8600\r\n$");
    if (line == "reboot") {
        ++reboots_;
        // Leaving clears the mode too, so input() answers nothing until enter() is called again.
        leave();
        return {};
    }
    if (startsWith(line, "erase_pfsec ")) {
        const auto sectors = hexNumbers(line.substr(12));
        if (!sectors || sectors->empty()) return out("?\r\n$");
        // Sector numbers are addresses without their low byte: 8100 becomes 0x810000. The whole
        // list is checked before the first erase, so one bad number leaves every section as it
        // was.
        for (uint32_t s : *sectors)
            if (!isSection(s << 8)) return cancel(kNoSuchSector);
        for (uint32_t s : *sectors) {
            erased_.insert(s << 8);
            flashed_.erase(s << 8);
        }
        ++erases_;
        return out("$");
    }
    if (startsWith(line, "dlraw pf ")) {
        const auto address = hexNumbers(line.substr(9));
        // Unlike the erase command, this one takes exactly one full address, such as 810000.
        if (!address || address->size() != 1 || !isSection(address->front()))
            return cancel(kNoSuchSector);
        if (!erased_.count(address->front())) return cancel(kNotErased);
        target_ = address->front();
        // Blocks left from a cancelled transfer are discarded here, and numbering starts again at
        // 1.
        incoming_.clear();
        nextBlock_ = 1;
        loader_ = Loader::xmodem;
        return out("C");
    }
    return out("?\r\n$");
}

std::vector<std::vector<uint8_t>> WlanModule::xmodemInput(std::span<const uint8_t> text) {
    const bool isFrame = text.size() == kFrameSize && text[0] == kStartOfHeader;
    // A negative setting turns this off. The count runs across transfers and never goes down here,
    // so once the limit is reached even an end of transmission stays unanswered.
    if (faults_.silentFromFrame >= 0 && int32_t(framesSeen_) >= faults_.silentFromFrame) {
        framesSeen_ += isFrame ? 1 : 0;
        return {};  // a hung transfer: nothing gets through any more
    }
    if (std::equal(text.begin(), text.end(), kEndOfTransmission.begin(),
                   kEndOfTransmission.end())) {
        loader_ = Loader::prompt;
        // The cancelled end happens once. The section keeps its erased mark and nothing is stored,
        // so the tool can repeat dlraw without erasing again.
        if (faults_.cancelEnd) {
            faults_.cancelEnd = false;
            if (!faults_.cancelEndError) return out("\x18");
            return cancel(*faults_.cancelEndError, false);
        }
        // Only here does a transfer become visible through section(). Removing the erased mark
        // means another dlraw to this section is refused with kNotErased until it is erased again.
        flashed_[target_] = std::move(incoming_);
        erased_.erase(target_);
        incoming_.clear();
        return out(std::string(1, char(kAck)));
    }
    if (!isFrame) {
        loader_ = Loader::prompt;
        return cancel(kXmodemSyntax);
    }
    const int32_t frame = int32_t(framesSeen_++);
    uint16_t error = 0;
    const auto data = text.subspan(3, kBlockSize);
    // The scripted cancel comes before the real checks, which run in the order number, CRC, space.
    // Block 1 must carry 254 as its complement; a repeated block fails the number check and ends
    // the transfer instead of being acknowledged again.
    if (frame == faults_.cancelFrame)
        error = faults_.cancelFrameError;
    else if (text[1] != nextBlock_ || text[2] != uint8_t(255 - text[1]))
        error = kXmodemSyntax;
    else if (xmodemCrc(data) != uint16_t(text[131] << 8 | text[132]))
        error = kTransmissionError;
    else if (incoming_.size() + kBlockSize > kSectionSize)
        error = kOutOfBounds;
    if (error) {
        loader_ = Loader::prompt;
        return cancel(error);
    }
    incoming_.insert(incoming_.end(), data.begin(), data.end());
    ++nextBlock_;
    return out(std::string(1, char(kAck)));
}

// None for a section that was never completely written or has been erased since; a transfer under
// way does not show.
std::optional<std::vector<uint8_t>> WlanModule::section(uint32_t address) const {
    const auto it = flashed_.find(address);
    if (it == flashed_.end()) return std::nullopt;
    return it->second;
}

}  // namespace vci
