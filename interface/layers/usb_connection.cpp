// One open USB interface: the control file, the four channel pipes, the write headers and the
// control steps.
#include <algorithm>

#include "base/byte_order.h"
#include "base/clock.h"
#include "layers/usb_transport.h"

namespace layers::usb {

namespace {

// One before zero in 16 bits: write increments first, so the first header after a start or a pipe
// reset carries number 0.
constexpr uint16_t kSequenceBeforeFirst = 0xFFFF;

// Packs the two event handles as little-endian words, data at offset 0 and second at 4, the layout
// the driver's start request reads back.
std::array<uint8_t, kStartInputSize> startInput(const CommEventSet::Pair& events) {
    std::array<uint8_t, kStartInputSize> in{};
    base::writeLe32(&in[0], events.data);
    base::writeLe32(&in[4], events.second);
    return in;
}

bool validChannel(int32_t channel) {
    return channel >= 0 && channel < kChannels;
}

}  // namespace

// State of one open pipe. It is held by shared_ptr so that a read in progress keeps the pipe alive
// after destroyChannel has emptied the slot.
struct UsbConnection::Channel {
    int32_t number = 0;
    std::unique_ptr<UsbFile> pipe;
    CommEventSet::Pair events;
    std::mutex writeLock;  // the sequence counter and the pending buffer
    uint16_t sequence = kSequenceBeforeFirst;
    PendingWrite pending{kWriteHeaderSize};

    // Numbering and half-built telegrams are reset before the driver starts the pipe. The events
    // are kept in the channel, which lets enterSystemMode start it again without the caller.
    bool start() {
        {
            std::lock_guard g(writeLock);
            sequence = kSequenceBeforeFirst;
            pending.clear();
        }
        const auto in = startInput(events);
        return pipe->ioControl(IOCTL_START_CHANNEL, in, {}).has_value();
    }
    void stop() { pipe->ioControl(IOCTL_STOP_CHANNEL, {}, {}); }
};

UsbConnection::UsbConnection(std::shared_ptr<UsbDriver> driver) : driver_(std::move(driver)) {}

UsbConnection::~UsbConnection() {
    for (int32_t i = 0; i < kChannels; ++i) destroyChannel(i);
    control_.reset();  // the interface stays powered
}

// Returns a counted reference, so callers work on the channel without holding channelsLock_ during
// slow driver calls.
std::shared_ptr<UsbConnection::Channel> UsbConnection::channel(int32_t index) {
    if (!validChannel(index)) return nullptr;
    std::lock_guard g(channelsLock_);
    return channels_[size_t(index)];
}

bool UsbConnection::anyPipeOpen() {
    std::lock_guard g(channelsLock_);
    return std::any_of(channels_.begin(), channels_.end(),
                       [](const auto& c) { return c != nullptr; });
}

// Works once per object: a second call fails while the control file is open. path_ is stored only
// after that file opened, since createAndStart builds the pipe names from it. The power-up result
// is not checked.
bool UsbConnection::open(uint16_t type, uint32_t serial) {
    if (control_) return false;
    const std::string path = findDevicePath(*driver_, type, serial);
    if (path.empty() || path.size() >= kMaxDevicePath) return false;
    control_ = driver_->open(path + kControlFileSuffix);
    if (!control_) return false;
    path_ = path;
    control_->ioControl(IOCTL_POWER_UP, {}, {});
    base::sleepMs(kPowerUpPauseMs);
    return true;
}

// The pipe is opened outside the lock, so the slot is tested again when storing. Whoever finds it
// taken drops its own pipe unstarted, and a channel whose start fails is removed again.
bool UsbConnection::createAndStart(int32_t index, CommEventSet::Pair events) {
    auto ch = std::make_shared<Channel>();
    ch->number = index;
    ch->events = events;
    ch->pipe = driver_->open(path_ + pipeSuffix(index));
    if (!ch->pipe) return false;
    {
        std::lock_guard g(channelsLock_);
        if (channels_[size_t(index)]) return false;
        channels_[size_t(index)] = ch;
    }
    if (ch->start()) return true;
    destroyChannel(index);
    return false;
}

// The index must already be valid. Moving the pointer out under the lock lets only one caller stop
// the channel; an empty slot is ignored.
void UsbConnection::destroyChannel(int32_t index) {
    std::shared_ptr<Channel> ch;
    {
        std::lock_guard g(channelsLock_);
        ch = std::move(channels_[size_t(index)]);
    }
    // Stopping ends a read that blocks in the driver; the reader's reference closes the pipe
    // when it returns.
    if (ch) ch->stop();
}

// All or nothing: no pairs counts as success, and one channel already open among those asked for
// refuses the call.
int32_t UsbConnection::startCommunication(const CommEventSet& events) {
    busy_ = false;
    if (events.count == 0) return 1;
    const int32_t count = std::min<int32_t>(events.count, kChannels);
    for (int32_t i = 0; i < count; ++i)
        if (channel(i)) return 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!createAndStart(i, events.pairs[size_t(i)])) {
            // Channel i has cleaned up after itself, so only the ones before it are undone. If
            // channel 2 fails, 0 and 1 are destroyed.
            for (int32_t j = 0; j < i; ++j) destroyChannel(j);
            return 0;
        }
    }
    return 1;
}

int32_t UsbConnection::startChannel(int32_t channelArg, win::Handle dataEvent,
                                    win::Handle secondEvent) {
    // Only the low 16 bits select the channel: 0x10002 means 2, and -1 becomes 65535 and is
    // refused.
    const int32_t index = int32_t(uint16_t(channelArg));
    if (!validChannel(index) || channel(index)) return 0;
    return createAndStart(index, {dataEvent, secondEvent}) ? 1 : 0;
}

int32_t UsbConnection::stopCommunication() {
    // A stop that finds another stop running returns 0 at once instead of waiting.
    if (busy_.exchange(true)) return 0;
    for (int32_t i = 0; i < kChannels; ++i) destroyChannel(i);
    busy_ = false;
    return 1;
}

int32_t UsbConnection::stopChannel(int32_t index) {
    if (index < 0 || index >= kChannels) return 0;
    if (busy_.exchange(true)) return 0;
    destroyChannel(index);
    busy_ = false;
    return 1;
}

// Answers -1 when the channel is not open, but 0 when the pipe read failed or was ended by a stop.
// It takes no writeLock, so a blocked read does not hold up writers.
int32_t UsbConnection::read(int32_t index, uint8_t* buffer, int32_t size) {
    const auto ch = channel(index);
    if (!ch) return -1;
    const int32_t n = ch->pipe->read(buffer, size);
    return n < 0 ? 0 : n;
}

// Collects a telegram over one or more calls and sends it when the flags say so. The lock is held
// through the pipe write, which keeps telegrams on the pipe in the order of their numbers.
int32_t UsbConnection::write(int32_t index, int32_t total, const uint8_t* data, int32_t length,
                             uint32_t flags) {
    const auto ch = channel(index);
    if (!ch) return 0;
    std::lock_guard g(ch->writeLock);
    std::array<uint8_t, kWriteHeaderSize> header{};
    std::span<const uint8_t> headerPart;
    const uint16_t sequenceBefore = ch->sequence;
    if (flags & kWriteHeader) {
        ++ch->sequence;  // wraps from 0xFFFF to 0
        header = writeHeader(ch->sequence, index, total);
        headerPart = header;
    }
    if (!ch->pending.append(headerPart, data, length)) {
        ch->sequence = sequenceBefore;  // the refused telegram used no number
        return 0;
    }
    // Returning 1 here means the bytes were buffered, not that they were sent.
    if (!writeSendsNow(flags)) return 1;
    const bool sent = ch->pipe->write(ch->pending.bytes());
    // The buffer is emptied even after a failed send, so the next telegram starts clean.
    ch->pending.clear();
    return sent ? 1 : 0;
}

int32_t UsbConnection::resetPipe(int32_t index) {
    const auto ch = channel(index);
    if (!ch) return 0;
    ch->pipe->ioControl(IOCTL_PIPE_RESET, {}, {});  // its result does not matter
    std::lock_guard g(ch->writeLock);
    ch->sequence = kSequenceBeforeFirst;
    return 1;
}

// Open channels are stopped around the mode change and restarted with their stored events,
// numbering from 0 again. The references are copied first so that the pause and the driver calls
// run without channelsLock_.
int32_t UsbConnection::enterSystemMode() {
    std::array<std::shared_ptr<Channel>, kChannels> open;
    {
        std::lock_guard g(channelsLock_);
        open = channels_;
    }
    for (const auto& ch : open)
        if (ch) ch->stop();
    if (!control_) return 0;
    control_->ioControl(IOCTL_ENTER_SYSMODE, {}, {});
    base::sleepMs(kSysmodePauseMs);
    for (const auto& ch : open)
        if (ch) ch->start();
    return 1;
}

// Refused while any channel is open. The result tests whether the request was answered, so an
// answer of zero bytes still counts as success.
int32_t UsbConnection::powerDown() {
    if (anyPipeOpen() || !control_) return 0;
    return control_->ioControl(IOCTL_POWER_DOWN, {}, {}) ? 1 : 0;
}

int32_t UsbConnection::powerUp() {
    if (!control_) return 0;
    const bool done = control_->ioControl(IOCTL_POWER_UP, {}, {}).has_value();
    base::sleepMs(kPowerUpPauseMs);
    return done ? 1 : 0;
}

}  // namespace layers::usb
