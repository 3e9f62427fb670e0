#include "thread_ownership.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "win/thread.h"
#include "win/thread_end.h"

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

// Reached through a plain pointer (win/thread_end.h says why not a thread_local object).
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
