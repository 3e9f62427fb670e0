// nameSimThread; see vornmodule/sim_thread.h.
#include "vornmodule/sim_thread.h"

#include <pthread.h>

#include <string>

namespace vornmodule {

void nameSimThread(const char* role) {
    // The name's room, its terminating zero left out.
    constexpr std::size_t kNameRoom = 15;
    const std::string name = (std::string(kSimThreadPrefix) + role).substr(0, kNameRoom);
    pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace vornmodule
