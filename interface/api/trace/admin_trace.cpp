// The administration trace (admin_trace.h).
#include "trace/admin_trace.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "admin/api_state.h"
#include "binding/siblings.h"
#include "config/software_config.h"
#include "trace/trace_prefix.h"

namespace kavolib::admtrace {
namespace {

struct TraceState {
    std::mutex mutex;
    int32_t handle = -1;
    int16_t depth = 0;
};

TraceState& traceState() {
    static auto* state = new TraceState;
    return *state;
}

bool filterPasses(const char* filter, std::string_view name) {
    return !filter || !filter[0] || name == filter;
}

bool wanted(uint32_t mask, std::string_view module, std::string_view function) {
    const TKavoSysIni* system = systemSection();
    if (!system || system->systemTraceIfh == 0) return false;
    if ((uint32_t(system->systemTraceIfhLevel) & mask) == 0) return false;
    return filterPasses(system->systemTraceIfhModul, module) &&
           filterPasses(system->systemTraceIfhFunction, function);
}

// Writes prefix, indentation and content, cut to the line limit with its line end kept.
void writeLocked(TraceState& state, const std::string& content) {
    std::string line = tracePrefix(currentContext());
    line.append(std::size_t(state.depth), ' ');
    line += content;
    if (line.size() > kMaxLine) {
        line.resize(kMaxLine - 1);
        line += '\n';
    }
    bound::logIt(state.handle, 0, line.c_str());
}

std::string hex(uint32_t value, int width = 0) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", width, value);
    return text;
}

}  // namespace

void open() {
    TraceState& state = traceState();
    std::lock_guard lock(state.mutex);
    const TKavoSysIni* system = systemSection();
    if (!system || system->systemTraceIfh == 0 || state.handle != -1) return;
    char name[32];
    std::snprintf(name, sizeof name, "trace%x.ifh", unsigned(getpid()));
    int32_t handle = -1;
    if (bound::traceInit(&handle, system->tracePath, name, 2) == 0) handle = -1;
    state.handle = handle;
    if (handle != -1)
        bound::setTraceFileSize(handle, uint32_t(system->maxTraceFileSize) * 512u);
}

void close() {
    TraceState& state = traceState();
    std::lock_guard lock(state.mutex);
    if (state.handle == -1) return;
    bound::traceClose(state.handle);
    state.handle = -1;
}

bool isOpen() {
    TraceState& state = traceState();
    std::lock_guard lock(state.mutex);
    return state.handle != -1;
}

void setFileSize(int32_t maxTraceFileSize) {
    TraceState& state = traceState();
    std::lock_guard lock(state.mutex);
    if (state.handle != -1)
        bound::setTraceFileSize(state.handle, uint32_t(maxTraceFileSize) * 512u);
}

void resetAfterUnbind() {
    TraceState& state = traceState();
    std::lock_guard lock(state.mutex);
    state.handle = -1;
    state.depth = 0;
}

bool enter(std::string_view module, std::string_view function, bool api) {
    if (!wanted(kEnterLeave, module, function)) return false;
    TraceState& state = traceState();
    std::lock_guard lock(state.mutex);
    writeLocked(state, std::string(api ? "===> " : "---> ") + std::string(function) + " (" +
                           std::string(module) + ")\n");
    ++state.depth;
    return true;
}

void leave(std::string_view function, bool api) {
    TraceState& state = traceState();
    std::lock_guard lock(state.mutex);
    if (state.depth > 0) --state.depth;
    writeLocked(state, std::string(api ? "<=== " : "<--- ") + std::string(function) + "\n");
}

void value(std::string_view module, std::string_view function, uint32_t mask,
           std::string_view name, std::string_view relation, int32_t number) {
    if (!wanted(mask, module, function)) return;
    TraceState& state = traceState();
    std::lock_guard lock(state.mutex);
    writeLocked(state, std::string(name) + std::string(relation) + "0x" +
                           hex(uint32_t(number)) + "\n");
}

void text(std::string_view module, std::string_view function, uint32_t mask,
          std::string_view name, std::string_view relation, std::string_view content) {
    if (!wanted(mask, module, function)) return;
    TraceState& state = traceState();
    std::lock_guard lock(state.mutex);
    writeLocked(state, std::string(name) + std::string(relation) + std::string(content) + "\n");
}

void program(std::string_view module, std::string_view function, std::string_view programName) {
    if (!wanted(kPrograms, module, function)) return;
    TraceState& state = traceState();
    std::lock_guard lock(state.mutex);
    writeLocked(state, "Function: " + std::string(programName) + "\n");
}

void step(std::string_view module, std::string_view function, int32_t counter, uint16_t op,
          uint16_t arg1, int32_t arg2) {
    if (!wanted(kSteps, module, function)) return;
    TraceState& state = traceState();
    std::lock_guard lock(state.mutex);
    writeLocked(state, "MC = " + std::to_string(counter) + " - 0x" + hex(op, 4) + ":0x" +
                           hex(arg1) + ":" + std::to_string(arg2) + "\n");
}

}  // namespace kavolib::admtrace
