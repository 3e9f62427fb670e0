/*
 * Passes blocks between threads by ownership: append moves one in, take moves the oldest out.
 */
#include "receive_queue.h"

namespace kestrum {

ReceiveQueue::ReceiveQueue() : appended_(win::Event::create(false, false)) {}

void ReceiveQueue::append(std::unique_ptr<MessageBlock> block) {
    {
        std::lock_guard guard(lock_);
        blocks_.push_back(std::move(block));
    }
    // Several appends before a wait leave just one signal, so after waking, call take until it
    // gives nullptr.
    appended_->set();
}

std::unique_ptr<MessageBlock> ReceiveQueue::take() {
    std::lock_guard guard(lock_);
    if (blocks_.empty()) return nullptr;
    std::unique_ptr<MessageBlock> block = std::move(blocks_.front());
    blocks_.pop_front();
    return block;
}

void ReceiveQueue::clear() {
    std::lock_guard guard(lock_);
    blocks_.clear();
}

size_t ReceiveQueue::size() const {
    std::lock_guard guard(lock_);
    return blocks_.size();
}

bool ReceiveQueue::waitForAppend(uint32_t ms) {
    return appended_->wait(ms) == win::WAIT_OBJECT_0;
}

}  // namespace kestrum
