// The process's system-mode monitor factory (cardsim/card_program.h).
#include <mutex>

#include "cardsim/card_program.h"
#include "cardsim/window_command_monitor.h"

namespace cardsim {
namespace {

// The cards answer in system mode through their window unless a process plugs in another
// monitor or removes it.
struct Registry {
    std::mutex mutex;
    SystemModeMonitorFactory factory = windowCommandMonitors();
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void setSystemModeMonitor(SystemModeMonitorFactory factory) {
    std::lock_guard guard(registry().mutex);
    registry().factory = std::move(factory);
}

SystemModeMonitorFactory systemModeMonitor() {
    std::lock_guard guard(registry().mutex);
    return registry().factory;
}

}  // namespace cardsim
