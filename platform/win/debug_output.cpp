#include "win/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace win {
namespace {

struct Channel {
    std::mutex mutex;
    DebugSink sink;
};

Channel& channel() {
    static Channel* c = new Channel;  // outlives static destructors: texts may come at exit
    return *c;
}

}  // namespace

void outputDebugString(std::string_view text) {
    Channel& c = channel();
    std::lock_guard lock(c.mutex);
    if (c.sink) {
        c.sink(text);
        return;
    }
    // Read at every text, as the debugger is attached or not at any moment; the texts are few.
    const char* destination = std::getenv(kDebugOutputVariable);
    if (destination == nullptr || *destination == '\0') return;
    if (std::strcmp(destination, kDebugOutputStderr) == 0) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
        return;
    }
    if (std::FILE* file = std::fopen(destination, "ab")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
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
