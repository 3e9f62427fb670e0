// The logger's process-wide settings.
#include "log_settings.h"

#include <utility>

namespace spoorlog {

LogSettings& LogSettings::process() {
    // Released when the library unloads, with the last reference on the target stream.
    static LogSettings settings;
    return settings;
}

int32_t LogSettings::minimumLevel() const {
    std::lock_guard guard(mutex_);
    return minimumLevel_;
}

void LogSettings::setMinimumLevel(int32_t level) {
    std::lock_guard guard(mutex_);
    minimumLevel_ = level;
}

int32_t LogSettings::categoryMask() const {
    std::lock_guard guard(mutex_);
    return categoryMask_;
}

void LogSettings::setCategoryMask(int32_t mask) {
    std::lock_guard guard(mutex_);
    categoryMask_ = mask;
}

void LogSettings::setStream(IStream* stream) {
    com::Ptr<IStream> previous;
    {
        std::lock_guard guard(mutex_);
        previous = std::exchange(stream_, com::Ptr<IStream>(stream));
    }
    // `previous` goes here, outside the lock: its Release may run any code.
}

com::Ptr<IStream> LogSettings::targetFor(int32_t level, int32_t categories) const {
    std::lock_guard guard(mutex_);
    if (!stream_ || level < minimumLevel_ || (categories & categoryMask_) == 0) return nullptr;
    return stream_;
}

}  // namespace spoorlog
