// What the upload tests share: the module double behind a real data server and data access,
// configuration items whose bytes the module holds, a destination folder, a volume of a chosen
// size, and the calibration file read back by a calibration image.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "block_loop_fixtures.h"
#include "config/file_interface.h"
#include "image/header_records.h"
#include "testsupport/files.h"
#include "transfer/upload.h"

namespace transfer::test {

// A calibration file as an image reads it back.
struct ReadBackFile {
    HRESULT hr = E_FAIL;
    std::vector<std::pair<uint32_t, BlockBytes>> blocks;
    std::vector<std::string> headers;
    std::string configuration;
};

// A module's complete set of Wend 3.8 compatibility-header items, with `changes` (an item with
// no bytes is left out).
inline HeldItems wend38HeaderItems(const HeldItems& changes = {}) {
    const auto text = [](const char* value) {
        return HeldItem{.bytes = BlockBytes(value, value + std::strlen(value))};
    };
    HeldItems items = {
        {"Calibration_Version_Number", text("01020304")},
        {"ECM_Identifier", {tagQzSymbolicType::SymDataBlock, {'E', 'C', 'M', 0, 'X'}}},
        {"Product_ID", text("TQM")},
        {"ECM_Part_Number", {tagQzSymbolicType::SymDataBlock, {0, 0, 0x30, 0x39}, 1}},
        {"Market_ID", text("NA")},
        {"Interface_Level", text("45")},
        {"Start_Boot_Loader_Version", text("01000000")},
        {"End_Boot_Loader_Version", text("02000000")},
        {"Engine_ID", text("E1")},
        {"Fuel_System_ID", text("F1")},
        {"Byte_Order", text("MSB")},
        {"Address_Length", text("32")},
        {"MFP_Data_Link", text("J1939")},
        {"Block_Data_Structure", {tagQzSymbolicType::SymDataBlock, {1, 2, 3}}},
    };
    for (const auto& [name, item] : changes) items[name] = item;
    return items;
}

inline ReadBackFile readBackCalibrationFile(const std::filesystem::path& path) {
    ReadBackFile out;
    auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
    out.hr = image.as<IQzFile>()->ReadFile(com::Bstr::fromUtf8(path.string()));
    if (FAILED(out.hr)) return out;
    int32_t count = 0;
    image->get_ImageCount(&count);
    for (int32_t i = 0; i < count; ++i) {
        QzBinImageData record;
        EXPECT_EQ(image->GetImageDataByIndex(i, &record), S_OK);
        com::Variant data;
        *data.out() = record.vtData;
        BlockBytes bytes;
        com::variantToBytes(data.get(), bytes);
        out.blocks.emplace_back(uint32_t(record.lAddress), bytes);
    }
    auto headers = image.as<IQzHeaderRecords>();
    int32_t headerCount = 0;
    headers->get_CalHeaderCount(&headerCount);
    for (int32_t i = 0; i < headerCount; ++i) {
        com::Bstr header;
        headers->GetCalHeader(i, header.out());
        out.headers.push_back(header.ansi());
    }
    com::Bstr configuration;
    image.as<IQzFile>()->get_Configuration(configuration.out());
    out.configuration = configuration.ansi();
    return out;
}

class TransferUploadTest : public TransferBlockLoopTest {
  protected:
    explicit TransferUploadTest(moduledouble::Link link = moduledouble::Link::J1939,
                                bool secured = false)
        : TransferBlockLoopTest(link, secured) {
        std::filesystem::create_directories(folder);
    }

    com::Ptr<IQzAmbrel> moduleServer(tagQzByteOrder order = tagQzByteOrder::MSB,
                                     const char* level = "Wend2") {
        return serverOver(module.device().as<IDispatch>().get(), order, level);
    }
    void holdInModule(uint32_t at, const BlockBytes& bytes) override {
        module.setMemory(at, bytes);
    }

    static BlockBytes textBytes(const std::string& text) {
        return BlockBytes(text.begin(), text.end());
    }

    // An upload to `file` in the folder on a volume of `freeBytes`.
    void prepare(CUpload& upload, const std::string& file, uint64_t freeBytes = 1u << 30) {
        upload.SetFreeSpaceQuery([freeBytes](const std::filesystem::path&, uint64_t& bytes) {
            bytes = freeBytes;
            return true;
        });
        upload.SetDestinationCalFile((folder / file).string());
    }

    // The module's reads by address: {address, length}.
    std::vector<std::pair<uint32_t, int32_t>> readsByAddress() const {
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (const auto& call : module.calls())
            if (call.type == BRASTLE_READ && call.address < kModuleItemArea)
                out.emplace_back(call.address, call.length);
        return out;
    }

    static ReadBackFile readBack(const std::filesystem::path& path) {
        return readBackCalibrationFile(path);
    }
    static std::string fileText(const std::filesystem::path& path) {
        return testsupport::readFile(path);
    }

    const std::filesystem::path folder = root.path() / "uploads";
};

}  // namespace transfer::test
