// The queue of received messages between the reader thread and RP1210_ReadMessage: blocks in
// arrival order, no size limit, one lock, and an auto-reset event signalled on every append.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "win/sync.h"

namespace kestrum {

// RP1210MessageBlock: one queued message or error.
struct MessageBlock {
    static constexpr int16_t kErrorKind = -2;
    static constexpr size_t kMaxData = 1798;  // 4-byte time stamp and the message

    int16_t kind = 0;
    int16_t code = 0;     // RP1210 code of an error block; 0 in a message
    uint16_t length = 0;  // bytes of data
    std::array<uint8_t, kMaxData> data{};

    bool isError() const { return kind == kErrorKind; }
    void clear() {
        kind = 0;
        code = 0;
        length = 0;
    }
};

class ReceiveQueue {
  public:
    ReceiveQueue();

    void append(std::unique_ptr<MessageBlock> block);
    // The first block, or nullptr when the queue is empty.
    std::unique_ptr<MessageBlock> take();
    void clear();
    size_t size() const;
    // Waits up to `ms` for an append since the last wait that saw one; true when one came.
    bool waitForAppend(uint32_t ms);

  private:
    mutable std::mutex lock_;
    std::deque<std::unique_ptr<MessageBlock>> blocks_;
    std::shared_ptr<win::Event> appended_;
};

}  // namespace kestrum
