// The process's message-box handler. A box is answered outside the lock, so a handler that
// waits for its user never keeps another thread from asking.
#include "win/message_box.h"

#include <memory>
#include <mutex>
#include <utility>

namespace win {
namespace {

struct HandlerSlot {
    std::mutex mutex;
    std::shared_ptr<const MessageBoxHandler> handler;
};

HandlerSlot& slot() {
    static HandlerSlot* s = new HandlerSlot;  // outlives modules that ask at exit
    return *s;
}

}  // namespace

int32_t messageBox(const std::string& text, const std::string& caption, uint32_t style) {
    std::shared_ptr<const MessageBoxHandler> handler;
    {
        std::lock_guard lock(slot().mutex);
        handler = slot().handler;
    }
    return handler ? (*handler)(text, caption, style) : 0;
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
    auto next = handler ? std::make_shared<const MessageBoxHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(slot().mutex);
    std::shared_ptr<const MessageBoxHandler> previous = std::exchange(slot().handler, next);
    return previous ? *previous : MessageBoxHandler();
}

}  // namespace win
