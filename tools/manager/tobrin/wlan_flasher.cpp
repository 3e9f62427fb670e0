// The WLAN module update (contract in wlan_flasher.h).
#include "wlan_flasher.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/text.h"
#include "elapsed_ticks.h"
#include "session.h"
#include "tobrin/tobrin.h"
#include "win/install_root.h"
#include "xmodem.h"

namespace tobrin {

namespace {

// One target range in the module's flash; `size` caps how many image bytes go to `address`.
struct Section {
    uint32_t address;
    uint32_t size;
};
// The image is cut in this order without gaps, although the addresses jump: image byte 0x40000
// lands at 0x860000. FlashImage's erase command names the same five sectors without their last two
// hex digits (0x810000 is 8100), so change both together.
constexpr std::array<Section, 5> kSections{{{0x800000, 0x10000},
                                            {0x810000, 0x10000},
                                            {0x820000, 0x10000},
                                            {0x830000, 0x10000},
                                            {0x860000, 0x10000}}};
// What a section past the end of the image gets: the text and its terminator.
constexpr char kJunk[] = "this is just junk\r\n";
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kCancel = 0x18;
constexpr uint8_t kEndOfTransmission[2] = {0x04, 0x0A};
constexpr size_t kErrorDigits = 4;

const char* text(const uint8_t* answer) {
    return reinterpret_cast<const char*>(answer);
}

bool holds(const uint8_t* answer, const char* what) {
    return std::strstr(text(answer), what) != nullptr;
}

// A file opened for reading; closed with the stream on every path.
bool openForReading(std::ifstream& file, const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    file.open(path, std::ios::binary);
    return file.is_open();
}

}  // namespace

// Sends the text, then gathers up to `expected` bytes into a cleared, terminated answer. A size of
// 0 means send only. After a failed send the answer stays all zero, which callers testing
// `answer[0]` take as silence.
uint32_t CWlanFlasher::Exchange(const uint8_t* text, size_t length, uint8_t* answer, size_t size,
                                size_t expected, uint32_t timeoutMs) {
    if (size) std::memset(answer, 0, size);
    if (const uint32_t r = channel_->SendText(text, length); r != kStepDone) return r;
    if (size == 0) return kStepDone;
    // One byte is kept for the terminator: with room for 128 and 128 expected, 127 are asked for.
    uint16_t count = uint16_t(expected >= size ? size - 1 : expected);
    const uint32_t result = channel_->ReceiveCount(answer, count, timeoutMs);
    answer[count] = 0;
    return result;
}

uint32_t CWlanFlasher::Exchange(const char* text, uint8_t* answer, size_t size, size_t expected,
                                uint32_t timeoutMs) {
    return Exchange(reinterpret_cast<const uint8_t*>(text), std::strlen(text), answer, size,
                    expected, timeoutMs);
}

// Opens the file before touching the module, so a wrong path leaves it in its present mode. Then
// it asks for the download, streams the raw file and waits for the prompt.
int32_t CWlanFlasher::FlashBootLoader(const std::filesystem::path& path) {
    std::ifstream file;
    if (!openForReading(file, path)) return kUpdateBootLoaderNotOpened;
    if (!channel_->EnterModuleMode(kBootLoaderMode, 1)) return kUpdateBootLoaderFailed;

    uint8_t answer[kAnswerSize];
    uint32_t start = base::tickCount();
    // Tries at least once. Each Exchange clears the answer, so only a byte from the current try
    // ends the loop early.
    do {
        Exchange("!DL\n", answer, sizeof answer, 2, kDownloadAnswerMs);
    } while (!answer[0] && elapsedSince(start) < kDownloadStepMs);
    if (std::strcmp(text(answer), "G\n") != 0) return kUpdateBootLoaderFailed;

    char chunk[kXmodemBlock];
    // The last, partial read fails but still reports its bytes through `gcount`, so the tail is
    // sent; the read after it yields 0 and ends the loop.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0)
        channel_->SendText(reinterpret_cast<const uint8_t*>(chunk), size_t(file.gcount()));

    start = base::tickCount();
    do {
        Exchange("\n", answer, sizeof answer, 1, kDownloadAnswerMs);
    } while (!answer[0] && elapsedSince(start) < kDownloadStepMs);
    return answer[0] == '$' ? kUpdateDone : kUpdateBootLoaderFailed;
}

// Needs the boot loader started by FlashBootLoader to be answering. The text replies are judged by
// content alone, since a reply shorter than the count asked for is normal.
int32_t CWlanFlasher::FlashImage(const std::filesystem::path& path) {
    std::ifstream file;
    if (!openForReading(file, path)) return kUpdateImageNotOpened;

    uint8_t answer[kAnswerSize];
    Exchange("vers\n", answer, sizeof answer, 128, kLoaderAnswerMs);
    if (!answer[0] || !holds(answer, "$")) return kUpdateNoVersionPrompt;
    if (!holds(answer, "9.99")) return kUpdateNotInBootLoader;
    Exchange("lssect\n", answer, sizeof answer, 128, kLoaderAnswerMs);
    if (!answer[0] || !holds(answer, "$")) return kUpdateNoSectorPrompt;
    base::sleepMs(kErasePauseMs);
    // Only one byte is awaited, so the very first character back must be the prompt.
    Exchange("erase_pfsec 8000 8100 8200 8300 8600\n", answer, sizeof answer, 1, kEraseAnswerMs);
    if (!answer[0] || !holds(answer, "$")) return kUpdateNoSectorPrompt;

    file.seekg(0, std::ios::end);
    // `tellg` gives -1 on failure; unclamped, the unsigned cast would turn that into an enormous
    // length.
    uint64_t remaining = uint64_t(std::max<std::streamoff>(file.tellg(), 0));
    file.seekg(0, std::ios::beg);
    int32_t result = kUpdateDone;
    // An image of 0x18000 bytes fills the first section, puts 0x8000 bytes in the second and
    // leaves the 20-byte junk text for the other three.
    for (const Section& section : kSections) {
        if (result != kUpdateDone) break;
        if (remaining == 0) {
            result = DownloadSection(section.address, reinterpret_cast<const uint8_t*>(kJunk),
                                     sizeof kJunk);
            continue;
        }
        const size_t size = size_t(std::min<uint64_t>(section.size, remaining));
        std::vector<uint8_t> data;
        try {
            data.resize(size);
        } catch (const std::bad_alloc&) {
            return kUpdateNoMemory;
        }
        if (!file.read(reinterpret_cast<char*>(data.data()), std::streamsize(size)))
            return kUpdateImageNotRead;
        result = DownloadSection(section.address, data.data(), size);
        remaining -= size;
    }
    return result;
}

// Sends one section by XMODEM: command, the receiver's 'C', numbered blocks each awaiting an
// acknowledgement, then the end mark.
int32_t CWlanFlasher::DownloadSection(uint32_t address, const uint8_t* data, size_t length) {
    // A step neither acknowledged nor cancelled with a number leaves the section unwritten.
    const auto failed = [this](const uint8_t* answer) {
        const int32_t code = ReadModuleError(answer);
        // ReadModuleError returns kUpdateDone when it finds no cancel; mapping it here keeps a
        // failed step from passing as success.
        return code != kUpdateDone ? code : int32_t(kUpdateModuleCancelled);
    };
    uint8_t answer[kAnswerSize];
    char command[32];
    std::snprintf(command, sizeof command, "dlraw pf %X\n", unsigned(address));
    if (Exchange(command, answer, sizeof answer, 1, kLoaderAnswerMs) != kStepDone ||
        answer[0] != 'C')
        return failed(nullptr);  // what was read is not looked at again

    // XMODEM numbers blocks from 1, and the byte wraps from 255 to 0.
    uint8_t block = 1;
    while (length > 0) {
        const size_t n = std::min(length, kXmodemBlock);
        const auto frame = xmodemFrame(block, std::span(data, n));
        std::memset(answer, 0, sizeof answer);
        channel_->SendText(frame.data(), frame.size());
        uint16_t count = 1;
        channel_->ReceiveCount(answer, count, kLoaderAnswerMs);
        // A block is sent once; silence or any byte other than the acknowledgement ends the
        // section.
        if (count != 1 || answer[0] != kAck) return failed(nullptr);
        data += n;
        length -= n;
        ++block;
    }

    // The end is acknowledged by a lone 06; the wait for a longer answer runs out first.
    const uint32_t r = Exchange(kEndOfTransmission, sizeof kEndOfTransmission, answer,
                                sizeof answer, 32, kLoaderAnswerMs);
    // A timeout counts as success here because 32 bytes were asked for and a good end brings just
    // one. The longer request also catches a cancel text following the acknowledgement.
    if ((r == kStepDone || r == kStepTimedOut) && answer[0] == kAck &&
        std::strlen(text(answer)) < 2)
        return kUpdateDone;
    return failed(answer);
}

// Looks for a cancel byte and an 'E' with four digits, in the given answer or in what still
// arrives. Cancel plus "E0012" gives kUpdateModuleError + 12; kUpdateDone means only that no
// cancel was seen.
int32_t CWlanFlasher::ReadModuleError(const uint8_t* answer) {
    char work[kAnswerSize] = {};
    if (answer) std::strncpy(work, text(answer), kAnswerSize - 1);
    size_t length = std::strlen(work);
    const char* mark = std::strchr(work, 'E');
    // Listens on unless something already follows the four digits; a bare "E0012" is five
    // characters, so it waits once more and is then accepted below.
    if (!std::strchr(work, kCancel) || !mark || std::strlen(mark) <= kErrorDigits + 1) {
        // Appends behind the text already held, leaving the last byte for the terminator.
        uint16_t count = uint16_t(kAnswerSize - 1 - length);
        channel_->ReceiveCount(reinterpret_cast<uint8_t*>(work) + length, count, kErrorListenMs);
        work[length + count] = 0;
    }
    if (!std::strchr(work, kCancel)) return kUpdateDone;
    mark = std::strchr(work, 'E');
    if (!mark || std::strlen(mark) < kErrorDigits + 1) return kUpdateModuleCancelled;
    const std::string digits(mark + 1, kErrorDigits);
    // Base 10 is explicit so that leading zeros do not make the number octal.
    return kUpdateModuleError + int32_t(std::strtoul(digits.c_str(), nullptr, 10));
}

// No reply is awaited; the pause comes before module mode is left.
void CWlanFlasher::Reboot() {
    Exchange("reboot\n", nullptr, 0, 0, 0);
    base::sleepMs(kRebootPauseMs);
    channel_->LeaveModuleMode();
}

}  // namespace tobrin

using namespace tobrin;

namespace {

std::filesystem::path nativePath(const char16_t* path) {
    return win::toNativePath(std::u16string_view(path));
}

}  // namespace

TOBRIN_EXPORT int32_t UpdateWlanFirmware(const char16_t* bootLoaderPath,
                                         const char16_t* imagePath) {
    CConfigChannel* c = session();
    if (!c || !bootLoaderPath || !imagePath) return kUpdateBootLoaderFailed;
    CWlanFlasher flasher(*c);
    int32_t result = flasher.FlashBootLoader(nativePath(bootLoaderPath));
    if (result == kUpdateDone) {
        result = flasher.FlashImage(nativePath(imagePath));
        // Runs after a failed image too, and does not alter the result returned.
        flasher.Reboot();
    }
    return result;
}
