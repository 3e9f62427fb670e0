// The interface trace (interface_trace.h).
#include "trace/interface_trace.h"

#include <algorithm>
#include <cstdio>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "base/clock.h"
#include "binding/siblings.h"
#include "config/software_config.h"
#include "dabbrel/dabbrel.h"
#include "interp/interpreter.h"
#include "trace/admin_trace.h"
#include "trace/trace_prefix.h"

namespace kavolib::itrace {
namespace {

constexpr int32_t kTraceFileMode = 1;
constexpr std::size_t kBytesPerLine = 20;
constexpr int32_t kLastNamedProgram = 33;

int32_t levelOf(const KavoContext& context) {
    const TDevSect* device = deviceOf(context);
    return device ? device->ifhTrace : 0;
}

KavoContext* tracing(int32_t minimum) {
    KavoContext* context = currentContext();
    return context && levelOf(*context) >= minimum ? context : nullptr;
}

std::string dateTime() {
    const base::CalendarTime t = base::localTime();
    char text[64];
    std::snprintf(text, sizeof text, "%02d.%02d.%02d %02d:%02d:%02d", t.day, t.month, t.year,
                  t.hour, t.minute, t.second);
    return text;
}

// Prefix and, at level 3 and above, the time field.
std::string lineStart(KavoContext& context, bool timed = true) {
    std::string line = tracePrefix(&context);
    if (timed && levelOf(context) >= 3) {
        const uint32_t now = base::tickCount();
        context.traceElapsedMs += now - context.traceLastTick;
        context.traceLastTick = now;
        char field[24];
        std::snprintf(field, sizeof field, "[%10u] ", context.traceElapsedMs);
        line += field;
    }
    return line;
}

void write(const KavoContext& context, const std::string& text) {
    bound::logIt(context.traceFile, 0, text.c_str());
}

void dump(const char* operation, int32_t minimum, const char* label, const uint8_t* bytes,
          uint16_t length) {
    admtrace::Scope scope("itrace", operation, false);
    KavoContext* context = tracing(minimum);
    if (!context) return;
    std::string first = lineStart(*context) + label;
    const std::size_t indent = first.size();
    if (length == 0) {
        write(*context, first + "--\n");
        return;
    }
    std::string line = first;
    for (uint16_t i = 0; i < length; ++i) {
        if (i > 0 && i % kBytesPerLine == 0) {
            write(*context, line + "\n");
            line = tracePrefix(context) + std::string(indent - kTracePrefixWidth, ' ');
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
        line += hex;
    }
    write(*context, line + "\n");
}

}  // namespace

const char* programName(int32_t program) {
    // The interface trace names the programs an export or the open can start; the internal
    // subprograms beyond them are "ungueltig" here.
    return interp::programName(program > kLastNamedProgram ? -1 : program);
}

void newFile() {
    admtrace::Scope scope("itrace", "iTrcNewFile", false);
}

void begin() {
    admtrace::Scope scope("itrace", "iTrcBegin", false);
    KavoContext* context = tracing(1);
    if (!context) return;
    if (context->traceFile == -1) {
        const TKavoSysIni* system = systemSection();
        const char* unit = unitNameOf(context->unitIndex);
        const std::string name = std::string("ifh") + (unit ? unit : "") + ".trc";
        bound::traceInit(&context->traceFile, system ? system->tracePath : nullptr, name.c_str(),
                         kTraceFileMode);
        bound::setTraceFileSize(context->traceFile,
                                uint32_t(system ? system->maxTraceFileSize : 0) * 512u);
        if (!context->traceHeaderWritten) {
            write(*context, tracePrefix(context) + " >>>> Interface Communication Trace from " +
                                dateTime() + " <<<<\n");
            context->traceHeaderWritten = 1;
        }
    }
    if (levelOf(*context) > 2) {
        context->traceElapsedMs = 0;
        context->traceLastTick = base::tickCount();
    }
}

void function(int32_t program) {
    admtrace::Scope scope("itrace", "iTrcFunction", false);
    KavoContext* context = tracing(1);
    if (!context) return;
    std::string line = lineStart(*context) + programName(program);
    if (program == 0) line += " /" + dateTime();
    write(*context, line + "\n");
}

void input(const uint8_t* bytes, uint16_t length) {
    dump("iTrcInput", 1, " INPUT: ", bytes, length);
}
void output(const uint8_t* bytes, uint16_t length) {
    dump("iTrcOutput", 1, " OUTPUT: ", bytes, length);
}
void interfaceIn(const uint8_t* bytes, uint16_t length) {
    dump("iTrcInterfaceIn", 2, "  I -> D: ", bytes, length);
}
void interfaceOut(const uint8_t* bytes, uint16_t length) {
    dump("iTrcInterfaceOut", 2, "  D -> I: ", bytes, length);
}

void error(uint16_t error) {
    admtrace::Scope scope("itrace", "iTrcError", false);
    KavoContext* context = tracing(1);
    if (!context) return;
    char text[16] = "NO ERROR";
    if (error != 0) std::snprintf(text, sizeof text, "IFH_%04u", unsigned(error - 1));
    write(*context, lineStart(*context) + " ERROR: " + text + "\n");
}

void ddError(uint8_t state, uint8_t subCode, uint8_t third, uint8_t fourth) {
    admtrace::Scope scope("itrace", "iTrcDdError", false);
    KavoContext* context = tracing(1);
    if (!context || state != 0x81) return;
    char text[64];
    std::snprintf(text, sizeof text, "   DRIVERERROR: 0x%x:0x%x:0x%x\n", subCode, third, fourth);
    write(*context, lineStart(*context) + text);
}

void dpram(int32_t step, char marker, uint8_t byteA, uint8_t byteB, uint16_t wordA,
           uint16_t wordB) {
    admtrace::Scope scope("itrace", "iTrcDpram", false);
    KavoContext* context = tracing(4);
    if (!context) return;
    std::string line = "                DP:  0 - 00 00 0000 0000";
    auto place = [&line](uint32_t value, std::size_t last, std::size_t width) {
        char hex[16];
        const int n = std::snprintf(hex, sizeof hex, "%x", value);
        const std::size_t count = std::min<std::size_t>(std::size_t(n), width);
        line.replace(last + 1 - count, count, hex + (n - int(count)));
    };
    place(uint32_t(step), 21, 3);
    line[23] = marker;
    place(byteA, 26, 2);
    place(byteB, 29, 2);
    place(wordA, 34, 4);
    place(wordB, 39, 4);
    write(*context, tracePrefix(context) + line + "\n");
}

void dpramAdminList() {
    admtrace::Scope scope("itrace", "iTrcDpramAdminList", false);
    KavoContext* context = tracing(4);
    if (!context) return;
    write(*context,
          tracePrefix(context) + "                DP: DPRAM Administration List Error!\n");
    write(*context,
          tracePrefix(context) + "                DP: (One or more entries are out of range)\n");
}

void end() {
    admtrace::Scope scope("itrace", "iTrcEnd", false);
    bool anyTraces = false;
    for (const KavoContext& context : apiState().contexts)
        if (context.inUse && levelOf(context) != 0) anyTraces = true;
    KavoContext* context = currentContext();
    if (!anyTraces || !context || context->traceFile == -1) return;
    bound::traceClose(context->traceFile);
    context->traceFile = -1;
}

}  // namespace kavolib::itrace
