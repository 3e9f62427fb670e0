// The process's system-mode monitor factory (cardsim/card_program.h).
#include <mutex>

#include "cardsim/card_program.h"

namespace cardsim {
namespace {

struct Registry {
    std::mutex mutex;
    SystemModeMonitorFactory factory;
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
