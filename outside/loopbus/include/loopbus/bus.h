// A bus in memory: nodes attach with a receive function; a frame one node sends is recorded and
// handed at once, on the sender's thread, to every other node, in the order they attached. A
// test injects frames as a node of its own (reaching every attached node) and reads the record.
//
// Frames are opaque here: a 7-byte address block and up to 1785 data bytes. The bus lock is
// never held while a receive function runs, so a receiver may send; a node detached while a
// delivery to it runs is freed when that delivery ends.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

namespace loopbus {

inline constexpr uint16_t kAddressSize = 7;

struct Frame {
    uint32_t node = 0;  // the sender; 0 for an injected frame
    uint8_t address[kAddressSize] = {};
    std::vector<uint8_t> data;
};

using Receive = std::function<void(const uint8_t* address, const uint8_t* data, uint16_t length)>;

class Bus {
  public:
    Bus() = default;
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // A node (never 0).
    uint32_t attach(Receive receive);
    void detach(uint32_t node);

    void send(uint32_t node, const uint8_t* address, const uint8_t* data, uint16_t length);
    void inject(const uint8_t* address, const uint8_t* data, uint16_t length) {
        send(0, address, data, length);
    }

    std::vector<Frame> frames() const;
    size_t frameCount() const;
    void clearFrames();
    // Stops recording (a benchmark's long runs); deliveries go on.
    void setRecording(bool on);

  private:
    struct Node {
        uint32_t id;
        Receive receive;
        uint32_t delivering = 0;
        bool detached = false;
    };

    mutable std::mutex mutex_;
    std::list<Node*> nodes_;
    std::vector<Frame> frames_;
    uint32_t lastId_ = 0;
    bool recording_ = true;
};

}  // namespace loopbus
