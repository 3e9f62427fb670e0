// The workshop's main job: the program generates the simulated vehicle (a Wend 4.5 and a
// Wend 3.8 module on J1939, a heavy-duty module on J1708), hosts its modules on the RP1210A
// vendor stand-in in this process on the real clock, and reaches them as a diagnostic
// application does: through the communications library, one RP1210A port per bus, module
// detection, then parameters read by name; then through the download component, a calibration
// of the Wend 4.5 module uploaded into a file through the transfer engine, and one with one
// value changed, whose new value the library reads back. It prints one line per detected
// module (product, level, address), each parameter read (name, value, unit), the upload's
// progress as a bar and the uploaded file's size and blocks, the download's progress as a bar,
// the value's old and new readings and a summary. The steps that take seconds without
// reporting anything (a bus's scan, a session's closing) show as phases of a bar, their waits
// counting.
//
// It runs in a fresh install root of its own (a temporary folder, removed at the end) with the
// components it needs registered there, so it writes nothing outside that folder and needs no
// network. --vehicle FOLDER takes a vehicle kavo_vehicle_gen wrote instead of generating one.
// Exit code 0 when every step succeeded; 1, with the failing step and the library's or the
// component's error on standard error, when one failed; 2 for a bad command line.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "com/activation.h"
#include "commlib/group.h"
#include "commlib/item.h"
#include "commlib/module.h"
#include "commlib/name_source.h"
#include "commlib/system.h"
#include "progress_bar.h"
#include "workshop_calibration.h"
#include "win/command_line.h"
#include "win/install_root.h"
#include "workshop/calibration_download.h"
#include "workshop/module_read.h"
#include "workshop/session.h"
#include "workshop/vehicle_files.h"
#include "workshop/vehicle_host.h"

namespace fs = std::filesystem;
using workshop::Bus;
using workshop::checkStatus;
using workshop::VehicleModule;

namespace {

constexpr uint16_t kEnglish = 9;
// Parameters read from each module, the first of its list, five in all.
constexpr size_t kReadsPerModule = 2;
constexpr size_t kReads = 5;
// Scans of both buses before a module the vehicle has counts as missing.
constexpr int kDetectionScans = 3;

const char* levelName(workshop::Family family) {
    switch (family) {
        case workshop::Family::Wend45:
            return "Wend 4.5";
        case workshop::Family::Wend38:
            return "Wend 3.8";
        case workshop::Family::HeavyDuty:
            return "heavy duty (J1708)";
    }
    return "";
}

std::string text(const tvlValue& value) {
    const char* t = value.isValid() ? value.asText() : nullptr;
    return t != nullptr ? t : "";
}

std::string valueText(const tvlValue& value) {
    if (value.getRawType().type == TVL_TEXT) return text(value);
    return std::to_string(value.asUint32());
}

// The install root the program runs in, made fresh and removed when the program ends.
class DemoRoot {
  public:
    DemoRoot()
        : path_(fs::temp_directory_path() / ("kavo-workshop-demo-" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
        win::setInstallRoot(path_);
    }
    ~DemoRoot() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    DemoRoot(const DemoRoot&) = delete;
    DemoRoot& operator=(const DemoRoot&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct Counts {
    size_t modules = 0;
    size_t reads = 0;
};

// Runs `work` as a phase of `bar` named `text`, for a step that reports nothing while it takes
// seconds: its line at 0 % while the step runs, its wait counting, then at 100 %.
template <typename Work>
void phase(ProgressBar& bar, const std::string& text, Work&& work) {
    bar.message(text);
    work();
    bar.percentage(100);
}

// Detects the modules of both buses, each bus's scan a phase of a bar; prints each found module
// of the vehicle. A module that missed a request's time-out (the simulated modules share the
// machine with the tool) is looked for again, as a workshop tool scans again, a few times
// before the step fails.
void detect(workshop::WorkshopSession& session, const workshop::Vehicle& vehicle, Counts& counts) {
    std::printf("Detecting the vehicle's modules:\n");
    const auto allFound = [&] {
        for (const VehicleModule& m : vehicle.modules)
            if (session.system(m.bus).findModuleType(m.moduleType) == nullptr) return false;
        return true;
    };
    {
        ProgressBar bar(stdout);
        for (int scan = 0; scan < kDetectionScans && (scan == 0 || !allFound()); ++scan) {
            for (const Bus bus : {Bus::J1939, Bus::J1708}) {
                const std::string name = bus == Bus::J1939 ? "J1939" : "J1708";
                phase(bar, "Scanning the " + name + " bus...", [&] {
                    checkStatus(session.system(bus).detect(0xFFFFFFFF), "detection on " + name);
                });
            }
        }
    }
    std::printf("Detected modules:\n");
    for (const VehicleModule& m : vehicle.modules) {
        tvlModule* module = session.system(m.bus).findModuleType(m.moduleType);
        if (module == nullptr)
            throw std::runtime_error("detection: no module of type " +
                                     std::to_string(m.moduleType) + " (" + m.key + ")");
        std::printf("  %-4s %-19s %s address 0x%02X\n",
                    m.productId.empty() ? m.moduleId.c_str() : m.productId.c_str(),
                    levelName(m.family), m.bus == Bus::J1939 ? "J1939" : "J1708",
                    unsigned(module->getAddress()));
        ++counts.modules;
    }
}

// Reads the first parameters of each module by their tokens and prints them by name.
void readParameters(workshop::WorkshopSession& session, const workshop::Vehicle& vehicle,
                    Counts& counts) {
    std::printf("Parameters read by name:\n");
    tvlNameSource names(kEnglish);
    for (const VehicleModule& m : vehicle.modules) {
        std::vector<uint32_t> tokens;
        for (const workshop::VehicleParameter& p : m.parameters) {
            if (p.token == 0 || p.token == workshop::kPasswordToken ||
                p.token == workshop::kEcmTypeToken)
                continue;
            if (tokens.size() < kReadsPerModule && counts.reads + tokens.size() < kReads)
                tokens.push_back(p.token);
        }
        if (tokens.empty()) continue;
        tvlModule* module = session.system(m.bus).findModuleType(m.moduleType);
        tvlGroup* group = nullptr;
        checkStatus(module->addGroup(&group), "a group of " + m.key);
        for (uint32_t token : tokens)
            checkStatus(group->addItem(token), "token " + std::to_string(token) + " of " + m.key);
        checkStatus(group->read(0, 0), "reading " + m.key);
        for (uint32_t token : tokens) {
            tvlItem* item = group->findItem(token);
            tvlValue value;
            checkStatus(item->getValue(value), "the value of token " + std::to_string(token));
            const std::string name = text(names.getTokenName(token, m.moduleType));
            const uint16_t units = item->getUnits();  // 0: none
            const std::string unit = units == 0 ? "" : text(names.getUnitsAbbrev(units));
            std::printf("  %-4s %-22s %s%s%s\n",
                        m.productId.empty() ? m.moduleId.c_str() : m.productId.c_str(),
                        name.c_str(), valueText(value).c_str(), unit.empty() ? "" : " ",
                        unit.c_str());
            ++counts.reads;
        }
    }
}

// Reads `token` of `module`, the value named `name`, in `session` (opened first when it is
// empty), then closes the session, each step a phase of a bar: opening a session, finding a
// module on its bus and closing the session each take seconds.
uint32_t readAndClose(std::optional<workshop::WorkshopSession>& session, const fs::path& folder,
                      const VehicleModule& module, uint32_t token, const std::string& name) {
    ProgressBar bar(stdout);
    if (!session) phase(bar, "Opening the session...", [&] { session.emplace(folder); });
    uint32_t value = 0;
    phase(bar, "Reading " + name + "...",
          [&] { value = workshop::readNumber(*session, module, token); });
    phase(bar, "Closing the session...", [&] { session.reset(); });
    return value;
}

// The vehicle's Wend 4.5 module, whose calibration the demo changes.
size_t wend45Index(const workshop::Vehicle& vehicle) {
    for (size_t i = 0; i < vehicle.modules.size(); ++i)
        if (vehicle.modules[i].family == workshop::Family::Wend45) return i;
    throw std::runtime_error("the vehicle has no Wend 4.5 module");
}

void printSummary(const Counts& counts, const UploadStep& upload, const CalibrationStep& step) {
    std::printf("Summary:\n");
    std::printf("  %zu modules detected on J1939 and J1708 through RP1210A ports\n",
                counts.modules);
    std::printf("  %zu parameters read by name through the communications library\n",
                counts.reads);
    std::printf("  %s calibration uploaded into %s: %zu block%s, %zu bytes\n",
                step.product.c_str(), upload.file.c_str(), upload.blocks,
                upload.blocks == 1 ? "" : "s", upload.bytes);
    std::printf("  %s calibration downloaded: %zu bytes in %.1f s, memory equals the image\n",
                step.product.c_str(), step.bytes, step.seconds);
    std::printf("  %s %s: %u before, %u after, read back by name\n", step.product.c_str(),
                step.name.c_str(), unsigned(step.oldValue), unsigned(step.newValue));
}

int run(const std::string& givenVehicle) {
    DemoRoot root;
    // The components the session creates come from the libraries beside the program's folder.
    const fs::path lib = fs::canonical("/proc/self/exe").parent_path().parent_path() / "lib";
    workshop::registerSessionComponents(lib);
    workshop::registerCalibrationComponents(lib, root.path());
    CoInitializeEx(nullptr, 0);
    Counts counts;
    UploadStep upload;
    CalibrationStep step;
    {
        fs::path folder = givenVehicle;
        if (folder.empty()) {
            folder = root.path() / "vehicle";
            workshop::writeVehicleFolder(folder, workshop::workshopVehicle());
            std::printf("Vehicle generated into %s\n", folder.c_str());
        }
        workshop::VehicleHost host(folder);
        const size_t index = wend45Index(host.vehicle());
        const VehicleModule& module = host.vehicle().modules[index];
        const workshop::VehicleParameter& value = workshop::calibrationParameter(module);
        std::optional<workshop::WorkshopSession> session(std::in_place, folder);
        detect(*session, host.vehicle(), counts);
        readParameters(*session, host.vehicle(), counts);
        // The upload and the download open the module's session themselves: the tool's
        // session is closed first.
        std::printf("Reading %s %s, then closing the tool's session:\n", module.productId.c_str(),
                    value.text.c_str());
        const uint32_t before = readAndClose(session, folder, module, value.token, value.text);
        upload = uploadModuleCalibration(folder, host, index,
                                         root.path() / (module.key + "-uploaded.cal"));
        step = downloadChangedCalibration(folder, host, index);
        step.oldValue = before;
        std::printf("Reading %s %s back in a session of its own:\n", module.productId.c_str(),
                    value.text.c_str());
        step.newValue = readAndClose(session, folder, module, value.token, value.text);
        std::printf("%s %s read by name: %u before the download, %u after it\n",
                    module.productId.c_str(), step.name.c_str(), unsigned(step.oldValue),
                    unsigned(step.newValue));
        if (step.newValue != workshop::changedCalibrationValue(module))
            throw std::runtime_error("the value read back is not the one downloaded");
    }
    CoUninitialize();
    printSummary(counts, upload, step);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string vehicle;
    win::CommandLine line("kavo_workshop_demo", "[--vehicle FOLDER]",
                          "Generates the workshop's simulated vehicle, hosts it, detects and "
                          "reads its\nmodules through the communications library, uploads a "
                          "calibration and\ndownloads a changed calibration, in a temporary install root.");
    line.option("--vehicle", "FOLDER", "use the vehicle kavo_vehicle_gen wrote into FOLDER",
                [&](std::string_view value) {
                    vehicle = value;
                    return !value.empty();
                });
    if (auto exit = line.parse(argc, argv)) return *exit;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        return run(vehicle);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavo_workshop_demo: %s\n", e.what());
        return 1;
    }
}
