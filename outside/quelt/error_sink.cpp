// The one channel for human-readable reports of the communications library: see
// quelt/quelt.h for the contract. The lock below orders the reports a test captures, the
// sink's only state besides that capture; the debug output keeps its own order.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "quelt/quelt.h"
#include "win/debug_output.h"

namespace {

struct Sink {
    std::mutex mutex;
    QueltCapture capture = nullptr;
    void* context = nullptr;
};

Sink& sink() {
    static Sink* s = new Sink;  // outlives static destructors: reports may come at exit
    return *s;
}

bool isLineBreak(char c) {
    return c == '\n' || c == '\r';
}

}  // namespace

extern "C" int tvlError(const char* format, ...) {
    if (format == nullptr) return -1;
    // One spare byte for the line end the debug output gets.
    char line[QUELT_MAX_REPORT + 1];
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(line, QUELT_MAX_REPORT, format, args);
    va_end(args);
    if (formatted < 0) return -1;

    size_t end = std::min<size_t>(size_t(formatted), QUELT_MAX_REPORT - 1);
    size_t begin = 0;
    while (begin < end && isLineBreak(line[begin])) ++begin;
    while (end > begin && isLineBreak(line[end - 1])) --end;
    if (begin == end) return formatted;
    for (size_t i = begin; i < end; ++i)
        if (isLineBreak(line[i])) line[i] = ' ';

    Sink& s = sink();
    std::unique_lock lock(s.mutex);
    if (s.capture != nullptr) {
        line[end] = '\0';
        s.capture(line + begin, s.context);
        return formatted;
    }
    lock.unlock();  // the debug output serialises its texts itself
    line[end] = '\n';
    win::outputDebugString(std::string_view(line + begin, end + 1 - begin));
    return formatted;
}

extern "C" void queltSetCapture(QueltCapture capture, void* context) {
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    s.capture = capture;
    s.context = context;
}
