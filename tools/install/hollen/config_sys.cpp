// C:\config.sys lines for Windows 95 (OS class 1): the memory windows of the ISA cards must be
// excluded from the EMM386 memory manager, so config.sys must start with a HIMEM line and an
// EMM386 line that excludes them. Hollen tells which lines are missing and can rewrite the
// file: it comments out the old memory-manager lines with a marker ("REM *#* ", dropped at
// the next rewrite), puts its two lines first and keeps a numbered backup (config.000 ...).
// The other OS classes need no such lines.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "hollen/log.h"
#include "hollen/os_profile.h"
#include "win/install_root.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kConfigSys = "c:\\config.sys";
constexpr const char* kMarker = "REM *#* ";
constexpr size_t kMaxLine = 255;

struct ConfigLine {
    std::string text;  // as read, with its line end
    bool comment;
};

enum class ReadResult { ok, missing, failed };

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           base::ansiEqualNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view withoutIndent(std::string_view line) {
    size_t i = line.find_first_not_of(" \t");
    return i == std::string_view::npos ? std::string_view() : line.substr(i);
}

// The EMM386 line excluding every ISA card's memory window; empty when no card has one.
bool emm386Line(TDevInfo* list, std::string& line) {
    line = "device=" + hollen::osProfile().windowsDirectoryText + "\\emm386.exe ";
    bool excluded = false;
    for (TDevInfo* e = list; e; e = e->next) {
        uint32_t address = e->u.dpram.memAddress, size = e->u.dpram.memSize;
        if (!kavo::isIsaCard(e->type) || address == 0 || size == 0) continue;
        char exclusion[32];
        std::snprintf(exclusion, sizeof exclusion, "X=%X-%X ", address / 16,
                      uint32_t((uint64_t(address) + size - 1) / 16));
        line += exclusion;
        excluded = true;
    }
    line += "NOEMS\n";
    if (!excluded) line.clear();
    if (line.size() <= kMaxLine) return true;
    hollen::processLog().write(1, "GetEMM386 failed\r\n");
    return false;
}

bool himemLine(std::string& line) {
    line = "device=" + hollen::osProfile().windowsDirectoryText + "\\himem.sys\n";
    if (line.size() <= kMaxLine) return true;
    hollen::processLog().write(1, "GethimemSys failed\r\n");
    return false;
}

// The kept lines of config.sys (lines Hollen commented out before are dropped), each read in
// pieces of up to 255 characters as the system's line reader does.
ReadResult readConfigSys(std::vector<ConfigLine>& lines) {
    lines.clear();
    FILE* file = std::fopen(win::toNativePath(kConfigSys).c_str(), "rb");
    if (file == nullptr) return ReadResult::missing;
    char buffer[kMaxLine + 1];
    while (std::fgets(buffer, sizeof buffer, file)) {
        std::string_view test = withoutIndent(buffer);
        if (startsWithNoCase(test, kMarker)) continue;
        lines.push_back({buffer, startsWithNoCase(test, "REM ")});
    }
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (!failed) return ReadResult::ok;
    hollen::processLog().write(1, "GetConfigSysLines failed\r\n");
    return ReadResult::failed;
}

// A line as compared: a CR before its line feed is left out, as config.sys normally ends its
// lines with CR LF and Hollen's own lines end with a line feed alone.
std::string_view withoutCarriageReturn(std::string_view line) {
    if (line.ends_with("\r\n")) return line.substr(0, line.size() - 2);
    if (line.ends_with('\n')) return line.substr(0, line.size() - 1);
    return line;
}

bool sameLine(std::string_view fileLine, std::string_view line) {
    return base::ansiEqualNoCase(withoutCarriageReturn(withoutIndent(fileLine)),
                                 withoutCarriageReturn(line));
}

// The first active line is the HIMEM line and the kept line after it the EMM386 line.
bool linesInPlace(const std::vector<ConfigLine>& lines, const std::string& himem,
                  const std::string& emm386) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].comment) continue;
        return sameLine(lines[i].text, himem) && i + 1 < lines.size() &&
               sameLine(lines[i + 1].text, emm386);
    }
    return false;
}

// Hollen's own line with the line end the file's lines have (the first one that has one).
std::string inFileLineEnds(const std::string& line, const std::vector<ConfigLine>& kept) {
    for (const ConfigLine& k : kept) {
        if (!k.text.ends_with('\n')) continue;
        if (!k.text.ends_with("\r\n")) return line;
        return line.substr(0, line.size() - 1) + "\r\n";
    }
    return line;
}

enum class Needed { nothing, lines, failed };

struct Plan {
    std::string himem, emm386;     // the lines config.sys must start with
    std::vector<ConfigLine> kept;  // the file's kept lines
};

// What config.sys still needs. A failure is logged with failMessage, except a missing
// config.sys, which fails without a message.
Needed makePlan(TDevInfo* list, Plan& plan, const char* failMessage) {
    bool missingFile = false;
    bool built = emm386Line(list, plan.emm386);
    if (built && plan.emm386.empty()) return Needed::nothing;
    built = built && himemLine(plan.himem);
    if (built) {
        ReadResult read = readConfigSys(plan.kept);
        missingFile = read == ReadResult::missing;
        if (read == ReadResult::ok)
            return linesInPlace(plan.kept, plan.himem, plan.emm386) ? Needed::nothing
                                                                    : Needed::lines;
    }
    if (!missingFile) hollen::processLog().write(1, failMessage);
    return Needed::failed;
}

bool writeLines(const fs::path& path, const std::vector<std::string>& lines) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool complete = true;
    for (const std::string& line : lines)
        complete &= std::fwrite(line.data(), 1, line.size(), file) == line.size();
    complete &= std::fclose(file) == 0;
    return complete;
}

// Copies config.sys to the first free c:\config.000 .. config.999.
fs::path backUp(const fs::path& configSys) {
    for (int number = 0; number < 1000; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "c:\\config.%.3d", number);
        fs::path backup = win::toNativePath(name);
        std::error_code ec;
        if (fs::copy_file(configSys, backup, fs::copy_options::none, ec)) return backup;
        if (!fs::exists(backup, ec)) return {};  // the copy failed for another reason
    }
    return {};
}

bool rewriteConfigSys(const std::string& himem, const std::string& emm386,
                      const std::vector<ConfigLine>& kept) {
    std::vector<std::string> lines{inFileLineEnds(himem, kept), inFileLineEnds(emm386, kept)};
    for (const ConfigLine& line : kept) {
        std::string lower = base::ansiLower(line.text);
        bool memoryManager = lower.find("emm386.exe") != std::string::npos ||
                             lower.find("himem.sys") != std::string::npos;
        if (!line.comment && line.text.size() > 9 && memoryManager)
            lines.push_back(kMarker + line.text);
        else
            lines.push_back(line.text);
    }
    fs::path configSys = win::toNativePath(kConfigSys);
    fs::path backup = backUp(configSys);
    if (backup.empty()) return false;
    std::error_code ec;
    if (!fs::remove(configSys, ec)) {
        fs::remove(backup, ec);
        return false;
    }
    if (writeLines(configSys, lines)) return true;
    fs::copy_file(backup, configSys, fs::copy_options::overwrite_existing, ec);
    fs::remove(backup, ec);
    return false;
}

int32_t configSysEntries9x(TDevInfo* list, char* buffer, uint32_t size) {
    const char* failed = "GetConfigSysEntries9x failed\r\n";
    if (buffer == nullptr || size == 0) {
        hollen::processLog().write(1, failed);
        return 0;
    }
    buffer[0] = '\0';
    Plan plan;
    switch (makePlan(list, plan, failed)) {
        case Needed::nothing:
            return 1;
        case Needed::failed:
            return 0;
        case Needed::lines:
            break;
    }
    std::string text;
    size_t room = size;
    for (const std::string* line : {&plan.himem, &plan.emm386}) {
        if (line->size() < room) {
            text += *line;
            room -= line->size();
        }
    }
    std::snprintf(buffer, size, "%s", text.c_str());
    return 1;
}

int32_t addMemExclude9x(TDevInfo* list, int32_t* changed) {
    const char* failed = "AddMemExcludeToConfigSys9x failed\r\n";
    int32_t ignored = 0;
    int32_t& flag = changed ? *changed : ignored;
    flag = 0;
    Plan plan;
    switch (makePlan(list, plan, failed)) {
        case Needed::nothing:
            return 1;
        case Needed::failed:
            return 0;
        case Needed::lines:
            break;
    }
    flag = 1;
    if (rewriteConfigSys(plan.himem, plan.emm386, plan.kept)) return 1;
    hollen::processLog().write(1, failed);
    return 0;
}

}  // namespace

extern "C" int32_t GetConfigSysEntries(TDevInfo* list, char* buffer, uint32_t size) {
    switch (hollen::osClass()) {
        case 1:
            return configSysEntries9x(list, buffer, size);
        case 2:
        case 4:
            if (buffer && size) buffer[0] = '\0';
            return 1;
    }
    return 0;
}

extern "C" int32_t AddMemExcludeToConfigSys(TDevInfo* list, int32_t* changed) {
    switch (hollen::osClass()) {
        case 1:
            return addMemExclude9x(list, changed);
        case 2:
        case 4:
            return 1;
    }
    return 0;
}
