// One simulated USB interface: names, I/O control answers, USB telegrams in, core telegrams out.
#include "sim_device.h"

#include <algorithm>
#include <cstdio>

#include "base/byte_order.h"
#include "layers/usb_driver.h"

namespace usbsim {

namespace lu = layers::usb;

namespace {

// Plays one USB interface in front of an emulator core. Telegrams written to a pipe lose their
// six-byte USB header and are framed again for the core's link; on the way back takeDue strips
// that link framing. I/O controls are answered here directly, and only the system mode request
// reaches the firmware. The ioctls_ and writes_ lists keep what arrived, for later inspection.
constexpr size_t kUsbHeader = 6;
constexpr uint8_t kLastCoreChannel = vci::kChannels - 1;

// The result is cut at 159 characters. The arguments go through C varargs, so they must match the
// format exactly, hence the casts at the calls.
std::string formatted(const char* format, auto... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

// The initialisers build on each other: firmware_ reads options_.script and core_ takes firmware_,
// so the members have to stay declared in that order.
SimDevice::SimDevice(SimDeviceOptions options, uint32_t number, uint64_t now)
    : options_(std::move(options)),
      firmware_(options_.script),
      core_(firmware_, vci::LinkOptions{vci::Dialect::bluetooth, false, 0, {}}) {
    const unsigned pid = options_.productId;
    // The number tells apart two interfaces with the same product and serial.
    path_ =
        formatted("\\\\?\\usb#vid_0b5a&pid_%04x#%u#%s", pid, unsigned(number), interfaceClass());
    if (pid == 0x230)
        instanceId_ = formatted("USB\\VID_0B5A&PID_%04X\\6&2A4C1E&0&%u", pid, unsigned(number));
    else
        instanceId_ = formatted("USB\\VID_0B5A&PID_%04X\\%09u", pid, unsigned(options_.serial));
    if (options_.serialText.empty()) options_.serialText = std::to_string(options_.serial);
    core_.connect(now);
}

const char* SimDevice::interfaceClass() const {
    return options_.secondClass ? lu::kSecondaryClass : lu::kPrimaryClass;
}

std::optional<int32_t> SimDevice::fileOf(const std::string& name) const {
    if (name == path_ + lu::kControlFileSuffix) return kControlFile;
    for (int32_t pipe = 0; pipe < kPipes; ++pipe)
        if (name == path_ + lu::pipeSuffix(pipe)) return pipe;
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> SimDevice::ioControl(int32_t file, uint32_t code) {
    // Noted before the code is judged, so refused controls are listed too.
    ioctls_.push_back({file == kControlFile ? "KAVO" : formatted("CHAN%02d", int(file)), code});
    const bool control = file == kControlFile;
    switch (code) {
        case lu::IOCTL_READ_SERIAL: {
            if (!control) return std::nullopt;
            std::vector<uint8_t> answer(lu::kSerialAnswerSize, 0);
            base::writeLe16(answer.data(), options_.productId);
            // The text starts at byte 4 and is cut to leave at least one zero at the end, so a
            // reader can take it as a C string.
            const size_t n = std::min(options_.serialText.size(), answer.size() - 5);
            std::copy_n(options_.serialText.begin(), n, answer.begin() + 4);
            return answer;
        }
        case lu::IOCTL_POWER_UP:
        case lu::IOCTL_POWER_DOWN:
            if (!control) return std::nullopt;
            powered_ = code == lu::IOCTL_POWER_UP;
            return std::vector<uint8_t>{};
        case lu::IOCTL_ENTER_SYSMODE:
            if (!control) return std::nullopt;
            firmware_.onSystemTelegram(vci::kSystemModeRequest);
            return std::vector<uint8_t>{};
        case lu::IOCTL_START_CHANNEL:
        case lu::IOCTL_STOP_CHANNEL:
        case lu::IOCTL_PIPE_RESET:
            if (control) return std::nullopt;
            return std::vector<uint8_t>{};
        default:
            return std::nullopt;
    }
}

// Takes the telegrams one after another, so when a later one is cut short, those before it have
// already reached the core and writes_. Empty input succeeds and does nothing.
bool SimDevice::write(int32_t pipe, const std::vector<uint8_t>& bytes, uint64_t now) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < kUsbHeader) return false;
        WriteSeen seen;
        seen.pipe = pipe;
        seen.sequence = base::readLe16(&bytes[pos]);
        seen.channelBit = bytes[pos + 2];
        seen.reserved = bytes[pos + 3];
        seen.length = base::readLe16(&bytes[pos + 4]);
        pos += kUsbHeader;
        // A header that promises 2 bytes with only 1 left ends the write here, before anything of
        // that telegram is noted.
        if (bytes.size() - pos < seen.length) return false;
        seen.telegram.assign(bytes.begin() + std::ptrdiff_t(pos),
                             bytes.begin() + std::ptrdiff_t(pos + seen.length));
        pos += seen.length;
        // Pipes beyond the core's last channel share that channel, while seen.pipe keeps the pipe
        // really written to.
        const uint8_t channel = uint8_t(std::min<int32_t>(pipe, kLastCoreChannel));
        core_.onBytes(
            vci::encodeFrame(vci::Dialect::bluetooth, linkSequence_, channel, seen.telegram), now);
        // The link has its own count, independent of the sequence in the USB header, and starts
        // again at 0 after kLastSequence.
        linkSequence_ = linkSequence_ >= vci::kLastSequence ? 0 : uint8_t(linkSequence_ + 1);
        writes_.push_back(std::move(seen));
    }
    return true;
}

void SimDevice::send(uint8_t channel, std::vector<uint8_t> telegram, uint64_t now) {
    core_.send(std::min(channel, kLastCoreChannel), std::move(telegram), now);
}

std::vector<std::pair<uint8_t, std::vector<uint8_t>>> SimDevice::takeDue(uint64_t now) {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
    // Only whole frames are passed on; the reader's other items are dropped.
    for (const vci::LinkOutput& o : core_.takeDue(now))
        for (auto& item : fromCore_.feed(o.bytes))
            if (item.kind == vci::FrameReader::Item::Kind::frame)
                out.emplace_back(item.channel, std::move(item.telegram));
    return out;
}

}  // namespace usbsim
