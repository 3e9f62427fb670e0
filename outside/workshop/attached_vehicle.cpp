// The workshop's vehicle attached by name (see workshop/attached_vehicle.h).
#include "workshop/attached_vehicle.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/ptr.h"
#include "commlib/detect_rule_table.h"
#include "config/file_interface.h"
#include "file_text.h"
#include "workshop/calibration_download.h"
#include "workshop/vehicle_files.h"
#include "workshop/vehicle_host.h"

namespace workshop {
namespace {

// The component runtime for the attached vehicle's objects, whatever the loaded tool does.
struct ComRuntime {
    // The 0 asks for the multithreaded apartment; the destructor's CoUninitialize balances this
    // call.
    ComRuntime() { CoInitializeEx(nullptr, 0); }
    ~ComRuntime() { CoUninitialize(); }
    ComRuntime(const ComRuntime&) = delete;
    ComRuntime& operator=(const ComRuntime&) = delete;
};

// What an attached vehicle holds, released in the reverse order.
struct Attached {
    // If a step throws, the members already built are released and no Attached comes into being,
    // so the caller has nothing to undo there.
    explicit Attached(const std::filesystem::path& folder) {
        metadata = com::create<IQzFile>("Halvard.Metadata");
        if (!metadata) throw std::runtime_error("cannot create \"Halvard.Metadata\"");
        const std::string products = readFileText(folder / kProductsFile);
        if (FAILED(metadata->ReadFile(com::Bstr(products.c_str()))))
            throw std::runtime_error("the product database refused " +
                                     (folder / kProductsFile).string());
        rules = tvlDetectRuleTable::acquire(folder / kDataFolder);
        // The download component's texts, as the installed tool leaves them.
        installCalibrationTexts(folder);
        host = std::make_unique<VehicleHost>(folder);
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

    // Declared first so that it goes last: the metadata pointer must be released while the
    // component runtime is still open.
    ComRuntime runtime;
    com::Ptr<IQzFile> metadata;
    std::shared_ptr<const tvlDetectRuleTable> rules;
    std::unique_ptr<VehicleHost> host;
};

// The process's attached vehicle and the text of the last failure.
struct AttachedState {
    std::unique_ptr<Attached> attached;
    // Owns the characters that the exported functions return, so it has to outlive the call.
    std::string error;
};

AttachedState& state() {
    static AttachedState s;
    return s;
}

// The pointer returned stays good until the next failure replaces the text; a caller that wants to
// keep it must copy it.
const char* failure(const std::string& text) {
    state().error = text;
    return state().error.c_str();
}

// Writes one file per module, named by its key, replacing a file already there. A failure stops
// the loop, and the files written before it remain.
void writeMemory(VehicleHost& host, const std::filesystem::path& folder) {
    const std::vector<VehicleModule>& modules = host.vehicle().modules;
    for (size_t i = 0; i < modules.size(); ++i) {
        const VehicleModule& m = modules[i];
        const std::vector<uint8_t> bytes = host.memory(i, m.calibrationAt, m.calibrationSize);
        const std::filesystem::path file = folder / (m.key + ".bin");
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Closing flushes what is still buffered, so the test after it also catches a write that
        // fails only at the end.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace
}  // namespace workshop

#define WORKSHOP_EXPORT extern "C" __attribute__((visibility("default")))

WORKSHOP_EXPORT const char* workshopAttachVehicle(const char* folder) {
    using namespace workshop;
    if (state().attached) return failure("a vehicle is attached already");
    if (folder == nullptr || *folder == '\0') return failure("no vehicle folder named");
    try {
        // The object is complete before it is assigned, so a throw leaves the state empty and
        // another attach can be tried.
        state().attached = std::make_unique<Attached>(folder);
    } catch (const std::exception& e) {
        return failure(e.what());
    }
    return nullptr;
}

WORKSHOP_EXPORT const char* workshopDetachVehicle(const char* memoryFolder) {
    using namespace workshop;
    // Taking the vehicle out of the state first means it is detached on every path, even when
    // writing the memory fails. The local keeps the host alive until the files are written and
    // releases it on return.
    std::unique_ptr<Attached> attached = std::move(state().attached);
    if (!attached) return failure("no vehicle is attached");
    // Without a folder the vehicle is simply detached, which counts as success.
    if (memoryFolder == nullptr || *memoryFolder == '\0') return nullptr;
    try {
        writeMemory(*attached->host, memoryFolder);
    } catch (const std::exception& e) {
        return failure(e.what());
    }
    return nullptr;
}
