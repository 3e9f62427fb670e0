#include "thread_ownership.h"

#include <pthread.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "win/thread.h"

namespace win::detail {
namespace {

struct Owned {
    std::shared_ptr<KernelObject> object;
    ThreadEndHandler onEnd;
};

// Handed over when the thread ends: every object still owned goes to its handler.
struct ThreadOwnership {
    std::vector<Owned> owned;
    ~ThreadOwnership() {
        const uint32_t self = currentThreadId();
        // A handler may not add to this list, but take the list out before calling anyway.
        auto ending = std::move(owned);
        for (auto& o : ending) o.onEnd(*o.object, self);
    }
};

// The thread's list is reached through a plain pointer and ended by a thread key, not kept
// in a thread_local with a destructor: the C++ runtime registers such a destructor on the
// thread's first use of it under the loader's lock. A thread taking its first mutex while it
// held a lock then waited for a library being unloaded on another thread, whose destructors
// (run under the loader's lock) waited for that same lock.
thread_local ThreadOwnership* tlsOwnership = nullptr;

void endThreadOwnership(void* list) {
    delete static_cast<ThreadOwnership*>(list);
    tlsOwnership = nullptr;
}

pthread_key_t ownershipKey() {
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        pthread_key_create(&made, &endThreadOwnership);
        return made;
    }();
    return key;
}

ThreadOwnership& ownership() {
    if (tlsOwnership == nullptr) {
        tlsOwnership = new ThreadOwnership;
        pthread_setspecific(ownershipKey(), tlsOwnership);
    }
    return *tlsOwnership;
}

}  // namespace

void noteOwnedByThisThread(std::shared_ptr<KernelObject> object, ThreadEndHandler onEnd) {
    ownership().owned.push_back({std::move(object), onEnd});
}

void noteReleasedByThisThread(const KernelObject* object) {
    if (tlsOwnership == nullptr) return;
    auto& owned = tlsOwnership->owned;
    auto it = std::find_if(owned.begin(), owned.end(),
                           [&](const Owned& o) { return o.object.get() == object; });
    if (it == owned.end()) return;
    // Drop the reference outside the vector: the object's destructor must not see it half-erased.
    auto keep = std::move(it->object);
    owned.erase(it);
}

}  // namespace win::detail
