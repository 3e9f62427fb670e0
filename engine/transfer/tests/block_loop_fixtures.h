// What the block transfer loop's tests share: a transfer from a calibration image (through the
// real data server and data access) into the module double, a layout filled directly, the
// module's call log sorted by what the transfer does, the messages posted, and a clock on which
// the transfer's sleeps pass at once and are counted.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "block_transfer_fixtures.h"
#include "device/mfp_request.h"
#include "kernel/msg.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_manager.h"
#include "kernel_testsupport/message_recorder.h"
#include "module_double/module_double.h"
#include "transfer/block_data_structure.h"
#include "transfer/configuration_setting.h"
#include "transfer/download.h"

namespace transfer::test {

// A manual clock whose sleeps move it and are kept: the transfer never waits for real. Any
// thread may sleep through it (the transfer's, a caller's closing a link, a driver's), so the
// record is kept under a lock of its own.
class SleepCountingClock : public base::ManualClock {
  public:
    void sleepMs(uint32_t ms) override {
        {
            std::lock_guard held(sleepsLock_);
            sleeps_.push_back(ms);
        }
        advance(ms);
    }
    // Every sleep so far, in the order they began.
    std::vector<uint32_t> sleeps() const {
        std::lock_guard held(sleepsLock_);
        return sleeps_;
    }

  private:
    mutable std::mutex sleepsLock_;
    std::vector<uint32_t> sleeps_;
};

// A layout given its blocks directly: {start, data length}.
class FixedBlockLayout : public CBlockDataStructure {
  public:
    FixedBlockLayout(uint32_t messageSize, std::vector<std::pair<uint32_t, uint32_t>> blocks) {
        SetMessageSize(messageSize);
        AllocateBlocks(uint16_t(blocks.size()));
        for (uint16_t i = 0; i < blocks.size(); ++i)
            SetBlock(i, blocks[i].first, blocks[i].second, blocks[i].second);
    }
    HRESULT Initialize(CalibrationProcessType, IQzAmbrel*) override { return S_OK; }
};

// Where the module keeps the entries a download writes.
inline constexpr uint32_t kEntryArea = 0x100;
inline constexpr int32_t kDownloadEntries[] = {11, 12, 21, 24, 4096};

class TransferBlockLoopTest : public TransferBlockTest {
  protected:
    explicit TransferBlockLoopTest(moduledouble::Link link = moduledouble::Link::J1939,
                                   bool secured = false)
        : module(link, secured) {
        for (std::size_t i = 0; i < std::size(kDownloadEntries); ++i)
            module.addName(kDownloadEntries[i], entryAddress(kDownloadEntries[i]));
        module.setMemory(kEntryArea, BlockBytes(0x10 * std::size(kDownloadEntries), 0));
    }
    static uint32_t entryAddress(int32_t entry) {
        for (std::size_t i = 0; i < std::size(kDownloadEntries); ++i)
            if (kDownloadEntries[i] == entry) return kEntryArea + 0x10 * uint32_t(i);
        return 0;
    }

    // A block of the calibration: its bytes in the image, room for them and a CRC in the
    // module.
    BlockBytes calibrationBlock(uint32_t start, uint32_t length, uint8_t seed) {
        BlockBytes bytes = blockPattern(length, seed);
        addImage(start, bytes);
        module.setMemory(start, BlockBytes(length + 2, 0xEE));
        return bytes;
    }

    // Runs a transfer of `layout` for the job into the module (destination in `order`).
    HRESULT transfer(CDownload& download, CBlockDataStructure& layout, const std::u16string& job,
                     tagQzByteOrder order = tagQzByteOrder::MSB) {
        CConfigurationSetting configuration(job);
        auto source = imageServer();
        auto destination = serverOver(module.device().as<IDispatch>().get(), order);
        auto command = com::create<IQzMfpCommandRequest>("Halvard.MfpCommandRequest");
        return download.TransferBlocks(&layout, source.get(), destination.get(), &configuration,
                                       command.get());
    }

    // The module's calls that write by name to `entry`, and the writes by address.
    std::vector<moduledouble::Call> writesTo(int32_t entry) const {
        std::vector<moduledouble::Call> out;
        for (const auto& call : module.calls())
            if (call.type == BRASTLE_WRITE && call.mfpType != MFP_WRITE_DATA_BY_ADDR &&
                call.name == entry)
                out.push_back(call);
        return out;
    }
    std::vector<int32_t> chunkLengths() const {
        std::vector<int32_t> out;
        for (const auto& call : module.calls())
            if (call.type == BRASTLE_WRITE && call.mfpType == MFP_WRITE_DATA_BY_ADDR)
                out.push_back(call.length);
        return out;
    }
    // What the transfer did, in order: "erase", "run", "command <n>", "chunk", "write <entry>
    // <bytes in hex>", and with `withReads` "read <entry>" for reads by name.
    std::vector<std::string> steps(bool withReads = false) const {
        std::vector<std::string> out;
        for (const auto& call : module.calls()) {
            if (withReads && call.type == BRASTLE_READ && call.mfpType == MFP_GET_DATA_BY_NTN) {
                out.push_back("read " + std::to_string(call.name));
            } else if (call.type == BRASTLE_COMMAND) {
                out.push_back(call.mfpType == MFP_ERASE_DEF_CAL ? "erase"
                              : call.mfpType == MFP_RUN_DEF_CODE_AND_DATA
                                  ? "run"
                                  : "command " + std::to_string(call.mfpType));
            } else if (call.type == BRASTLE_WRITE && call.mfpType == MFP_WRITE_DATA_BY_ADDR) {
                if (out.empty() || out.back() != "chunk") out.push_back("chunk");
            } else if (call.type == BRASTLE_WRITE) {
                std::string text = "write " + std::to_string(call.name) + " ";
                char hex[3];
                for (uint8_t byte : call.data) {
                    std::snprintf(hex, sizeof hex, "%02X", byte);
                    text += hex;
                }
                out.push_back(text);
            }
        }
        return out;
    }

    // The messages posted so far, once all have arrived.
    std::vector<kernel::testsupport::SeenMessage> messages() { return postedMessages(recorder); }
    std::vector<int32_t> messageIdentifiers() {
        std::vector<int32_t> out;
        for (const auto& message : messages()) out.push_back(message.identifier);
        return out;
    }

    SleepCountingClock clock;
    base::ScopedClock clockScope{clock};
    moduledouble::ModuleDouble module;
    kernel::testsupport::MessageRecorder recorder;
};

}  // namespace transfer::test
