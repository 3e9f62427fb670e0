// The log message block.
#include "log_record.h"

#include <array>
#include <cstdio>

#include "base/text.h"

namespace spoorlog {
namespace {

// Bits 0..21 have names of their own, bits 22..30 share one, bit 31 is the trace bit.
constexpr std::array<std::string_view, 22> kNamedCategories = {
    "QzLogGeneral",       "QzLogError",          "QzLogInfo",          "QzLogWarning",
    "QzLogCTOR",          "QzLogDTOR",           "QzLogConfiguration", "QzLogToolDiag",
    "QzLogECMTest",       "QzLogECMProgramming", "QzLogLogging",       "QzLogReporting",
    "QzLogCalManagement", "QzLogSysAdmin",       "QzLogECMControl",    "QzLogMonitor",
    "QzLogRemoteAccess",  "QzLogEventNotify",    "QzLogHelp",          "QzLogSecurity",
    "QzLogParamAdjust",   "QzLogStructures"};

// The caller's text as it was printed with %s: up to its first U+0000.
std::string ansiUpToNul(std::u16string_view text) {
    // Without a terminator `find` gives npos, and `substr` cuts that count back to what is there,
    // so the whole text is converted. Text "ab", U+0000, "cd" gives "ab".
    return base::utf16ToAnsi(text.substr(0, text.find(u'\0')));
}

void appendElement(std::string& out, std::string_view tag, std::string_view value) {
    out += '\t';
    out += '<';
    out += tag;
    out += '>';
    out += value;
    out += "</";
    out += tag;
    out += ">\n";
}

}  // namespace

std::string_view levelName(int32_t level) {
    switch (level) {
        case 1:
            return "QzMediumLevel";
        case 2:
            return "QzHighLevel";
        default:
            return "QzLowLevel";
    }
}

std::string_view categoryName(int bit) {
    // The range test guards the table index: bit 21 still reads the last entry, while 22 to 30 and
    // anything outside 0..31 fall through to the shared name.
    if (bit >= 0 && bit < int(kNamedCategories.size())) return kNamedCategories[size_t(bit)];
    return bit == 31 ? "QzLogTrace" : "EmptyCategory";
}

std::string formRecord(const RecordFields& fields, const base::CalendarTime& localTime) {
    char stamp[64];
    // An ordinary date and time makes 19 characters. `snprintf` stops at the buffer's size and
    // terminates the text, so odd field values cannot run past `stamp`.
    std::snprintf(stamp, sizeof stamp, "%4d-%02d-%02dT%02d:%02d:%02d", int(localTime.year),
                  int(localTime.month), int(localTime.day), int(localTime.hour),
                  int(localTime.minute), int(localTime.second));

    std::string out = "\n<msg>\n";
    appendElement(out, "text", ansiUpToNul(fields.text));
    appendElement(out, "thread", std::to_string(fields.thread));
    appendElement(out, "file", ansiUpToNul(fields.file));
    appendElement(out, "line", std::to_string(fields.line));
    appendElement(out, "dateTime", stamp);
    appendElement(out, "level", levelName(fields.level));
    // Lowest bit first, one line for each set bit: categories 5 (bits 0 and 2) gives QzLogGeneral,
    // then QzLogInfo, and 0 gives no category line. The shifted one is unsigned so that bit 31 can
    // be tested like the others.
    for (int bit = 0; bit < 32; ++bit)
        if (fields.categories & (uint32_t(1) << bit))
            appendElement(out, "category", categoryName(bit));
    out += "</msg>\n";
    return out;
}

}  // namespace spoorlog
