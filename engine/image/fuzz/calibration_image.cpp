// Calibration files are handed round between sites: any file loads into an image of its level
// or is refused, a loaded file's configuration reads back, and the hex records, header lines
// and file checksums that every level is made of are read or refused the same way.
//
// Input: byte 0 picks the reader (below); the rest is the file, or the line.
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "block_list.h"
#include "cal_bin_image_wend20.h"
#include "cal_bin_image_wend38.h"
#include "cal_bin_image_wend45.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/stream.h"
#include "header_names.h"
#include "hex_record.h"
#include "image_messenger.h"
#include "testsupport/install_root.h"
#include "util/file_checksum.h"
#include "util/stream_reader.h"

namespace {

enum Reader : uint8_t {
    kLevel20,
    kLevel38,
    kLevel45,
    kHexRecord,
    kHeaderLine,
    kFileChecksums,
    kReaders
};

com::Ptr<IStream> streamOf(std::string_view text) {
    return com::makeMemoryStream({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// A load as the image runs it: the file's checksum first, then the records from the start.
void load(image::CCalBinImageImpl& format, std::string_view file) {
    const image::ImageMessenger messenger = image::ImageMessenger::forComponent();
    image::ImageBlockList blocks(messenger);
    image::HeaderRecordList headers;
    (void)format.CheckFileCRC(streamOf(file).get(), false);
    com::Ptr<IStream> stream = streamOf(file);
    util::CStreamReader reader(stream, 1024);
    try {
        if (format.LoadRecords(reader, headers, blocks)) {
            com::Bstr configuration;
            format.get_Configuration(configuration.out());
        }
    } catch (const com::ComError&) {
        // A header part that cannot be read, or a level without a configuration, raises.
    }
    SetErrorInfo(0, nullptr);
}

void readHexRecord(std::string_view line) {
    image::HexRecord record;
    if (record.parse(line)) (void)record.format();
    std::string text(line);
    (void)image::RecordChecksum(text, false);
    (void)image::RecordChecksum(text, true);
}

void readHeaderLine(std::string_view line) {
    std::string name, value;
    if (!image::SplitAsciiHeader(line, name, value)) return;
    (void)image::AsciiHeaderPosition(name);
    (void)image::CompatibilityPosition(name);
    for (auto form : {image::HeaderValueForm::Plain, image::HeaderValueForm::Version,
                      image::HeaderValueForm::Interface, image::HeaderValueForm::Date}) {
        (void)image::ToAsciiValue(form, image::ToCompatibilityValue(form, value));
        (void)image::ToCompatibilityValue(form, image::ToAsciiValue(form, value));
    }
}

void checkFile(std::string_view file) {
    for (int mode : {util::kCheckFirstLine, util::kCheckEndRecord, util::kCheckHexHeader}) {
        (void)util::CheckStreamChecksum(streamOf(file).get(), mode, 1);
        std::stringstream text{std::string(file)};
        (void)util::CheckFileChecksum(text, mode, 1);
    }
    std::stringstream text{std::string(file)};
    (void)util::CheckCrcAttribute(text, 1, 45, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The 4.5 level reads its header part through the XML classes, made by CLSID.
    static const testsupport::BuildRootScope root;
    if (size < 1) return 0;
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (Reader(data[0] % kReaders)) {
        case kLevel20: {
            image::CCalBinImageWend20Impl format;
            load(format, file);
            break;
        }
        case kLevel38: {
            image::CCalBinImageWend38Impl format;
            load(format, file);
            break;
        }
        case kLevel45: {
            image::CCalBinImageWend45Impl format;
            load(format, file);
            break;
        }
        case kHexRecord:
            readHexRecord(file);
            break;
        case kHeaderLine:
            readHeaderLine(file);
            break;
        default:
            checkFile(file);
            break;
    }
    return 0;
}
