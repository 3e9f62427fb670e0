// The administration trace: one file per process ("trace<pid>.ifh" in the configured trace
// path) written through the trace library, in which the system layer, interpreter and
// operations record their entry and exit, values, program names and interpreter steps.
//
// A line is written only when a software configuration is loaded, its SystemTraceIfh is on,
// the line's mask bit is in SystemTraceIfhLevel, and the module and function filters
// (SystemTraceIfhModul, SystemTraceIfhFunction) are empty or equal the line's names (with
// case). A line is the trace column (trace_prefix.h), one blank per nesting level, the
// content, cut to 98 characters with its line end kept. A failing trace library never stops
// the API: its lines are simply not written.
//
// Process-wide. Lines come from API calls under the API lock; the nesting depth and the file
// handle have their own lock so that a line never interleaves with another.
#pragma once

#include <cstdint>
#include <string_view>

namespace kavolib::admtrace {

// Line masks.
inline constexpr uint32_t kEnterLeave = 1, kSteps = 2, kPrograms = 4, kConfigValues = 8,
                          kParameters = 16, kFilePaths = 32;
inline constexpr std::size_t kMaxLine = 98;

// Opens the file when SystemTraceIfh is on and none is open (mode 2, size MaxTraceFileSize ×
// 512 bytes); closes it.
void open();
void close();
bool isOpen();
// Passes a new maximum size (MaxTraceFileSize × 512) to the open file.
void setFileSize(int32_t maxTraceFileSize);

// api: a system-layer function that an export calls ("===> "), else an internal one ("---> ").
// enter answers whether its line was written; leave writes its line when the matching entry
// line was, so that entry and exit lines and the depth stay paired even when the settings
// change inside the function.
bool enter(std::string_view module, std::string_view function, bool api);
void leave(std::string_view function, bool api);
// name, relation ("=", "<=", "=>"), "0x" and the value in hexadecimal.
void value(std::string_view module, std::string_view function, uint32_t mask,
           std::string_view name, std::string_view relation, int32_t number);
void text(std::string_view module, std::string_view function, uint32_t mask,
          std::string_view name, std::string_view relation, std::string_view content);
// "Function: " and the program's name.
void program(std::string_view module, std::string_view function, std::string_view programName);
// "MC = " counter, " - 0x" op, ":0x" arg1, ":" arg2.
void step(std::string_view module, std::string_view function, int32_t counter, uint16_t op,
          uint16_t arg1, int32_t arg2);

// Forgets the open file and the depth after the trace library was unbound.
void resetAfterUnbind();

// Entry and exit lines of one function.
class Scope {
public:
    Scope(std::string_view module, std::string_view function, bool api)
        : function_(function), api_(api), entered_(enter(module, function, api)) {}
    ~Scope() {
        if (entered_) leave(function_, api_);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    std::string_view function_;
    bool api_;
    bool entered_;
};

}  // namespace kavolib::admtrace
