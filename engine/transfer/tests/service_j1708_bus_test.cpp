// The transfer service made by its ProgID downloads a Tervin, a Pavrik and a Sollam calibration
// into a simulated module on the J1708 bus: the factory's look at the module, the family's
// engine walking it into its boot loader (or, for Sollam, through its RAM buffer into its EE),
// the module's memory afterwards, and the module running its program again.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ecmsim/sollam.h"
#include "j1708_bus_fixtures.h"
#include "service_bus_fixtures.h"
#include "transfer/sollam_calibration.h"
#include "transfer/yorl_messages.h"

namespace transfer::test {
namespace {

constexpr int32_t kGroup = 6;
// The short waits of the jobs: the clock moves at once anyway.
constexpr char kJobRest[] =
    "<ScrydenConfiguration NeedDetect='0' Confirm='0'/><ReconnectTimeout>1</ReconnectTimeout>"
    "<UpdateStatusTimeout>1</UpdateStatusTimeout>";

// Where a Pavrik or Tervin module keeps the entries the factory, the engine and the block loop
// read and write, 0x10 apart.
constexpr uint32_t kBusEntries = 0x0200;
constexpr int32_t kFamilyEntries[] = {0, 3, 11, 12, 13, 16, 21, 24, 4096};
constexpr uint32_t kBusModuleIdentifier = 0x4D31;

// The Sollam calibration's EE checksum word, and so the end of what the download writes.
constexpr uint32_t kSollamChecksumAddress = 0x80FE;

// What a module holds after a download: {address, bytes}.
using Expected = std::vector<std::pair<uint32_t, BlockBytes>>;

class TransferServiceJ1708Bus : public TransferJ1708BusTest {
  protected:
    TransferServiceJ1708Bus() {
        EXPECT_EQ(testsupport::registerComponent("libyorl.so"), S_OK);
        EXPECT_EQ(testsupport::registerComponent("libscryden.so"), S_OK);
        EXPECT_EQ(testsupport::registerComponent("libdictionary.so"), S_OK);
        ResetSollamProcessValues();
    }

    // A module of the old families running a valid program (its run-location byte one the
    // factory reads as neither the boot loader nor the application's 2, which only the restart
    // after the blocks writes): its entries in `msbFirst` order, room for the two blocks of
    // twoBlockRecord and their CRCs.
    static void runningFamilyModule(moduledouble::ModuleDouble& model, bool msbFirst) {
        model.setByteOrderMsbFirst(msbFirst);
        uint32_t at = kBusEntries;
        for (int32_t entry : kFamilyEntries) {
            model.addName(entry, at);
            model.setMemory(at, BlockBytes(0x10, 0));
            at += 0x10;
        }
        model.setNamedValue(moduledouble::kIdentifierEntry, kBusModuleIdentifier, 2);
        model.setStatusWord(moduledouble::kStatusValidProgram);
        model.setRunLocation(0xAA);
        model.setMemory(0x8000, BlockBytes(0x102, 0xEE));
        model.setMemory(0x9000, BlockBytes(0x82, 0xEE));
    }
    // The two blocks in the image, described by the family's packed record, and what the
    // module holds of them afterwards: each followed by its CRC in the module's order.
    Expected twoBlocks(int widthBytes, bool lsb) {
        twoBlockRecord("BLOKDATA", widthBytes, lsb);
        const BlockBytes first = blockPattern(0x100, 1), second = blockPattern(0x80, 2);
        addImage(0x8000, first);
        addImage(0x9000, second);
        return {{0x8000, withBlockCrc(first, !lsb)}, {0x9000, withBlockCrc(second, !lsb)}};
    }
    // The image of sollamImage(); a module whose EE holds another calibration up to the same end,
    // or a blank one whose checksum is faulty; and what its EE holds afterwards: the image up to
    // the checksum word.
    Expected sollamCalibration(ecmsim::SollamModule& module, bool blank) {
        BlockBytes image = sollamImage(kSollamChecksumAddress);
        if (blank) {
            module.makeBlank();
            module.setChecksumFault(true);
        } else {
            module.loadEe(BlockBytes(image.size(), 0x11));
            module.setCalibrationRange(uint16_t(ecmsim::kSollamEeStart),
                                       uint16_t(kSollamChecksumAddress));
        }
        image.resize(image.size() - 2);
        return {{ecmsim::kSollamEeStart, image}};
    }

    // The service's download from the image to the tool's device.
    HRESULT download(const std::string& wend, tagQzByteOrder order) {
        auto source = imageServer(order);
        auto destination = serverOver(device.as<IDispatch>().get(), order);
        auto yorl = transferService(kGroup);
        if (!yorl) return E_FAIL;
        return yorl->ExecuteDownload(source.get(), destination.get(),
                                     com::Bstr(blockJob(wend, "TQM", kJobRest)));
    }
};

TEST_F(TransferServiceJ1708Bus, EachFamilysDownloadLeavesItsModuleRunningTheImage) {
    struct Row {
        const char* what;
        const char* wend;
        ecmsim::OldMfpOptions oldMfp;
        const char* instructionProtocol;
        tagQzByteOrder order;
        // Sets the module and the image up; what the module holds afterwards.
        std::function<Expected(ecmsim::EcmNode&)> arrange;
        // The module runs its program again.
        std::function<void(ecmsim::EcmNode&)> running;
    };
    std::optional<ecmsim::SollamModule> sollam;
    const auto familyRunning = [](ecmsim::EcmNode& node) {
        EXPECT_EQ(node.model().statusWord(), moduledouble::kStatusValidProgram);
        EXPECT_EQ(node.model().runLocation(), moduledouble::kRunLocationApplication);
    };
    const auto sollamRunning = [&sollam](ecmsim::EcmNode&) {
        EXPECT_EQ(sollam->footprint(), ecmsim::kSollamFootprintClear);
        EXPECT_FALSE(sollam->checksumFault());
        EXPECT_EQ(sollam->executionAddress(), ecmsim::kSollamApplicationAddress);
    };
    // A module of the old families whose entries are in `order`, with its two blocks' record
    // of `width`-byte fields.
    const auto familyModule = [this](tagQzByteOrder order, int width) {
        return [this, order, width](ecmsim::EcmNode& node) {
            const bool lsb = order == tagQzByteOrder::LSB;
            runningFamilyModule(node.model(), !lsb);
            return twoBlocks(width, lsb);
        };
    };
    const auto sollamModule = [this, &sollam](bool blank) {
        return [this, &sollam, blank](ecmsim::EcmNode& node) {
            return sollamCalibration(sollam.emplace(node.model()), blank);
        };
    };
    constexpr auto kLsb = tagQzByteOrder::LSB, kMsb = tagQzByteOrder::MSB;
    const Row rows[] = {
        {"a Tervin module on a link of wide addresses",
         "Tervin",
         {.wideAddresses = true, .password = ""},
         "BRASTLE_MFPJ1708_32",
         kLsb,
         familyModule(kLsb, 2),
         familyRunning},
        {"a Pavrik module",
         "Pavrik",
         {},
         "BRASTLE_MFPJ1708_16",
         kMsb,
         familyModule(kMsb, 1),
         familyRunning},
        // Its download ends finished: the checksum good, the download's footprint cleared.
        {"a calibrated Sollam module",
         "Sollam",
         {},
         "BRASTLE_MFPJ1708_16",
         kLsb,
         sollamModule(false),
         sollamRunning},
        // Only the re-initialisation after the write clears the checksum fault.
        {"a blank Sollam module with a faulty checksum",
         "Sollam",
         {},
         "BRASTLE_MFPJ1708_16",
         kLsb,
         sollamModule(true),
         sollamRunning},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        closeBus();
        freshCalibration();
        ResetSollamProcessValues();
        ecmsim::EcmNode& node = addNode(row.oldMfp);
        const Expected expected = row.arrange(node);
        openTool(row.instructionProtocol);
        const std::size_t before = messages().size();

        ASSERT_EQ(download(row.wend, row.order), S_OK)
            << testsupport::takeThreadError().description;

        onNode([&](ecmsim::EcmNode& n) {
            for (const auto& [address, bytes] : expected)
                EXPECT_EQ(n.model().memory(address, uint32_t(bytes.size())), bytes)
                    << std::hex << address;
            row.running(n);
            return 0;
        });
        const auto seen = messages();
        ASSERT_GT(seen.size(), before);
        EXPECT_EQ(seen[before].identifier, MSG_PROG_START_CALDL);
        EXPECT_EQ(seen.back().identifier, MSG_PROG_END_CALDL);
        for (auto it = seen.begin() + std::ptrdiff_t(before); it != seen.end(); ++it)
            EXPECT_EQ(it->group, kGroup) << it->identifier;
    }
}

}  // namespace
}  // namespace transfer::test
