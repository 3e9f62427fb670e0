// The file mode's trace files (trace_files.h).
#include "comtrace/trace_files.h"

#include <algorithm>
#include <filesystem>

#include "admin/api_state.h"
#include "binding/siblings.h"
#include "hovrel/hovrel.h"
#include "win/install_root.h"

namespace kavolib::comtrace {
namespace {

constexpr int32_t kEventFileMode = 3;
constexpr int32_t kTextFileMode = 4;
constexpr uint32_t kSizeUnit = 512;

// The trace library's header call; answers 0 while the library is not bound.
void setTraceFileHeader(int32_t handle, const char* header) {
    auto fn = reinterpret_cast<SetTraceFileHeaderFn>(
        binding(Library::hovrel).entry(std::size_t(HovrelEntry::setTraceFileHeader)));
    if (fn) fn(handle, header);
}

void write(int32_t handle, const std::string& line) {
    if (handle == -1 || line.empty()) return;
    ApiGuard guard;
    bound::logIt(handle, 0, line.c_str());
}

// Removes a file of the trace folder, as the trace library would name it. Names with a
// folder part are left alone: the unit name completes a file name, it never moves it.
void removeOld(const TraceFileSettings& settings, const std::string& name) {
    if (name.find_first_of("/\\") != std::string::npos) return;
    std::error_code ec;
    const std::filesystem::path folder =
        settings.path.empty() ? std::filesystem::current_path(ec) : win::toNativePath(settings.path);
    std::filesystem::remove(folder / name, ec);
}

int32_t open(const TraceFileSettings& settings, const std::string& name, int32_t mode) {
    int32_t handle = -1;
    ApiGuard guard;
    bound::traceInit(&handle, settings.path.empty() ? nullptr : settings.path.c_str(), name.c_str(),
                     mode);
    bound::setTraceFileSize(handle, uint32_t(std::max(settings.sizeBlocks, 0)) * kSizeUnit);
    return handle;
}

}  // namespace

TraceFiles::TraceFiles(const TraceFileSettings& settings, bool withTextFile) {
    removeOld(settings, "intrnl1" + settings.unit + "old.trc");
    removeOld(settings, "intrnl1" + settings.unit + ".trc");
    eventFile_ = open(settings, "intrnl1" + settings.unit + ".trc", kEventFileMode);
    if (withTextFile) textFile_ = open(settings, "intrnl2" + settings.unit + ".dmp", kTextFileMode);
}

void TraceFiles::event(const std::string& line) const { write(eventFile_, line); }
void TraceFiles::text(const std::string& line) const { write(textFile_, line); }

void TraceFiles::setEventHeader(const char* header) const {
    if (eventFile_ == -1) return;
    ApiGuard guard;
    setTraceFileHeader(eventFile_, header);
}

void TraceFiles::close() {
    ApiGuard guard;
    for (int32_t* handle : {&eventFile_, &textFile_})
        if (*handle != -1) bound::traceClose(*handle), *handle = -1;
}

}  // namespace kavolib::comtrace
