// GenerateFirmware: the generation steps from package script to load configuration and copied
// binaries. The first failure stops the generation with its result; files written before it
// stay, and fmerror.log keeps the messages that explain it.
//
// Every file the generation writes must lie in the destination folder ([PACKAGE] Zielpfad) or
// the folder of the package script: a script is data, and must not be able to overwrite files
// elsewhere. Such a write is refused with 0xF010 before anything is written there.
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "generator_logs.h"
#include "include_readers.h"
#include "load_configuration_writer.h"
#include "locating.h"
#include "ostrel/ostrel.h"
#include "package_paths.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Turns a package script into a load configuration and copies the files that belong to it.
// GenerateFirmware, the exported C entry, opens the error log and starts one Generation, whose run
// method calls the steps in a fixed order. The steps pass their results on through members:
// readPackage sets the header, target and include paths, the include readers fill firmware_,
// protocols_ and lists_, and the placing steps work on those elements before writeConfiguration
// writes them out. A step returns 0 or a result code, and the first nonzero code ends the run and
// reaches the caller.
constexpr uint32_t kMaxCopyFiles = 100;

// One object serves one run, because its lists and allowed folders are filled along the way and
// not reset. The logs belong to the caller and must outlive it.
class Generation {
public:
    explicit Generation(GeneratorLogs& logs) : logs_(logs) {}

    uint32_t run(const char* scriptText, const char* logFile) {
        // The log file is optional: without a name none is opened, and the info messages are
        // dropped.
        if (logFile && *logFile) {
            fs::path logPath;
            if (uint32_t r = fullPath(logFile, false, logPath, logs_)) return r;
            if (!logs_.openLogFile(logPath)) return kOstrelLogFile;
        }
        fs::path scriptPath;
        if (uint32_t r = fullPath(scriptText, true, scriptPath, logs_)) return r;
        logs_.info("Scriptfile %s found.\n", scriptPath.c_str());
        const ScriptFile script(scriptPath);
        // The destination folder joins the allowed ones in readPackage, as soon as it is known.
        // Both must be registered before the first guarded write.
        guard_.allow(scriptPath.parent_path());

        if (uint32_t r = readPackage(script)) return r;
        if (uint32_t r = readFirmwareInclude(ScriptFile(firmwareInclude_), firmware_, lists_,
                                             logs_)) {
            logs_.error("Something went wrong while analyzing the firmware include file!\n");
            return r;
        }
        bool optimize = false;
        if (uint32_t r = readProtocolsSection(script, optimize)) return r;
        if (uint32_t r = readProtocolsInclude(ScriptFile(protocolsInclude_), protocols_, lists_,
                                              logs_)) {
            logs_.error("Something went wrong while analyzing the protocols include file!\n");
            return r;
        }
        // Needs cnfStart from the firmware include, and has to come before the flash assignment
        // and the writing, which use the element's columns.
        placeConfiguration();
        if (uint32_t r = locateElements(lists_.protocols, firmware_, optimize, logs_)) {
            logs_.error("Something went wrong while generating the location table!\n");
            return r;
        }
        if (uint32_t r = assignFlash()) return r;
        if (uint32_t r = writeConfiguration()) return r;
        // CopyBinToDest governs only the module binaries; the files listed under [COPY] are copied
        // either way.
        if (copyBinaries_)
            if (uint32_t r = copyBinaries()) return r;
        if (uint32_t r = copyExtraFiles(script)) return r;
        logs_.info("Success!\n");
        return 0;
    }

private:
    // Serves absent entries and unusable values alike, and returns the result code so that callers
    // can log and leave in one statement.
    uint32_t missing(const char* section, const char* key) {
        logs_.error("Section [%s]: Entry %s not found or invalid configuration\n", section, key);
        return kOstrelScriptEntry;
    }

    uint32_t readPackage(const ScriptFile& script) {
        auto version = script.text("PACKAGE", "Version");
        if (!version) return missing("PACKAGE", "Version");
        logs_.info("[PACKAGE] Version ist %s .\n", version->c_str());
        auto title = script.text("PACKAGE", "Titel");
        if (!title) return missing("PACKAGE", "Titel");
        logs_.info("[PACKAGE] Titel ist %s .\n", title->c_str());
        // Longer texts are cut to 31 and 71 characters without an error; the log has already shown
        // them in full.
        header_ = {version->substr(0, 31), title->substr(0, 71)};

        auto target = script.text("PACKAGE", "Zielpfad");
        if (!target) return missing("PACKAGE", "Zielpfad");
        if (uint32_t r = fullPath(*target, false, targetFolder_, logs_)) return r;
        logs_.info("[PACKAGE] Zielpfad ist %s .\n", targetFolder_.c_str());
        guard_.allow(targetFolder_);

        auto name = script.text("PACKAGE", "Zieldatei");
        if (!name) return missing("PACKAGE", "Zieldatei");
        if (uint32_t r = translatePath(*name, targetName_, logs_)) return r;
        logs_.info("[PACKAGE] Zieldatei ist %s .\n", targetName_.c_str());

        // A missing entry counts as YES. The comparison is exact, so any other text, even "yes",
        // turns copying off.
        copyBinaries_ = script.text("PACKAGE", "CopyBinToDest").value_or("YES") == "YES";
        return optionalInclude(script, "FIRMWARE", firmwareInclude_);
    }

    // Without an Include entry the script itself takes the place of the include file, so one file
    // can hold all the sections.
    uint32_t optionalInclude(const ScriptFile& script, const char* section, fs::path& out) {
        auto include = script.text(section, "Include");
        if (!include) {
            out = script.path();
            return 0;
        }
        if (uint32_t r = fullPath(*include, true, out, logs_)) return r;
        logs_.info("[%s] Include ist %s .\n", section, out.c_str());
        return 0;
    }

    uint32_t readProtocolsSection(const ScriptFile& script, bool& optimize) {
        if (uint32_t r = optionalInclude(script, "PROTOCOLS", protocolsInclude_)) return r;
        const std::string value = script.text("PROTOCOLS", "Optimize").value_or("NO");
        // Stricter than CopyBinToDest: a missing entry means NO, but a value other than exactly
        // YES or NO ends the run.
        if (value != "YES" && value != "NO") return missing("PROTOCOLS", "Optimize");
        logs_.info("[PROTOCOLS] Optimize ist %s .\n", value.c_str());
        optimize = value == "YES";
        return 0;
    }

    // Writes the start address into columns 5 and 7 (indexes 4 and 6) as hexadecimal text, so
    // 0x8000 becomes "8000". A "?" in column 5 is replaced, and the element no longer counts as
    // unplaced. Only the first element named CONFIG is set; without one nothing changes.
    void placeConfiguration() {
        for (Element& e : lists_.configuration) {
            if (e.name() != "CONFIG") continue;
            e.column[4] = e.column[6] = hexText(firmware_.cnfStart);
            return;
        }
    }

    // Without flash blocks there is nothing to assign, which counts as success. Otherwise the
    // first element that cannot be assigned ends the run, and the message tells which list it came
    // from.
    uint32_t assignFlash() {
        if (firmware_.flashBlocks.empty()) return 0;
        const struct {
            ElementList* list;
            const char* message;
        } order[] = {{&lists_.applications, "Couldn't assign application to flash memory\n"},
                     {&lists_.configuration, "Couldn't assign configuration to flash memory\n"},
                     {&lists_.protocols, "Couldn't assign protocol table to flash memory\n"}};
        for (const auto& step : order) {
            for (Element& e : *step.list) {
                if (assignToFlash(firmware_, e)) continue;
                logs_.error("%s", step.message);
                return kOstrelFlash;
            }
        }
        return 0;
    }

    uint32_t writeConfiguration() {
        // Normalised before the check, so that ".." is resolved first: /out/../x is judged as /x.
        // An absolute file name would replace the target folder in the join, and the check covers
        // that case too.
        const fs::path target = (targetFolder_ / nativePath(targetName_)).lexically_normal();
        if (uint32_t r = guard_.check(target, logs_)) return r;
        if (writeLoadConfiguration(target, header_, firmware_, protocols_, lists_)) return 0;
        // Must come straight after the failed write, because it reports errno, which later calls
        // may change.
        logs_.systemError();
        logs_.error("Something went wrong while opening the destination file\n");
        logs_.error("Path:%s___\nFile:%s___\nAbsolute:%s___\n", targetFolder_.c_str(),
                    targetName_.c_str(), target.c_str());
        logs_.error("If you see any blanks in the lines above, check your environment vars and\n");
        logs_.error("your INI-files and remove them.");
        return kOstrelDestination;
    }

    // Both the module binaries and the [COPY] files pass through here, so the folder check before
    // the copy holds for both.
    uint32_t copyFile(const fs::path& source, const fs::path& target) {
        if (uint32_t r = guard_.check(target, logs_)) return r;
        std::error_code error;
        // A binary that already lies where it is to go (the interface API's packages keep
        // their binaries in the destination folder) is left as it is.
        if (fs::exists(target, error) && fs::equivalent(source, target, error)) return 0;
        // An existing target is overwritten. On success copy_file clears the error, so one left by
        // the tests above is not taken for a failed copy.
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
        if (!error) return 0;
        logs_.error("Could not copy file %s\n", source.c_str());
        logs_.error("to %s!\n", target.c_str());
        return kOstrelCopy;
    }

    // Only the file name is kept, not the source folder, so of two different binaries with the
    // same name the later one replaces the earlier.
    uint32_t copyIntoTarget(const fs::path& source) {
        std::string name;
        if (uint32_t r = fileNameOf(source, name, logs_)) return r;
        return copyFile(source, targetFolder_ / name);
    }

    uint32_t copyBinaries() {
        if (uint32_t r = copyIntoTarget(firmware_.binFile)) return r;
        for (const ModuleFiles& m : firmware_.addFiles)
            if (uint32_t r = copyIntoTarget(m.binary)) return r;
        if (uint32_t r = copyIntoTarget(protocols_.cnfFileBin)) return r;
        for (const ModuleFiles& m : protocols_.protocolFiles)
            if (uint32_t r = copyIntoTarget(m.binary)) return r;
        for (const ModuleFiles& m : protocols_.extendedFiles)
            if (uint32_t r = copyIntoTarget(m.binary)) return r;
        return 0;
    }

    uint32_t copyExtraFiles(const ScriptFile& script) {
        const uint32_t files = script.number("COPY", "NumFiles");
        if (files == 0) {
            logs_.info("Section [%s]: Entry %s is %u. Nothing to copy. OK.", "COPY", "NumFiles",
                       0u);
            return 0;
        }
        logs_.info("[%s] %s ist %u.\n", "COPY", "NumFiles", files);
        // Refused before the first copy, so an oversized count neither copies anything nor keeps
        // the loop running.
        if (files > kMaxCopyFiles) return missing("COPY", "NumFiles");
        // Entries count from 1 without gaps: File_1_Quelle with File_1_Ziel, then File_2_Quelle,
        // and so on. Each pair is copied before the next is read, so a missing File_3 entry is
        // found only after two copies.
        for (uint32_t d = 1; d <= files; ++d) {
            const std::string from = "File_" + std::to_string(d) + "_Quelle";
            const std::string to = "File_" + std::to_string(d) + "_Ziel";
            auto sourceText = script.text("COPY", from);
            if (!sourceText) return missing("COPY", from.c_str());
            fs::path source, target;
            if (uint32_t r = fullPath(*sourceText, true, source, logs_)) return r;
            logs_.info("[COPY] %s ist %s .\n", from.c_str(), source.c_str());
            auto targetText = script.text("COPY", to);
            if (!targetText) return missing("COPY", to.c_str());
            // The target is a complete path of its own and is not joined to the destination
            // folder; copyFile decides whether it is allowed.
            if (uint32_t r = fullPath(*targetText, false, target, logs_)) return r;
            logs_.info("[COPY] %s ist %s .\n", to.c_str(), target.c_str());
            if (uint32_t r = copyFile(source, target)) return r;
        }
        return 0;
    }

    GeneratorLogs& logs_;
    WriteGuard guard_;
    PackageHeader header_;
    fs::path targetFolder_;
    std::string targetName_;
    bool copyBinaries_ = true;
    fs::path firmwareInclude_;
    fs::path protocolsInclude_;
    FirmwareInclude firmware_;
    ProtocolsInclude protocols_;
    ElementLists lists_;
};

// Longest argument taken, in characters. The rest is cut off, and strnlen reads no further than
// this.
constexpr std::size_t kMaxArgument = 255;

}  // namespace
}  // namespace ostrel

extern "C" __attribute__((visibility("default"))) uint32_t GenerateFirmware(const char* script,
                                                                            const char* logFile) {
    using namespace ostrel;
    // Tested before the error log is opened, so this result leaves no log behind.
    if (!script || !*script) return kOstrelNoScript;
    const std::string scriptText(script, strnlen(script, kMaxArgument));
    const std::string logText = logFile ? std::string(logFile, strnlen(logFile, kMaxArgument))
                                        : std::string();
    GeneratorLogs logs;
    if (!logs.openErrorLog()) return kOstrelErrorLog;
    uint32_t result;
    try {
        // A null log name has become an empty text by now, which run takes as no log file.
        result = Generation(logs).run(scriptText.c_str(), logText.c_str());
    } catch (const std::bad_alloc&) {
        logs.error("Could not allocate memory for structure BASECNF!\n");
        // Turned into a result code because the exception must not leave through the C interface.
        result = kOstrelOutOfMemory;
    }
    // Closed only once the result is known, since success also deletes the error log.
    logs.close(result == 0);
    return result;
}
