// The gas-engine controller behind the recording double: its items answer controller reads,
// its writes are noted by kind ("announce", "piece", "prepare") with their controller block,
// and its checksum and reset requests are answered as the controller does, with status 23 and
// a broadcast on the receive mailbox the communicator has made for them.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calibrate_gcm.h"
#include "data_link_descriptors.h"
#include "hdd_fixture.h"

namespace download::test {

class ControllerWnxApi final : public MemoryWnxApi {
  public:
    // Requests that are not the controller's go to `module` (to this object's own memory when
    // there is none).
    ControllerWnxApi(brastle::testing::RecordingWnxApi& recording,
                     brastle::testing::RecordingLinkApi& link, MemoryWnxApi* module = nullptr)
        : MemoryWnxApi(recording), wire_(recording), link_(link), module_(module) {}

    // The bytes each item read gives (as the data link hands them on); an item not here
    // answers nothing.
    std::map<uint32_t, std::vector<uint8_t>> items;
    // The checksum broadcast after a checksum request, high byte first; none: no broadcast.
    std::optional<uint16_t> checksum;
    bool announcementFails = false;
    // What the controller took, in order.
    std::vector<std::string> log;

    wnxStatus read(const WNX_DATA_LINK* link, const WNX_READ_PARAMS* params, void* buffer,
                   uint32_t* length, WNX_SET set, WNX_TAG* tag) override {
        if (!isController(params))
            return module_ ? module_->read(link, params, buffer, length, set, tag)
                           : MemoryWnxApi::read(link, params, buffer, length, set, tag);
        wire_.read(link, params, buffer, length, set, tag);
        const auto found = items.find(blockOf(params).c);
        if (found == items.end()) return 23;
        std::memcpy(buffer, found->second.data(), found->second.size());
        return 0;
    }
    wnxStatus write(const WNX_DATA_LINK* link, const WNX_WRITE_PARAMS* params, const void* data,
                    WNX_SET set, WNX_TAG* tag) override {
        if (!isController(params))
            return module_ ? module_->write(link, params, data, set, tag)
                           : MemoryWnxApi::write(link, params, data, set, tag);
        wire_.write(link, params, data, set, tag);
        const Block block = blockOf(params);
        const auto* bytes = static_cast<const uint8_t*>(data);
        char text[64];
        switch (block.c) {
            case 0:
                std::snprintf(text, sizeof text, "piece %04X %u %u", block.a, block.code, block.b);
                log.emplace_back(text);
                MemoryWnxApi::set(block.a, std::vector<uint8_t>(bytes, bytes + block.code));
                return 0;
            case 3:
                std::snprintf(text, sizeof text, "announce %04X", block.a);
                log.emplace_back(text);
                return announcementFails ? 5 : 0;
            case 8:
                log.emplace_back("prepare");
                return 0;
            case 1:
                log.emplace_back("checksum");
                if (checksum)
                    broadcast(
                        {0x40, 0xC5, 0x03, 0x00, uint8_t(*checksum >> 8), uint8_t(*checksum)});
                return 23;
            case 6:
                log.emplace_back("reset");
                broadcast({0x40, 0x03, 0x00});
                return 23;
            default:
                return 0;
        }
    }

  private:
    struct Block {
        uint8_t code = 0;
        uint16_t a = 0;
        uint16_t b = 0;
        uint32_t c = 0;
    };
    // Controller requests name neither a parameter nor an address.
    static bool isController(const WNX_READ_PARAMS* params) {
        return params->readType == 0 && params->name == 0;
    }
    static bool isController(const WNX_WRITE_PARAMS* params) {
        return params->writeType == 0 && params->name == 0;
    }
    template <class Descriptor>
    static Block blockOf(const Descriptor* descriptor) {
        const auto* b = reinterpret_cast<const uint8_t*>(descriptor) + kControllerBlockOffset;
        return {b[0], uint16_t(b[1] | b[2] << 8), uint16_t(b[3] | b[4] << 8),
                uint32_t(b[5] | b[6] << 8 | b[7] << 16 | uint32_t(b[8]) << 24)};
    }
    void broadcast(std::vector<uint8_t> message) {
        link_.deliver(link_.lastReceiveMailbox(), {175u << 8, std::move(message)});
    }

    brastle::testing::RecordingWnxApi& wire_;
    brastle::testing::RecordingLinkApi& link_;
    MemoryWnxApi* module_;
};

// A controller calibrator on the J1708 link whose label file the test writes.
class GcmFixture : public CommunicatorFixture {
  protected:
    GcmFixture() {
        settings.SetToolSerialNumber("0123ABCD");
        settings.SetSoftwareSerialNumber("0123456789AB");
        settings.SetEcmType(46);
        checkSettings(kProtocolJ1708);
        controller.items = {
            {4, {'G', 'C', 'M', '-', '1'}}, {5, {0x01, 0x02}}, {10, {1}}, {7, {0x12, 0x34}}};
        controller.checksum = 0x1234;
    }
    ~GcmFixture() override {
        onClock([&] { calibrator.reset(); });
    }

    // The label file of `records` (each written after its '#', one a line) as the list's
    // second entry after "a.cal".
    void writeLabelFile(const std::vector<std::string>& records, const char* lead = "#") {
        std::ofstream file(folder_ / "b.lab", std::ios::binary);
        for (size_t i = 0; i < records.size(); ++i)
            file << (i == 0 ? lead : "#") << records[i] << "\r\n";
        file.close();
        settings.SetCalibrationFileList(
            base::utf8ToUtf16((folder_ / "a.cal").string() + ", " + (folder_ / "b.lab").string()));
    }
    void start() {
        onClock([&] { calibrator.reset(); });
        calibrator = std::make_unique<CCalibrateGCM>(&settings, nullptr);
        calibrator->SetFileIndex(1);
    }
    // The controller's writes and broadcasts as the data link saw them.
    std::vector<std::string> traffic() const { return controller.log; }

    ControllerWnxApi controller{wnx, link};
    brastle::WnxApiOverride controllerOverride{controller};
    std::unique_ptr<CCalibrateGCM> calibrator;
};

}  // namespace download::test
