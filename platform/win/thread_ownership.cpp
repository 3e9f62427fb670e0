#include "thread_ownership.h"

#include <pthread.h>

#include <algorithm>
#include <map>
#include <mutex>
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

// Reached through a plain pointer (runAtThisThreadEnd says why not a thread_local object).
thread_local ThreadOwnership* tlsOwnership = nullptr;

void endThreadOwnership(void* list) {
    delete static_cast<ThreadOwnership*>(list);
    tlsOwnership = nullptr;
}

ThreadOwnership& ownership() {
    if (tlsOwnership == nullptr) {
        tlsOwnership = new ThreadOwnership;
        runAtThisThreadEnd(&endThreadOwnership, tlsOwnership);
    }
    return *tlsOwnership;
}

}  // namespace

void runAtThisThreadEnd(void (*atEnd)(void*), void* value) {
    // One key for each clean-up, as a key holds one value a thread. The clean-ups are few and
    // fixed (the two kinds of mutex); the keys are never freed, since threads may end after
    // the process's static teardown.
    struct Keys {
        std::mutex lock;
        std::map<void (*)(void*), pthread_key_t> byCleanUp;
    };
    static auto* keys = new Keys;
    pthread_key_t key{};
    {
        std::lock_guard<std::mutex> guard(keys->lock);
        auto it = keys->byCleanUp.find(atEnd);
        if (it == keys->byCleanUp.end()) {
            pthread_key_create(&key, atEnd);
            it = keys->byCleanUp.emplace(atEnd, key).first;
        }
        key = it->second;
    }
    pthread_setspecific(key, value);
}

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
