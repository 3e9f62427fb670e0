/*
 * Waits for an event with an ApiUnlocked object alive across the wait if this thread holds the API
 * lock.
 */
#include "driver/thread_wait.h"

#include <optional>

#include "admin/api_state.h"
#include "win/sync.h"

namespace kavolib::driver {

uint32_t waitOnThread(win::Handle event, uint32_t ms) {
    std::optional<ApiUnlocked> unlocked;
    if (apiLock().heldByThisThread()) unlocked.emplace();
    return win::waitForSingleObject(event, ms);
}

}  // namespace kavolib::driver
