#include "module_logger.h"

#include <mutex>

#include "com/activation.h"
#include "com/com_error.h"

namespace arbolt {

namespace {
// Released by the module's static destruction, when the library unloads.
struct NodeLogger {
    std::mutex lock;
    com::Ptr<IQzLog> logger;
};
NodeLogger& nodeLogger() {
    static NodeLogger shared;
    return shared;
}
}  // namespace

com::Ptr<IQzLog> createLogger() {
    com::Ptr<IQzLog> logger;
    com::check(com::createInstance("Halvard.Logger", logger, nullptr, CLSCTX_ALL));
    return logger;
}

void ensureNodeLogger() {
    NodeLogger& shared = nodeLogger();
    std::lock_guard guard(shared.lock);
    if (!shared.logger) shared.logger = createLogger();
}

}  // namespace arbolt
