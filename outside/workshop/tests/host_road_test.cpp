// The runtime-host road: the host stand-in, a process of its own on the real clock, hosts the
// generated vehicle (--vehicle) and runs the plug-ins on it as the diagnostic application's
// scripts do. Gorvin, on an RP1210A port of the vendor stand-in over the generated data set,
// detects the modules of a bus and reads their parameters by their tokens: the values the
// generator put into the modules' memory. Hemlar runs the Wend 4.5 calibration download
// through the calibration download component on the real communications library: the module's
// memory ends holding the calibration file's image.
//
// On the real clock a loaded machine can hold a module's answer back past a request's
// time-out: detection misses the module, or a read ends in the data link's error. The host is
// run again then, a few times at most, as a workshop tool scans and reads again.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/ptr.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "config/file_interface.h"
#include "dovreltest/job_parameters.h"
#include "ecmsim/wend38_files.h"
#include "image/bin_image.h"
#include "testsupport/child_process.h"
#include "testsupport/components.h"
#include "workshop_fixture.h"

namespace workshop::test {
namespace {

// Gorvin's functions the scripts call: the class in the high word, the method in the low.
constexpr uint32_t kDetect = 0x00060004;
constexpr uint32_t kModuleAt = 0x0006000A;
constexpr uint32_t kNumModules = 0x0006000B;
constexpr uint32_t kNewValue = 0x00020002;
constexpr uint32_t kValueAsULong = 0x00020025;
constexpr uint32_t kAddItem = 0x00070002;
constexpr uint32_t kGetItemValue = 0x0007000C;
constexpr uint32_t kGroupRead = 0x00070010;
constexpr uint32_t kModuleAddress = 0x00080011;

// Hemlar's functions.
constexpr uint32_t kHuxInitialize = 0x00010001;
constexpr uint32_t kHuxEnd = 0x00010002;
constexpr uint32_t kHuxSetLong = 0x00010005;
constexpr uint32_t kHuxSetString = 0x00010006;
constexpr uint32_t kHuxIsEcuSupported = 0x00010007;
constexpr uint32_t kHuxStartCalibration = 0x00010008;
constexpr uint32_t kHuxProgress = 0x00010009;
constexpr uint32_t kHuxWaitForEnd = 0x0001000A;
constexpr uint32_t kHuxDialogInfo = 0x0001000B;
constexpr uint32_t kHuxDialogEnd = 0x0001000C;
// The ECM type a Wend 4.5 calibration job names.
constexpr uint32_t kWend45EcmType = 250;
// The component's questions a download asks at most; each is answered OK.
constexpr int kDialogs = 4;

// Runs of the host before a module the vehicle has counts as missed or unread.
constexpr int kHostRuns = 3;
// A download's wait prints nothing until the download has ended, its close included.
constexpr int kHostPatienceMs = 150000;
// Runs of a download: each is a minute or more.
constexpr int kDownloadRuns = 2;

// A host script made a command at a time. The host prints one line per command after its
// entry and init lines, so each pop's answer is found by its command's place.
class HostScript {
  public:
    void push(int code, uint32_t value) {
        add("push " + std::to_string(code) + " " + std::to_string(value));
    }
    void run(uint32_t id) {
        std::ostringstream line;
        line << "run 0x" << std::hex << id;
        add(line.str());
    }
    void pushText(const std::string& text) { add("push 0 \"" + text + "\""); }
    // The place of a pop of a 4-byte number (code 4) or a text (0).
    size_t pop(int code = 4) { return add("pop " + std::to_string(code)); }
    std::string text() const {
        std::string text;
        for (const std::string& line : lines_) text += line + "\n";
        return text;
    }

  private:
    size_t add(std::string line) {
        lines_.push_back(std::move(line));
        return lines_.size() - 1;
    }
    std::vector<std::string> lines_;
};

// The host's answers, by command place.
class HostOutput {
  public:
    // The host's own lines: the libraries the plug-in runs may print lines of their own.
    explicit HostOutput(const std::string& output) {
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            for (const char* verb : {"entry ", "init ", "push ", "pop ", "run ", "box "})
                if (line.rfind(verb, 0) == 0) lines_.push_back(line);
        }
    }
    // The number a pop got, none when the pop failed or the output ended before it.
    std::optional<uint32_t> popped(size_t place) const {
        const std::string line = poppedLine(place);
        const size_t value = line.find(" value ");
        if (value == std::string::npos) return std::nullopt;
        return uint32_t(std::strtoul(line.c_str() + value + 7, nullptr, 10));
    }
    // The text a pop got as the host shows it (a byte outside printable ASCII as \xNN), without
    // its terminating NUL; none when the pop failed or the output ended before it.
    std::optional<std::string> poppedText(size_t place) const {
        const std::string line = poppedLine(place);
        const size_t open = line.find('"'), close = line.rfind('"');
        if (open == std::string::npos || close <= open) return std::nullopt;
        std::string text = line.substr(open + 1, close - open - 1);
        if (text.ends_with("\\x00")) text.resize(text.size() - 4);
        return text;
    }

  private:
    // The line of a pop that succeeded; empty otherwise.
    std::string poppedLine(size_t place) const {
        constexpr size_t kHostLines = 2;  // entry, init
        if (place + kHostLines >= lines_.size()) return {};
        const std::string& line = lines_[place + kHostLines];
        return line.find(" -> 0 ") == std::string::npos ? std::string() : line;
    }

    std::vector<std::string> lines_;
};

class WorkshopHostRoad : public WorkshopVehicleTest {
  protected:
    // A copy of the plug-in's library in a folder of its own with its settings beside it, as
    // the host loads a plug-in.
    std::filesystem::path pluginCopy(const std::string& library, const std::string& settings) {
        const std::filesystem::path folder = root_ / library;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(testsupport::buildLibraryDir() / library, folder / library,
                                   std::filesystem::copy_options::overwrite_existing);
        testsupport::writeFile(folder / "SARABEL.INI", settings);
        return folder / library;
    }

    // Gorvin on an RP1210A port of the vendor stand-in on `bus`, over the vehicle's data set.
    std::filesystem::path gorvin(Bus bus) {
        const bool j1939 = bus == Bus::J1939;
        return pluginCopy(
            "libgorvin.so",
            "[Configuration]\r\nTracePath=" + (root_ / "libgorvin.so").string() +
                "\r\n[TVL]\r\nTVLDataFilePath=" + dataFolder().string() +
                "\r\nPortNo=255\r\nDLAType=11\r\nRP1210AProtocol=" + (j1939 ? "J1939" : "J1708") +
                "\r\nRP1210ADllName=RP1210VENDOR.DLL\r\nRP1210ADeviceId=1"
                "\r\nTVLProtocolType=" +
                (j1939 ? "0" : "2") + "\r\nSimulation=0\r\nTrace=1\r\n");
    }

    // Hemlar on the calibration download component, which reaches the vehicle through an
    // RP1210A port of the vendor stand-in over the vehicle's data set.
    std::filesystem::path hemlar() {
        for (const char* library : {"libdovrel.so", "libyorl.so", "libaudittrail.so"})
            EXPECT_EQ(testsupport::registerComponent(library), S_OK) << library;
        return pluginCopy("libhemlar.so",
                          "[Configuration]\r\nTracePath=" + (root_ / "libhemlar.so").string() +
                              "\r\n[HUX]\r\nDataFilePath=" + dataFolder().string() +
                              "\r\nPortNo=12\r\nDLAType=2\r\nRP1210AProtocol=0"
                              "\r\nRP1210ADllName=RP1210VENDOR.DLL\r\nRP1210ADeviceId=1"
                              "\r\nWNXProtocol=0\r\nInfoInterval=500\r\nTrace=1\r\n");
    }

    // The host on the vehicle; it writes the modules' calibration memory into memory() at its
    // end.
    testsupport::ProgramRun runHost(const std::filesystem::path& plugin, const HostScript& script) {
        testsupport::writeFile(root_ / "script.txt", script.text());
        std::filesystem::create_directories(memory());
        testsupport::ChildOptions options;
        options.captureOutput = true;
        options.captureErrors = true;
        options.environment = {{"KAVO_LIBRARY_PATH", testsupport::buildLibraryDir().string()}};
        testsupport::ChildProcess host(
            {testsupport::buildProgram("kavo_sarabel_host").string(), "--vehicle",
             folder_.path().string(), "--vehicle-memory", memory().string(), plugin.string(),
             (root_ / "script.txt").string()},
            options);
        testsupport::ProgramRun run;
        host.readBoth(run.output, run.errors, kHostPatienceMs);
        run.exitCode = host.wait(kHostPatienceMs);
        return run;
    }
    std::filesystem::path memory() const { return root_ / "memory"; }

    // Runs the script again while the count popped at `countPlace` is short of `modules` or
    // a status popped at `readPlaces` is not 0.
    testsupport::ProgramRun runUntilRead(const std::filesystem::path& plugin,
                                         const HostScript& script, size_t countPlace,
                                         uint32_t modules, const std::vector<size_t>& readPlaces) {
        testsupport::ProgramRun run;
        for (int i = 0; i < kHostRuns; ++i) {
            run = runHost(plugin, script);
            const HostOutput output(run.output);
            bool read = output.popped(countPlace) == modules;
            for (size_t place : readPlaces) read = read && output.popped(place) == 0u;
            if (run.exitCode != 0 || read) break;
        }
        return run;
    }
};

std::vector<VehicleModule> modulesOn(Bus bus) {
    std::vector<VehicleModule> modules;
    for (const VehicleModule& m : workshopVehicle().modules)
        if (m.bus == bus) modules.push_back(m);
    return modules;
}

bool numeric(const VehicleParameter& p) {
    return p.token != 0 && p.type != kTextValue;
}

// A J1939 module's calibration memory as delivered: erased but for its delivered calibration
// (a Wend 4.5 module's one block at its calibration address, a Wend 3.8 module's blocks).
std::string deliveredMemory(const VehicleModule& m) {
    std::string bytes(m.calibrationSize, '\xFF');
    if (m.family == Family::Wend45) {
        const std::vector<uint8_t> block = deliveredCalibration(m);
        std::copy(block.begin(), block.end(), bytes.begin());
        return bytes;
    }
    if (m.family != Family::Wend38) return bytes;
    for (const ecmsim::Wend45Block& block : wend38Calibration(m).blocks)
        std::copy(block.bytes.begin(), block.bytes.end(),
                  bytes.begin() + long(block.address - m.calibrationAt));
    return bytes;
}

// The blocks of a calibration file as the calibration image component reads it.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> calibrationBlocks(
    const std::filesystem::path& file) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks;
    auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
    if (!image) return blocks;
    EXPECT_EQ(image.as<IQzFile>()->ReadFile(com::Bstr(file.string())), S_OK) << file;
    int32_t count = 0;
    image->get_ImageCount(&count);
    for (int32_t i = 0; i < count; ++i) {
        QzBinImageData record;
        EXPECT_EQ(image->GetImageDataByIndex(i, &record), S_OK);
        com::Variant data;
        *data.out() = record.vtData;
        std::vector<uint8_t> bytes;
        com::variantToBytes(data.get(), bytes);
        blocks.emplace_back(uint32_t(record.lAddress), std::move(bytes));
    }
    return blocks;
}

TEST_F(WorkshopHostRoad, GorvinDetectsEachBusAndReadsItsModulesParametersByToken) {
    for (Bus bus : {Bus::J1939, Bus::J1708}) {
        SCOPED_TRACE(bus == Bus::J1939 ? "J1939" : "J1708");
        const std::vector<VehicleModule> modules = modulesOn(bus);
        const auto count = uint32_t(modules.size());
        std::vector<uint32_t> tokens;
        for (const VehicleModule& m : modules)
            for (const VehicleParameter& p : m.parameters)
                if (numeric(p)) tokens.push_back(p.token);

        // Detection, then the modules in the order it found them: handles 1.. as they are
        // listed, then a value to read into. Which module a handle is, its address tells, so
        // every token is asked of every module; only a module's own are its items.
        HostScript script;
        script.push(4, 0xFFFFFFFF);
        script.run(kDetect);
        const size_t detected = script.pop();
        script.run(kNumModules);
        const size_t found = script.pop();
        std::vector<size_t> addresses;
        for (uint32_t i = 0; i < count; ++i) {
            script.push(2, i);
            script.run(kModuleAt);
            script.pop();
            script.push(4, i + 1);
            script.run(kModuleAddress);
            addresses.push_back(script.pop());
        }
        const uint32_t value = count + 1;
        script.run(kNewValue);
        script.pop();
        // (handle, token) -> the places of the item's status and of its value
        std::map<std::pair<uint32_t, uint32_t>, std::pair<size_t, size_t>> readings;
        std::vector<size_t> reads;  // each module's group read
        for (uint32_t handle = 1; handle <= count; ++handle) {
            for (uint32_t token : tokens) {
                script.push(4, token);
                script.push(4, handle);
                script.run(kAddItem);
                script.pop();
                script.pop();
            }
            script.push(2, 0);
            script.push(4, 0);
            script.push(4, handle);
            script.run(kGroupRead);
            reads.push_back(script.pop());
            for (uint32_t token : tokens) {
                script.push(4, value);
                script.push(4, token);
                script.push(4, handle);
                script.run(kGetItemValue);
                const size_t status = script.pop();
                script.push(4, value);
                script.run(kValueAsULong);
                readings[{handle, token}] = {status, script.pop()};
                script.pop();
            }
        }

        const std::filesystem::path plugin = gorvin(bus);
        const testsupport::ProgramRun run = runUntilRead(plugin, script, found, count, reads);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const HostOutput output(run.output);
        EXPECT_EQ(output.popped(detected), 0u) << run.output;
        ASSERT_EQ(output.popped(found), count) << run.output;
        for (size_t read : reads) EXPECT_EQ(output.popped(read), 0u) << run.output;
        for (uint32_t handle = 1; handle <= count; ++handle) {
            const std::optional<uint32_t> address = output.popped(addresses[handle - 1]);
            ASSERT_TRUE(address.has_value()) << run.output;
            const VehicleModule* module = nullptr;
            for (const VehicleModule& m : modules)
                if (m.address == *address) module = &m;
            ASSERT_NE(module, nullptr) << "address " << *address;
            for (const VehicleParameter& p : module->parameters) {
                if (!numeric(p)) continue;
                const auto [status, place] = readings[{handle, p.token}];
                EXPECT_EQ(output.popped(status), 0u) << module->key << " " << p.text;
                const std::optional<uint32_t> read = output.popped(place);
                ASSERT_TRUE(read.has_value()) << module->key << " " << p.text << "\n" << run.output;
                EXPECT_EQ(std::to_string(*read), expectedValue(*module, p))
                    << module->key << " " << p.text;
            }
        }
        // Reading leaves the calibrations as delivered.
        for (const VehicleModule& m : modules) {
            if (m.family == Family::HeavyDuty) continue;
            EXPECT_EQ(testsupport::readFile(memory() / (m.key + ".bin")), deliveredMemory(m))
                << m.key;
        }
    }
}

// The Wend 4.5 calibration as the host's job: the job's parameters, the ECM type checked, the
// download started and waited for, each question of the component answered OK, the end.
TEST_F(WorkshopHostRoad, HemlarDownloadsTheWend45CalibrationIntoTheModule) {
    const VehicleModule wend45 = modulesOn(Bus::J1939).at(0);
    ASSERT_EQ(wend45.family, Family::Wend45);
    const std::filesystem::path calibration = folder_ / (wend45.key + ".cal");

    HostScript script;
    script.run(kHuxInitialize);
    const size_t initialized = script.pop();
    std::vector<size_t> set;
    for (const dovreltest::JobParameter& p :
         dovreltest::jobParameters(kWend45EcmType, calibration.string())) {
        if (p.isText)
            script.pushText(p.text);
        else
            script.push(4, uint32_t(p.number));
        script.pushText(p.name);
        script.run(p.isText ? kHuxSetString : kHuxSetLong);
        set.push_back(script.pop());
    }
    script.push(4, kWend45EcmType);
    script.run(kHuxIsEcuSupported);
    const size_t supported = script.pop();
    script.run(kHuxStartCalibration);
    const size_t started = script.pop();
    script.run(kHuxWaitForEnd);
    size_t ended = script.pop();
    std::vector<std::pair<size_t, size_t>> dialogTexts;  // caption, message
    for (int i = 0; i < kDialogs; ++i) {
        // Past the download's end each of these answers its result.
        script.run(kHuxDialogInfo);
        const size_t message = script.pop(0);
        dialogTexts.emplace_back(script.pop(0), message);
        for (int code : {4, 4}) script.pop(code);
        script.push(4, 1);  // IDOK
        script.run(kHuxDialogEnd);
        script.pop();
        script.run(kHuxWaitForEnd);
        ended = script.pop();
    }
    script.run(kHuxProgress);
    const size_t percentage = script.pop();
    const size_t progressText = script.pop(0);
    const size_t status = script.pop();
    script.run(kHuxEnd);
    const size_t end = script.pop();

    // A download whose module answer the loaded machine held back fails with the link's
    // error; the next host is a vehicle of its own, as delivered.
    const std::filesystem::path plugin = hemlar();
    testsupport::ProgramRun run;
    for (int i = 0; i < kDownloadRuns; ++i) {
        run = runHost(plugin, script);
        if (run.exitCode != 0 || HostOutput(run.output).popped(ended) == 0u) break;
    }
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const HostOutput output(run.output);
    EXPECT_EQ(output.popped(initialized), 0u) << run.output;
    for (size_t place : set) EXPECT_EQ(output.popped(place), 0u) << run.output;
    EXPECT_EQ(output.popped(supported), 0u) << run.output;
    EXPECT_EQ(output.popped(started), 0u) << run.output;
    EXPECT_EQ(output.popped(ended), 0u) << run.output;
    EXPECT_EQ(output.popped(percentage), 100u) << run.output;
    EXPECT_EQ(output.popped(status), 0u) << run.output;
    EXPECT_EQ(output.popped(end), 0u) << run.output;
    // The host reads the component's own sentences: the progress text and each dialog's.
    EXPECT_EQ(output.poppedText(progressText), "The calibration is complete.") << run.output;
    EXPECT_EQ(output.poppedText(dialogTexts[0].first), "Calibration download") << run.output;
    EXPECT_EQ(output.poppedText(dialogTexts[0].second),
              "The calibration has been downloaded into the ECM.")
        << run.output;
    EXPECT_EQ(output.poppedText(dialogTexts[1].first), "Calibration report") << run.output;
    EXPECT_NE(output.poppedText(dialogTexts[1].second).value_or("").find("Calibration loaded: OK"),
              std::string::npos)
        << run.output;
    // The password went to the component, never to the plug-in's trace.
    const std::string trace = testsupport::readFile(plugin.parent_path() / "HEMLAR.trc");
    EXPECT_EQ(trace.find("abc"), std::string::npos);
    // The dialogs' texts the host popped and the plug-in traced are sentences, none a stand-in
    // for a number; no debug string reached standard error.
    EXPECT_EQ(run.output.find("Calibration step"), std::string::npos) << run.output;
    EXPECT_EQ(trace.find("Calibration step"), std::string::npos) << trace;
    EXPECT_EQ(run.errors.find("Starting calibration download"), std::string::npos) << run.errors;

    const std::string held = testsupport::readFile(memory() / (wend45.key + ".bin"));
    ASSERT_EQ(held.size(), wend45.calibrationSize);
    const auto blocks = calibrationBlocks(calibration);
    ASSERT_FALSE(blocks.empty());
    for (const auto& [address, bytes] : blocks) {
        // The file's own tables lie outside the module's calibration.
        if (address < wend45.calibrationAt ||
            address - wend45.calibrationAt + bytes.size() > wend45.calibrationSize)
            continue;
        EXPECT_EQ(held.substr(address - wend45.calibrationAt, bytes.size()),
                  std::string(bytes.begin(), bytes.end()))
            << std::hex << address;
    }
}

}  // namespace
}  // namespace workshop::test
