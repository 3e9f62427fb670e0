// CSollamUpload; see transfer/sollam_upload.h.
#include "transfer/sollam_upload.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "config/file_interface.h"
#include "kernel/error_report.h"
#include "kernel/logger.h"
#include "trace_record.h"
#include "transfer/transfer_utilities.h"
#include "transfer/vocabulary.h"
#include "transfer/yorl_ids.h"

namespace transfer {
namespace {

// Uploads a calibration block from a Sollam module into a binary image and writes that image to
// disk. Upload drives the sequence: it creates the image, derives the size from two words next to
// the checksum item, takes the start address from an item chosen by runLocation_, then reads the
// block in chunks. The image is kept in image_. Steps that cannot go on raise an error, so later
// ones can rely on their inputs.
constexpr int16_t kSollamTimeout = 1000;
constexpr int16_t kSollamRetries = 3;
constexpr int32_t kSollamStartWordOffset = 4;
constexpr int32_t kSollamChecksumWordOffset = 6;
constexpr int32_t kSollamRunsFromEeprom = 3;
constexpr int32_t kSollamRunsFromRam = 4;

// The medium-level log lines (their runs of blanks are part of them).
constexpr char kLogNoImage[] =
    "CSollamUpload::Upload() - Failed to create                         "
    "CalBinIamge Component";
constexpr char kLogChecksumAddress[] =
    "CSollamCalibration::GetUploadBlockSize() - Get address                       "
    "of ECM_XSUM";
constexpr char kLogEepromStart[] =
    "CSollamCalibration::GetUploadBlockSize() - Get EEPROM                        "
    "start address";
constexpr char kLogEepromChecksum[] =
    "CSollamCalibration::GetUploadBlockSize() - Get EEPROM                       "
    "Checksum address";
constexpr char kLogStartAddress[] =
    "CSollamCalibration::GetUploadBlockStartAddress() - Get      "
    "the start address of the block to upload";
constexpr char kLogNotifyBlock[] =
    "CSollamCalibration::NotifyBlockTransfer() - Notify client          "
    "about the block getting transferred";

// Never returns null: a failed lookup and a lookup that succeeds without an entity both raise, so
// callers need only test the interface they ask for next.
com::Ptr<IQzCalEntity> sollamItem(IQzAmbrel* source, std::string_view name) {
    com::Ptr<IQzCalEntity> entity;
    com::check(source->GetEntityByName(nullptr, com::Bstr(name), entity.put()), source,
               iidOf<IQzAmbrel>());
    if (!entity) kernel::raiseError(E_FAIL, IID_IQzYorl, "No item %s.", std::string(name).c_str());
    return entity;
}

// The 16-bit word at `offset` from `location`, least significant byte first.
uint32_t sollamWord(IQzAmbrel* source, int32_t location, int32_t offset) {
    com::Variant read;
    com::check(
        source->ReadData(address, location, offset, 2, kSollamTimeout, kSollamRetries, read.out()),
        source, iidOf<IQzAmbrel>());
    std::vector<uint8_t> bytes;
    com::variantToBytes(read.get(), bytes);
    // Guarantees two bytes for the lines below; a short answer is filled up with zeros.
    bytes.resize(2, 0);
    const uint32_t raw = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8;
    return convertModuleValue(raw, 2, util::kOrderLsb, 0, util::kOrderLsb);
}

}  // namespace

// Does nothing without a logger. The line number logged is that of `where`, not of this function.
void CSollamUpload::logMedium(const char* text, int32_t category, std::source_location where) {
    if (!logger_) return;
    logger_->LogMessage(com::Bstr(text), QzMediumLevel, category, com::Bstr("SollamUpload"),
                        int32_t(where.line()), int32_t(gettid()));
}

// Computes the block length from two words stored 4 and 6 bytes past the address of the checksum
// item. A start of 0x8000 and a checksum address of 0x9F00 give 0x1F00 bytes, so the block ends
// just before the checksum address.
int32_t CSollamUpload::GetUploadBlockSize(IQzAmbrel* source) {
    logMedium(kLogChecksumAddress, QzLogInfo);
    auto addressable =
        sollamItem(source, vocabulary::ecmChecksumItem).as<IQzCalAddressableEntity2>();
    if (!addressable) kernel::raiseError(E_FAIL, IID_IQzYorl, "ECM_XSUM has no address.");
    int32_t location = 0;
    com::check(addressable->get_Address(&location), addressable.get(),
               iidOf<IQzCalAddressableEntity2>());
    // Each message is logged before its read, so after a failure the last one names the step that
    // was under way.
    logMedium(kLogEepromStart, QzLogInfo);
    const uint32_t start = sollamWord(source, location, kSollamStartWordOffset);
    logMedium(kLogEepromChecksum, QzLogInfo);
    const uint32_t checksum = sollamWord(source, location, kSollamChecksumWordOffset);
    return int32_t(checksum) - int32_t(start);
}

int32_t CSollamUpload::GetUploadBlockStartAddress(IQzAmbrel* source) {
    logMedium(kLogStartAddress, QzLogInfo);
    // Any other run location names no item, which the server refuses.
    const std::string_view name = runLocation_ == kSollamRunsFromEeprom ? vocabulary::e2StartItem
                                  : runLocation_ == kSollamRunsFromRam  ? vocabulary::ecmRamItem
                                                                        : std::string_view();
    auto value = sollamItem(source, name).as<IQzCalValueEntity>();
    if (!value) kernel::raiseError(E_FAIL, IID_IQzYorl, "The start item holds no value.");
    double scaled = 0;
    com::check(value->get_ScaledFloat(&scaled), value.get(), iidOf<IQzCalValueEntity>());
    // The item delivers a floating-point value; its fraction is cut off toward zero, so 32768.9
    // becomes 32768.
    return int32_t(std::trunc(scaled));
}

HRESULT CSollamUpload::Upload(CBlockDataStructure*, IQzAmbrel* source,
                              CHeaderRecordGenerationProcess*, int32_t blockSize) {
    return kernel::guardRoutine("CSollamUpload::Upload", [&] {
        TraceRecord(logger_.get(), "CSollamUpload::Upload", "SollamUpload", __LINE__);
        try {
            image_ = com::create<IQzBinImage>("Halvard.QzCalBinImage");
        } catch (const com::ComError&) {
            // Clears the error information of the failed creation so that the error raised below
            // stands alone.
            SetErrorInfo(0, nullptr);
            logMedium(kLogNoImage, QzLogError);
            kernel::raiseError(E_FAIL, IID_IQzYorl, "Failed to create CalBinIamge Component.");
        }
        if (!source) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid Pointer");
        auto file = image_.as<IQzFile>();
        com::check(file->put_Configuration(com::Bstr(vocabulary::sollamUploadImageConfiguration)),
                   file.get(), iidOf<IQzFile>());

        const int32_t size = GetUploadBlockSize(source);
        // A negative size is a length of more than 2 GB to the space check.
        CheckEnoughSpaceAvailable(uint32_t(size));
        // Catches an empty block as well as a checksum address below the start. It must come
        // before the size is used as an unsigned length for reading.
        if (size < 1) kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid upload block size.");
        const auto start = uint32_t(GetUploadBlockStartAddress(source));

        com::Ptr<IQzHarnix> harnix;
        com::check(source->get_Harnix(harnix.put()), source, iidOf<IQzAmbrel>());
        if (!harnix) kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid Harnix");
        // Set before the block is read, so that ReadChunks runs with the volatile cache mode as
        // the source's default.
        com::check(source->put_DefaultCacheMode(dataVolatile), source, iidOf<IQzAmbrel>());
        logMedium(kLogNotifyBlock, QzLogInfo);
        char text[200];
        std::snprintf(text, sizeof text,
                      "Transferring block one          of one from addresses: 0x%x to 0x%x  ",
                      start, start + uint32_t(size));
        const com::Bstr blockText(text);
        // Clients are told about the block before its first byte is read; the same text
        // accompanies the chunk reads and the closing byte count.
        NotifyBlock(1, 1, 1, 1, start, uint32_t(size), blockText.view());
        {
            // Lives only to the end of the inner braces: it must cover ReadChunks, and it is
            // destroyed before the image is written to disk.
            const MessageSizeScope messageSize(harnix.get(), blockSize);
            const std::vector<uint8_t> bytes =
                ReadChunks(harnix.get(), source, start, uint32_t(size), kSollamRetries, 0,
                           uint32_t(size), blockText.view());
            // A block cut short by a cancel is still the image's; no file is written.
            AddBlock(image_.get(), start, bytes);
            // Reports the bytes actually received against the planned size, so a read that was cut
            // short does not show as complete.
            NotifyBytes(int32_t(bytes.size()), uint32_t(size), blockText.view());
        }
        WriteCalibrationToDisk(image_.get());
        return S_OK;
    });
}

}  // namespace transfer
