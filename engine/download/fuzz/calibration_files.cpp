// The calibrators read files handed round between sites: any calibration file is read into
// blocks or refused with its result code, any header-record file or line is read or refused,
// the component's XML resource file gives its texts or none, and the job's settings texts are
// built into the configuration XML the Wend 4.5 path sends, or refused.
//
// Input: byte 0 picks the reader (below); the rest is the file, or for the settings the
// texts, one a line.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "calibration_file_reader.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "download/calibration_settings.h"
#include "download/xml_com_module.h"
#include "download/xml_config_settings.h"
#include "header_record_file.h"
#include "header_record_line.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"

namespace fs = std::filesystem;

namespace {

enum Reader : uint8_t {
    kPlainCalibrationFile,
    kCalibrationFileAtBoundaries,
    kCalibrationFileByTable,
    kHeaderRecordFile,
    kHeaderRecordFileAsStored,
    kHeaderRecordLines,
    kXmlResource,
    kConfigurationSettings,
    kReaders
};

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

void readCalibrationFile(const fs::path& path, Reader reader) {
    download::CalibrationFileLayout layout;
    if (reader == kCalibrationFileAtBoundaries) {
        layout.boundaries = {0x10000, 0x10100, 0x20000};
        layout.splitAtBoundaries = true;
    } else if (reader == kCalibrationFileByTable) {
        layout.cutAtTableEnds = true;
        layout.tableEnds = {0x10080, 0x10200};
        layout.continueFullTableBlocks = true;
    }
    std::vector<download::CalibrationBlock> blocks;
    (void)download::ReadCalibrationFile(path, layout, blocks, [](int32_t) {});
}

void readHeaderRecordFile(const fs::path& path, Reader reader) {
    // The heavy-duty type, whose table is turned and checked, and the Varnel form.
    download::HeaderRecordFile file;
    if (reader == kHeaderRecordFile) {
        (void)download::ReadHeaderRecordFile(path, 56, file, [](int32_t) {});
    } else {
        (void)download::ReadHeaderRecordFile(path, 61, file, [](int32_t) {},
                                             download::HeaderRecordTable::AsStored,
                                             download::HeaderRecordStart::FirstLine);
    }
}

void readHeaderRecordLines(std::string_view text) {
    for (std::string_view line : linesOf(text)) {
        (void)download::HeaderRecordType(line);
        (void)download::ReadHeaderRecordCount(line);
        (void)download::ReadHeaderRecordHead(line);
        (void)download::ReadCopyRecord(line);
        (void)download::ReadApplyCondition(line);
        (void)download::ReadHeaderRecordBytes(line, download::kTableRecordDataColumn, 4);
        (void)download::ReadHeaderRecordBytes(line, download::kCompareRecordDataColumn, 2);
    }
}

void readXmlResource(const fs::path& path) {
    download::CXMLComModule module;
    if (FAILED(module.LoadXMLResource(path.u16string()))) return;
    char16_t text[64];
    for (uint32_t number = 0; number < 8; ++number)
        (void)module.GetResourceString(number, text, sizeof text / sizeof text[0]);
    com::Bstr loaded;
    (void)download::LoadResourceString(1, loaded.out(), module);
    module.ReleaseXMLResource();
}

// The settings texts that go into the configuration XML, one a line: password, tool and
// software serial numbers, ECM part number, application and boot-loader remote addresses.
void buildConfiguration(std::string_view text) {
    const std::vector<std::string_view> lines = linesOf(text);
    auto line = [&](size_t n) { return n < lines.size() ? std::string(lines[n]) : std::string(); };
    download::CCalibrationSettings settings;
    settings.SetEcmType(250);
    settings.SetPassword(line(0));
    settings.SetToolSerialNumber(line(1));
    settings.SetSoftwareSerialNumber(line(2));
    settings.SetEcmPartNumber(line(3));
    settings.SetApplicationRemoteAddress(line(4));
    settings.SetBootLoaderRemoteAddress(line(5));
    download::CXMLConfigSettings builder(&settings, nullptr);
    (void)builder.GetToolContextDictionary();
    (void)builder.GetSessionConfigLevel();
    (void)builder.GetBrastleCofig();
    (void)builder.GetYorlConfig();
    for (std::string_view each : lines) {
        std::string hex = download::CXMLConfigSettings::EncodeAsHex(each);
        download::CXMLConfigSettings::PadHex(hex);
        const com::Bstr digits(each);
        (void)download::CXMLConfigSettings::ConvertHexStringToByteArray(digits.get());
    }
    SetErrorInfo(0, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The XML classes and the dictionary are made by ProgID.
    static const testsupport::BuildRootScope root;
    static const testsupport::TempFolder folder("download-fuzz");
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const Reader reader = Reader(data[0] % kReaders);
    const fs::path path = folder / "input.cal";
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    switch (reader) {
        case kPlainCalibrationFile:
        case kCalibrationFileAtBoundaries:
        case kCalibrationFileByTable:
            readCalibrationFile(path, reader);
            break;
        case kHeaderRecordFile:
        case kHeaderRecordFileAsStored:
            readHeaderRecordFile(path, reader);
            break;
        case kHeaderRecordLines:
            readHeaderRecordLines(text);
            break;
        case kXmlResource:
            readXmlResource(path);
            break;
        default:
            buildConfiguration(text);
            break;
    }
    return 0;
}
