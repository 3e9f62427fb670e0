#include "win/debug_output.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace win {
namespace {

struct Channel {
    std::mutex mutex;
    DebugSink sink;
};

Channel& channel() {
    static Channel c;
    return c;
}

}  // namespace

void outputDebugString(std::string_view text) {
    Channel& c = channel();
    std::lock_guard lock(c.mutex);
    if (c.sink) {
        c.sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

ScopedDebugSink::ScopedDebugSink(DebugSink sink) {
    Channel& c = channel();
    std::lock_guard lock(c.mutex);
    previous_ = std::exchange(c.sink, std::move(sink));
}

ScopedDebugSink::~ScopedDebugSink() {
    Channel& c = channel();
    std::lock_guard lock(c.mutex);
    c.sink = std::move(previous_);
}

}  // namespace win
