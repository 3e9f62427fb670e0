#include "win/thread_end.h"

#include <pthread.h>

#include <map>
#include <mutex>

namespace win {

void runAtThisThreadEnd(void (*atEnd)(void*), void* value) {
    // One key for each clean-up, as a key holds one value a thread. The clean-ups are few and
    // fixed (the two kinds of mutex, the component runtime's error information); the keys are
    // never freed, since threads may end after the process's static teardown.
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

}  // namespace win
