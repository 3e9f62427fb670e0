// A heavy-duty calibrator on the communicator's data link, whose module is a memory behind the
// recording double: reads by name, by address and of a name's address answer from the memory,
// writes land in it, and every call is still recorded with its exact bytes. The header records
// of a calibration file are built here field by field.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "calibrate_hdd.h"
#include "communicator_fixture.h"
#include "family_calibrators.h"
#include "hdd_records.h"
#include "tvlfake/scripted_tvl.h"

namespace download::test {

// ---- The module behind the data link ----

// Where the module keeps each name: name n at kNameBase + 8 n.
inline constexpr uint32_t kNameBase = 0xF000;

class MemoryWnxApi : public brastle::WnxApi {
  public:
    explicit MemoryWnxApi(brastle::testing::RecordingWnxApi& recording) : recording_(recording) {}

    void set(uint32_t address, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) memory_[address + uint32_t(i)] = bytes[i];
    }
    std::vector<uint8_t> get(uint32_t address, size_t length) const {
        std::vector<uint8_t> bytes(length, 0xFF);
        for (size_t i = 0; i < length; ++i)
            if (auto at = memory_.find(address + uint32_t(i)); at != memory_.end())
                bytes[i] = at->second;
        return bytes;
    }
    void setName(uint32_t name, const std::vector<uint8_t>& bytes) {
        set(nameAddress(name), bytes);
    }
    std::vector<uint8_t> name(uint32_t name, size_t length) const {
        return get(nameAddress(name), length);
    }
    static uint32_t nameAddress(uint32_t name) { return kNameBase + 8 * name; }
    // Reads by address that touch these addresses fail with `unreadableStatus`.
    std::set<uint32_t> unreadable;
    wnxStatus unreadableStatus = 24;
    // Commands run so far, by the library's number.
    std::vector<int32_t> commands;
    // What the module does on a command it took (by the library's number), when set.
    std::function<void(int32_t)> onCommand;

    wnxStatus initialize() override { return recording_.initialize(); }
    void terminate() override { recording_.terminate(); }
    wnxStatus openDevice(WNX_DEVICE* device, int32_t port, uint16_t irq, uint16_t pcPortAddr,
                         uint32_t pcMemAddr, int32_t dlaType, int32_t linkProtocol,
                         uint16_t dlaChannel, int32_t pcBaud, int32_t dlaBaud, const char* password,
                         uint16_t piggyback, uint8_t* localAddress, uint8_t remoteAddress,
                         wnxDeviceOptions* options) override {
        return recording_.openDevice(device, port, irq, pcPortAddr, pcMemAddr, dlaType,
                                     linkProtocol, dlaChannel, pcBaud, dlaBaud, password, piggyback,
                                     localAddress, remoteAddress, options);
    }
    wnxStatus closeDevice(WNX_DEVICE device) override { return recording_.closeDevice(device); }
    wnxStatus getDeviceInfo(WNX_DEVICE device, wnxDeviceInfoRecord* info) override {
        return recording_.getDeviceInfo(device, info);
    }
    wnxStatus changeSingleInstOpt(WNX_DEVICE device, uint32_t options) override {
        return recording_.changeSingleInstOpt(device, options);
    }
    wnxStatus setDefaultDeviceOptions(int32_t protocol, int32_t dla,
                                      wnxDeviceOptions* options) override {
        return recording_.setDefaultDeviceOptions(protocol, dla, options);
    }
    wnxStatus read(const WNX_DATA_LINK* link, const WNX_READ_PARAMS* params, void* buffer,
                   uint32_t* length, WNX_SET set, WNX_TAG* tag) override {
        wnxStatus status = recording_.read(link, params, buffer, length, set, tag);
        if (status != 0) return status;
        const uint32_t size = params->length;
        std::vector<uint8_t> bytes;
        if (params->readType == 0) {
            for (uint32_t i = 0; i < size; ++i)
                if (unreadable.count(params->address + i)) return unreadableStatus;
            bytes = get(params->address, size);
        } else if (params->readType == 1) {
            bytes = get(nameAddress(params->name) + params->address, size);
        } else {
            const uint32_t at = nameAddress(params->name);
            bytes = {uint8_t(at), uint8_t(at >> 8), uint8_t(at >> 16), uint8_t(at >> 24)};
            bytes.resize(size);
        }
        std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(buffer));
        return 0;
    }
    wnxStatus write(const WNX_DATA_LINK* link, const WNX_WRITE_PARAMS* params, const void* data,
                    WNX_SET set, WNX_TAG* tag) override {
        const wnxStatus status = recording_.write(link, params, data, set, tag);
        if (status != 0) return status;
        const auto* bytes = static_cast<const uint8_t*>(data);
        const uint32_t at =
            params->writeType == 0 ? params->address : nameAddress(params->name) + params->address;
        this->set(at, std::vector<uint8_t>(bytes, bytes + params->length));
        return 0;
    }
    wnxStatus command(const WNX_DATA_LINK* link, int32_t command, const void* data, uint16_t length,
                      WNX_SET set, WNX_TAG* tag) override {
        const wnxStatus status = recording_.command(link, command, data, length, set, tag);
        if (status == 0) commands.push_back(command);
        if (status == 0 && onCommand) onCommand(command);
        return status;
    }
    wnxStatus createSet(WNX_SET* set) override { return recording_.createSet(set); }
    wnxStatus deleteSet(WNX_SET set) override { return recording_.deleteSet(set); }
    wnxStatus setMaxPendingReplies(WNX_SET set, uint16_t limit) override {
        return recording_.setMaxPendingReplies(set, limit);
    }
    wnxStatus processSet(WNX_SET set, const wnxProcessOptions* options) override {
        return recording_.processSet(set, options);
    }
    wnxStatus getSetError(WNX_SET set, WNX_TAG* tag, int32_t mode) override {
        return recording_.getSetError(set, tag, mode);
    }

  private:
    brastle::testing::RecordingWnxApi& recording_;
    std::map<uint32_t, uint8_t> memory_;
};

// A Wexter calibrator whose state a test sets as the steps before it would leave it.
class TestHdd final : public CCalibrateWexter {
  public:
    using CCalibrateWexter::CCalibrateWexter;
    void SetVariant(uint32_t variant, uint32_t idWord) {
        ecmVariant_ = variant;
        ecmIdWord_ = idWord;
    }
    void SetIdWord(uint32_t word) { ecmIdWord_ = word; }
    void SetNoApplication(bool value) { noApplication_ = value; }
    void SetWide(bool value) { wideModuleLength_ = value; }
    void SetDialogPending(bool value) { dialogPending_ = value; }
    void ClearFailed() { failed_ = false; }
};

// A calibrator of class `Calibrator` on the memory-backed link.
template <class Calibrator>
class ModuleMemoryFixture : public CommunicatorFixture {
  protected:
    ModuleMemoryFixture() { settings.SetPassword(""); }
    ~ModuleMemoryFixture() override {
        onClock([&] { calibrator.reset(); });
    }

    // A new calibrator whose device is open on `protocol`, the opening calls forgotten.
    void start(int32_t protocol = kProtocolJ1939, uint16_t ecmType = 56) {
        onClock([&] { calibrator.reset(); });
        settings.SetEcmType(ecmType);
        settings.SetConnectedEcmType(ecmType);
        checkSettings(protocol);
        calibrator = std::make_unique<Calibrator>(&settings, nullptr);
        int32_t result = -1;
        onClock([&] { result = calibrator->communicator().InitializeWnx(false); });
        ASSERT_EQ(result, 0);
        wnx.clearCalls();
        module.commands.clear();
    }

    // The file of `lines` in the test's folder.
    std::u16string writeFile(const std::string& name, const std::vector<std::string>& lines) {
        std::ofstream file(folder_ / name, std::ios::binary);
        for (const std::string& line : lines) file << line << "\r\n";
        return base::utf8ToUtf16((folder_ / name).string());
    }

    // The load as the module saw it: commands by the library's number, writes by name or
    // address.
    std::vector<std::string> traffic() const {
        std::vector<std::string> seen;
        for (const auto& call : wnx.calls()) {
            if (call.name == "wnxCommand") {
                const size_t at = call.args.find("command=") + 8;
                seen.push_back("command " + call.args.substr(at, call.args.find(' ', at) - at));
            } else if (call.name == "wnxWrite" && call.args.find("type=1") != std::string::npos) {
                const size_t at = call.args.find("name=") + 5;
                seen.push_back("name " + call.args.substr(at, call.args.find(' ', at) - at) + " " +
                               hexBytes(call.data));
            } else if (call.name == "wnxWrite") {
                seen.push_back("data " + std::to_string(call.data.size()));
            } else if (call.name == "wnxOpenDevice") {
                seen.push_back("open " + call.args.substr(call.args.find("remote=")));
            }
        }
        return seen;
    }
    // LoadCore on the clock; the time it took in loadTook.
    int32_t load() {
        int32_t result = -1;
        loadTook = onClock([&] { result = calibrator->LoadCore(); });
        return result;
    }
    uint64_t loadTook = 0;

    MemoryWnxApi module{wnx};
    brastle::WnxApiOverride moduleOverride{module};
    tvlfake::ScriptedTvl tvl;
    TvlApiOverride tvlOverride{tvl};
    std::unique_ptr<Calibrator> calibrator;
};

using HddFixture = ModuleMemoryFixture<TestHdd>;

}  // namespace download::test
