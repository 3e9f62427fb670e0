#include "win/handle.h"

#include <mutex>
#include <unordered_map>

namespace win {
namespace {

// The process-wide handle table. Handles are process-wide by nature, so this is the one piece
// of global state of this file. It is never destroyed: objects may still be closed from
// thread-exit and static destructors.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<Handle, std::shared_ptr<KernelObject>> objects;
    Handle next = 4;
};

HandleTable& table() {
    static auto* t = new HandleTable;
    return *t;
}

// Ids step by 4 like the platform's, skipping 0, INVALID_HANDLE_VALUE and ids still open.
Handle nextFreeIdLocked(HandleTable& t) {
    for (;;) {
        Handle id = t.next;
        t.next += 4;
        if (id != 0 && id != INVALID_HANDLE_VALUE && !t.objects.count(id)) return id;
    }
}

}  // namespace

Handle addHandle(std::shared_ptr<KernelObject> object) {
    if (!object) return 0;
    auto& t = table();
    std::lock_guard lock(t.mutex);
    Handle id = nextFreeIdLocked(t);
    t.objects.emplace(id, std::move(object));
    return id;
}

std::shared_ptr<KernelObject> handleObject(Handle handle) {
    auto& t = table();
    {
        std::lock_guard lock(t.mutex);
        auto it = t.objects.find(handle);
        if (it != t.objects.end()) return it->second;
    }
    setLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool closeHandle(Handle handle) {
    std::shared_ptr<KernelObject> closing;
    auto& t = table();
    {
        std::lock_guard lock(t.mutex);
        auto it = t.objects.find(handle);
        if (it != t.objects.end()) {
            closing = std::move(it->second);
            t.objects.erase(it);
        }
    }
    if (!closing) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The object may be destroyed here, outside the table lock: its destructor may close
    // handles of its own.
    closing.reset();
    return true;
}

Handle duplicateHandle(Handle handle) {
    auto object = handleObject(handle);
    return object ? addHandle(std::move(object)) : 0;
}

}  // namespace win
