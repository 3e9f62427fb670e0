// A Sturnel job through the component, end to end: the engine (a heavy-duty module) and the
// gas-engine controller (MID 175) on one J1708 bus of the RP1210A vendor stand-in, reached
// through the data-link library, the controller by its WGC requests. The controller takes its
// calibration, the engine its modules, then the controller its label containers and label
// data, each checksum the controller reports matching its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bus_job_fixture.h"
#include "com/bstr.h"
#include "com/connection_point.h"
#include "com/variant.h"
#include "ecmsim/gas_controller.h"
#include "ecmsim/heavy_duty.h"
#include "event_sinks.h"
#include "win/debug_output.h"

namespace download::test {
namespace {

constexpr uint16_t kSturnelType = 20;
constexpr uint32_t kSturnelStart = 0x3000;
constexpr uint32_t kSturnelAdjustableToken = 700;
constexpr uint16_t kSturnelContainer = 0x0102;
constexpr char kSturnelPassword[] = "abc";

ecmsim::NodeOptions j1708Node(const std::string& password = {}) {
    ecmsim::NodeOptions options;
    options.link = moduledouble::Link::J1708;
    options.oldMfp.password = password;
    return options;
}

std::vector<uint8_t> sturnelBytes(size_t length, uint8_t from) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(from + 7 * i);
    return bytes;
}

uint16_t sum16(const std::vector<std::vector<uint8_t>>& parts) {
    uint16_t sum = 0;
    for (const auto& part : parts)
        for (uint8_t byte : part) sum = uint16_t(sum + byte);
    return sum;
}

std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned(value));
    return text;
}

// A label record after its '#': count, address, type, the data bytes.
std::string labelRecord(uint16_t address, uint8_t type, const std::vector<uint8_t>& data = {}) {
    char head[16];
    std::snprintf(head, sizeof head, "%02X%04X%02X", unsigned(data.size()), address, type);
    return head + hexBytes(data);
}

// The controller's container: block 0 of 25 bytes from two records, block 1 of 3 after a gap;
// the label containers, one block of 12 bytes; the label data, one of 12 from two records.
const std::vector<uint8_t> kFirst = sturnelBytes(15, 1), kSecond = sturnelBytes(10, 0x40),
                           kThird = sturnelBytes(3, 0x90), kLabels = sturnelBytes(12, 0x21),
                           kDataHead = sturnelBytes(7, 0x55), kDataTail = sturnelBytes(5, 0xA0);

class DownloadSturnelRun : public BusJobFixture {
  protected:
    DownloadSturnelRun() : BusJobFixture("sturnelrun", j1708Node(linkPassword(kSturnelPassword))) {
        ecmsim::HeavyDutyOptions engine;
        engine.identifier = "NG";
        engine.calibrationAt = kSturnelStart;
        engine.calibrationSize = 0x1000;
        engine.wideModuleLength = false;
        ecmsim::makeHeavyDuty(node, engine);
        // The program the engine holds before: the download writes over it, without an erase.
        node.model().setMemory(kSturnelStart, std::vector<uint8_t>(engine.calibrationSize, 0x55));
        ecmsim::GasControllerOptions options;
        options.container = kSturnelContainer;
        options.checksumKind = 2;
        controller = std::make_unique<ecmsim::GasController>(gasNode, options);
        putOnBus();
        gasBinding = std::make_unique<ecmsim::Rp1210Binding>(gasNode);

        calibration.start = kSturnelStart;
        calibration.image.resize(0x100);
        for (size_t i = 0; i < calibration.image.size(); ++i)
            calibration.image[i] = uint8_t(i * 13 + 3);
        calibration.moduleLengths = {0x7E, 0x7E};
        calibration.records = {compareRecord('5', 0, {'N', 'G'})};
        std::ofstream(file("s.cal"), std::ios::binary) << hddCalibrationText(calibration);
        writeLabelFile();

        playHeavyDutyModule(tvl, kSturnelType, kSturnelAdjustableToken);
        EXPECT_EQ(setHeavyDutyJob(*component, kSturnelType, file("s.cal") + ", " + file("s.lab")),
                  "");
        for (const char* name : {"WNX_DEVICE_PROT", "RP_WNX_PROTOCOL"})
            EXPECT_EQ(component->SetParameter(com::Bstr(name), com::Variant(int32_t(2)).get()),
                      S_OK);
        EXPECT_EQ(
            component->SetParameter(com::Bstr("PASSWORD"), com::Variant(kSturnelPassword).get()),
            S_OK);

        com::Ptr<IConnectionPoint> point;
        EXPECT_EQ(component.as<IConnectionPointContainer>()->FindConnectionPoint(
                      iidOf<_ICalDownloadEvents>(), point.put()),
                  S_OK);
        uint32_t cookie = 0;
        if (point) {
            EXPECT_EQ(point->Advise(sink->controllingUnknown(), &cookie), S_OK);
        }
    }
    ~DownloadSturnelRun() override {
        component = nullptr;
        gasBinding.reset();
    }

    // The checksum of kind 2 covers the container's blocks; the label header's those of the
    // label containers and the label data.
    void writeLabelFile() {
        std::ofstream out(file("s.lab"), std::ios::binary);
        const std::vector<std::string> records = {
            // Another controller's container first: passed over.
            "00000010" + hex4(0x0999) + "00000000" + "111122224444",
            "00000010" + hex4(kSturnelContainer) + "00ABCDEF" + "1111" +
                hex4(sum16({kFirst, kSecond, kThird})) + "4444",
            labelRecord(0x0100, 0x00, kFirst),
            labelRecord(0x010F, 0x00, kSecond),
            labelRecord(0x0200, 0x00, kThird),
            labelRecord(0x0000, 0x01),
            // Five values not used, then the two label checksums.
            "00000011"
            "0001"
            "0002"
            "0003"
            "00000004"
            "00000005" +
                hex4(sum16({kLabels})) + hex4(sum16({kDataHead, kDataTail})),
            labelRecord(0x0400, 0x00, kLabels),
            labelRecord(0x0000, 0x01),
            labelRecord(0x0500, 0x00, kDataHead),
            labelRecord(0x0507, 0x00, kDataTail),
        };
        for (const std::string& record : records) out << '#' << record << "\r\n";
    }
    std::vector<ecmsim::GasDownload> downloads() {
        return gasBinding->withNode([&](ecmsim::EcmNode&) { return controller->downloads(); });
    }
    std::vector<std::string> controllerOperations() {
        return gasBinding->withNode([](ecmsim::EcmNode& n) { return n.log().operations; });
    }
    // The restore report that ends the run.
    std::string report() {
        std::lock_guard guard(sink->lock);
        for (auto call = sink->calls.rbegin(); call != sink->calls.rend(); ++call)
            if (call->dispid == DISPID_OnDisplayDialog) return call->text;
        return "(no report)";
    }
    std::string reportLine(uint32_t label, bool done) {
        return resourceText(label) + " " + resourceText(done ? 126 : 127);
    }

    ecmsim::EcmNode gasNode{j1708Node()};
    std::unique_ptr<ecmsim::GasController> controller;
    std::unique_ptr<ecmsim::Rp1210Binding> gasBinding;
    com::Ptr<RecordingEventSink> sink = com::make<RecordingEventSink>();
    std::mutex debugLock;
    std::vector<std::string> debugLines;
    win::ScopedDebugSink debug{[this](std::string_view text) {
        std::lock_guard guard(debugLock);
        debugLines.emplace_back(text);
    }};
    bool debugSaw(const std::string& start) {
        std::lock_guard guard(debugLock);
        for (const std::string& line : debugLines)
            if (line.rfind(start, 0) == 0) return true;
        return false;
    }
};

TEST_F(DownloadSturnelRun, TheControllerTheEngineAndTheControllersLabelsAllArrive) {
    EXPECT_EQ(component->CalibrateECM(), S_OK);

    // The controller: its calibration, then its label containers and label data.
    using Blocks = std::vector<ecmsim::GasBlock>;
    std::vector<uint8_t> block0 = kFirst;
    block0.insert(block0.end(), kSecond.begin(), kSecond.end());
    std::vector<uint8_t> data = kDataHead;
    data.insert(data.end(), kDataTail.begin(), kDataTail.end());
    const auto taken = downloads();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].blocks(), (Blocks{{0x0100, block0}, {0x0200, kThird}}));
    EXPECT_EQ(taken[1].blocks(), (Blocks{{0x0400, kLabels}}));
    EXPECT_EQ(taken[2].blocks(), (Blocks{{0x0500, data}}));
    for (const auto& download : taken) {
        EXPECT_EQ(download.announced.size(), 1u);
        for (const auto& piece : download.pieces) EXPECT_LE(piece.bytes.size(), 10u);
    }
    EXPECT_EQ(controllerOperations(),
              (std::vector<std::string>{"read 4",
                                        "read 5",
                                        "read 10",
                                        "prepare",
                                        "announce 0100",
                                        "piece 0100 10 1",
                                        "piece 010A 10 2",
                                        "piece 0114 5 3",
                                        "piece 0200 3 4",
                                        "checksum " + hex4(sum16({kFirst, kSecond, kThird})),
                                        "read 7",
                                        "reset",
                                        "announce 0400",
                                        "piece 0400 10 1",
                                        "piece 040A 2 2",
                                        "checksum " + hex4(sum16({kLabels})),
                                        "announce 0500",
                                        "piece 0500 10 1",
                                        "piece 050A 2 2",
                                        "checksum " + hex4(sum16({kDataHead, kDataTail})),
                                        "reset"}));
    EXPECT_FALSE(debugSaw("Checksum of downloaded GCM data"));
    EXPECT_FALSE(debugSaw("Checksum match failure."));

    // The engine: every module under its key, then its new program.
    for (const auto& [at, expected] : closedModules(calibration, calibration.image))
        EXPECT_EQ(memory(at, uint32_t(expected.size())), expected) << std::hex << at;
    EXPECT_EQ(memory(ecmsim::heavyDutyName(0xB), 2), (std::vector<uint8_t>{0x60, 0x0D}));
    const auto engine = operations();
    EXPECT_EQ(std::count(engine.begin(), engine.end(), "command 83"), 0);
    EXPECT_NE(std::find(engine.begin(), engine.end(), "command 105"), engine.end());

    EXPECT_NE(report().find(reportLine(117, true)), std::string::npos) << report();
    EXPECT_NE(report().find(reportLine(118, true)), std::string::npos) << report();
}

TEST_F(DownloadSturnelRun, ADamagedCalibrationFileWritesAndStartsNothing) {
    const std::string whole = hddCalibrationText(calibration);
    std::vector<std::string> lines;
    for (size_t at = 0; at < whole.size();) {
        const size_t end = whole.find("\r\n", at);
        lines.push_back(whole.substr(at, end - at));
        at = end + 2;
    }
    const auto damaged = [&](size_t index, size_t column, char digit) {
        std::vector<std::string> copy = lines;
        std::string& line = copy.at(index);
        const size_t at = column == std::string::npos ? line.size() - 1 : column;
        line[at] = line[at] == digit ? '0' : digit;
        return copy;
    };
    struct Row {
        const char* what;
        std::vector<std::string> lines;
    };
    const size_t middle = lines.size() / 2;
    const std::vector<uint8_t> word = memory(ecmsim::heavyDutyName(0xB), 2);
    const Row rows[] = {
        {"the count record's check digit changed", damaged(0, std::string::npos, '7')},
        {"the count record's file check holding a digit that is not hex", damaged(0, 3, 'G')},
        {"a middle line's check digit changed", damaged(middle, std::string::npos, '7')},
        {"a middle line holding a digit that is not hex", damaged(middle, 9, 'G')},
    };
    for (const Row& row : rows) {
        std::ofstream out(file("s.cal"), std::ios::binary | std::ios::trunc);
        for (const std::string& line : row.lines) out << line << "\r\n";
        out.close();
        EXPECT_EQ(component->CalibrateECM(), E_FAIL) << row.what;
        EXPECT_NE(report().find(reportLine(118, false)), std::string::npos) << row.what;
        // The engine keeps its program: no module, no download key, no start command.
        EXPECT_EQ(memory(kSturnelStart, 0x100), std::vector<uint8_t>(0x100, 0x55)) << row.what;
        EXPECT_EQ(memory(ecmsim::heavyDutyName(0xB), 2), word) << row.what;
        const auto engine = operations();
        EXPECT_EQ(std::count(engine.begin(), engine.end(), "command 105"), 0) << row.what;
    }
    // The same job with the file whole loads.
    std::ofstream(file("s.cal"), std::ios::binary | std::ios::trunc) << whole;
    EXPECT_EQ(component->CalibrateECM(), S_OK);
    for (const auto& [at, expected] : closedModules(calibration, calibration.image))
        EXPECT_EQ(memory(at, uint32_t(expected.size())), expected) << std::hex << at;
}

TEST_F(DownloadSturnelRun, WithOneFileTheControllersLabelDownloadFailsTheJob) {
    EXPECT_EQ(
        component->SetParameter(com::Bstr("CAL_FILE_PATH"), com::Variant(file("s.cal")).get()),
        S_OK);
    EXPECT_EQ(component->CalibrateECM(), E_FAIL);

    // The controller's own calibration found no label file, yet its run counts as done; the
    // engine took its modules; the controller, holding labels of before, reports their
    // checksum, which an empty label download cannot match.
    EXPECT_NE(report().find(reportLine(117, true)), std::string::npos) << report();
    EXPECT_NE(report().find(reportLine(118, true)), std::string::npos) << report();
    EXPECT_TRUE(debugSaw("Checksum match failure."));
    EXPECT_TRUE(downloads().empty());
    for (const auto& [at, expected] : closedModules(calibration, calibration.image))
        EXPECT_EQ(memory(at, uint32_t(expected.size())), expected) << std::hex << at;
}

}  // namespace
}  // namespace download::test
