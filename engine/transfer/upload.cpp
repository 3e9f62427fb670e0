// CUpload; see transfer/upload.h.
#include "transfer/upload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "config/file_interface.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_params.h"
#include "trace_record.h"
#include "transfer/block_data_structure.h"
#include "transfer/header_record_generation.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"
#include "util/file_checksum.h"
#include "win/install_root.h"
#include "win/path_util.h"
#include "win/volume_space.h"

namespace transfer {
namespace {

// The most bytes asked for in one read. The last chunk of a block takes what is left: 2500 bytes
// are read as 1000, 1000 and 500.
constexpr uint32_t kUploadChunk = 1000;
constexpr int16_t kUploadTimeout = 1000;
constexpr int16_t kUploadRetries = 5;
// Byte progress follows the first chunk of a block and every this many after it.
constexpr uint32_t kUploadChunksPerByteProgress = 20;
// This counts the terminator, so snprintf cuts a longer text to 199 characters.
constexpr std::size_t kUploadTextLength = 200;
// A full path must fit the platform's buffer of this many characters with its terminator.
constexpr std::size_t kUploadFullPathLength = 255;

// Whether an existing file may be written: its owner may write it, and the system agrees.
bool uploadTargetWritable(const std::filesystem::path& path) {
    // A file whose status cannot be read counts as not writable.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    // The mode bit is tested as well because access() grants a superuser write access even to a
    // file marked read-only.
    return (status.st_mode & S_IWUSR) != 0 && ::access(path.c_str(), W_OK) == 0;
}

}  // namespace

// Changes the data access's message size for as long as the scope lives. With a block size of 0,
// no data access, or one without IQzMessageSize, size_ stays empty and the destructor has nothing
// to restore.
CUpload::MessageSizeScope::MessageSizeScope(IQzHarnix* harnix, int32_t blockSize) {
    if (blockSize == 0 || !harnix) return;
    size_ = com::Ptr<IQzHarnix>(harnix).as<IQzMessageSize>();
    if (!size_) return;
    // The old size must be read before the new one is put, since the destructor puts it back.
    size_->get_MessageSize(&previous_);
    size_->put_MessageSize(blockSize);
    SetErrorInfo(0, nullptr);  // a size the data access refuses leaves its own
}

CUpload::MessageSizeScope::~MessageSizeScope() {
    if (!size_) return;
    size_->put_MessageSize(previous_);
    SetErrorInfo(0, nullptr);
}

CUpload::CUpload() : freeSpace_(win::freeVolumeBytes) {
    kernel::guardRoutine("CUpload::CUpload", [&] {
        logger_ = com::create<IQzLog>("Halvard.Logger");
        // Blocks and bytes are counted in separate objects, so an update of the byte count within
        // a block does not overwrite the block count.
        blockProgress_ = com::create<IQzProgressMsg>("Halvard.ProgressMsg");
        byteProgress_ = com::create<IQzProgressMsg>("Halvard.ProgressMsg");
        messageFactory_ = com::create<IQzMsgFactory>("Halvard.MsgManager");
    });
}

CUpload::~CUpload() = default;

// Has to run before Upload, which takes the directory for its space check and the path for the
// final write from here. Checking the target now means a bad path is refused before time is spent
// reading the module.
void CUpload::SetDestinationCalFile(std::string_view calFilePath) {
    TraceRecord(logger_.get(), "CUpload::SetDestinationCalFile", "Upload", __LINE__);
    std::error_code error;
    const std::filesystem::path full =
        calFilePath.empty() ? std::filesystem::path()
                            : std::filesystem::absolute(win::toNativePath(calFilePath), error);
    // The comparison leaves room for the terminator: a path of 254 characters passes and one of
    // 255 is refused.
    if (full.empty() || error || full.native().size() >= kUploadFullPathLength)
        kernel::raiseError(E_FAIL, IID_IQzYorl,
                           "Failed to get full path name for destination calibration file.");
    destinationFile_ = full.native();
    // Set before the checks below because the one for a new file needs it.
    destinationDirectory_ = std::string(win::path_util::directoryOf(destinationFile_));
    // An existing file has to be writable. A new one only needs its directory to exist, since no
    // directory is created here.
    if (std::filesystem::exists(full, error)) {
        if (!uploadTargetWritable(full))
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "Destination calibration file is not having write access.");
    } else if (!std::filesystem::is_directory(destinationDirectory_, error)) {
        kernel::raiseError(E_FAIL, IID_IQzYorl,
                           "Destination calibration file path does not exists.");
    }
}

// The volume's count is unsigned. It is capped at the largest int64_t, because a larger value
// would turn negative and make CheckEnoughSpaceAvailable refuse an almost empty volume.
HRESULT CUpload::GetFreeDiskSpace(int64_t* freeBytes) {
    return kernel::guardRoutine("CUpload::GetFreeDiskSpace", [&] {
        uint64_t bytes = 0;
        if (!freeBytes || !freeSpace_ || !freeSpace_(destinationDirectory_, bytes))
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "CUpload::GetFreeDiskSpace()-Failed to get free disk space.");
        *freeBytes = int64_t(std::min<uint64_t>(bytes, std::numeric_limits<int64_t>::max()));
        return S_OK;
    });
}

void CUpload::PostUploadError(int32_t identifier, const char* text, const char16_t* function,
                              int32_t line) {
    SendDiagnosticMsg(messageFactory_.get(), identifier, group_, MSG_ORIG_YORL, MSGREQ_INFORMATION,
                      com::Bstr(text).view(), function, MSGSEV_ERROR, nullptr, u"Upload", line);
}

void CUpload::CheckEnoughSpaceAvailable(uint32_t reqLength) {
    // Starting from 0 means that a query that leaves the value unset counts as no space, and any
    // length above 0 is refused. Free space exactly equal to the length is enough.
    int64_t freeBytes = 0;
    GetFreeDiskSpace(&freeBytes);
    if (freeBytes >= int64_t(reqLength)) return;
    constexpr char kShort[] = "Not enough disk space available for calibration upload.";
    PostUploadError(MSG_DIAG_INSUFFICIENT_DISK_SPACE, kShort, u"Upload()", __LINE__);
    kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", kShort);
}

void CUpload::WriteCalibrationToDisk(IQzBinImage* binImage) {
    TraceRecord(logger_.get(), "CUpload::WriteCalibrationToDisk", "Upload", __LINE__);
    // After a cancel the image may hold only some of the blocks, or part of one, so nothing is
    // written and an existing file stays as it was.
    if (cancelled()) return;
    auto file = com::Ptr<IQzBinImage>(binImage).as<IQzFile>();
    if (!file) kernel::raiseError(E_NOINTERFACE, IID_IQzYorl, "The image is no file.");
    try {
        com::check(file->WriteFile(com::Bstr::fromUtf8(destinationFile_), 1), file.get(),
                   iidOf<IQzFile>());
    } catch (const com::ComError&) {
        // The diagnostic goes out first, then the same error is passed on, so the caller still
        // sees the original cause.
        PostUploadError(MSG_DIAG_WRITE_ERROR,
                        "Have problem to write the calibration as a file to disk.",
                        u"ExecuteUpload()", __LINE__);
        throw;
    }
    // A file whose first line is no checksum is left as written.
    util::CheckFileChecksumFile(destinationFile_, 0, 1);
}

void CUpload::NotifyBlock(int32_t processed, int32_t total, int32_t blockNumber, int32_t blockCount,
                          uint32_t start, uint32_t length, std::u16string_view text) {
    SendBlockProgressMsg(messageFactory_.get(), blockProgress_.get(), group_, processed, total,
                         blockNumber, blockCount, start, length, text);
}

void CUpload::NotifyBytes(int32_t processed, uint32_t total, std::u16string_view text) {
    // Both counts must be in the progress object before the message that carries it is sent.
    com::check(byteProgress_->put_ElementsProcessed(processed));
    com::check(byteProgress_->put_TotalNumberOfElements(int32_t(total)));
    SendProgressMsg(messageFactory_.get(), MSG_PROG_TRANSFERDATAUPD, group_, MSG_ORIG_YORL, text,
                    MSGPROG_INCREMENTAL, byteProgress_.get());
}

// Reads one block and returns its bytes. A cancel is noticed between chunks and ends the loop
// early, so the result can be shorter than length. bytesBefore is what earlier blocks brought in,
// which lets the progress run over the whole upload and not restart with each block.
std::vector<uint8_t> CUpload::ReadChunks(IQzHarnix* harnix, IQzAmbrel* source, uint32_t start,
                                         uint32_t length, int16_t retries, int32_t bytesBefore,
                                         uint32_t total, std::u16string_view text) {
    std::vector<uint8_t> buffer;
    buffer.reserve(length);
    uint32_t chunks = 0, posted = 0;
    while (buffer.size() < length && !cancelled()) {
        const auto read = uint32_t(buffer.size());
        const uint32_t count = std::min(length - read, kUploadChunk);
        com::Variant chunk;
        // The block's start stays fixed and the offset moves: 2500 bytes from 0x8000 are read at
        // offsets 0, 1000 and 2000.
        com::check(harnix->ReadData(address, int32_t(start), int32_t(read), int32_t(count),
                                    kUploadTimeout, retries, source, chunk.out()),
                   harnix, iidOf<IQzHarnix>());
        std::vector<uint8_t> bytes;
        com::variantToBytes(chunk.get(), bytes);
        // Brings each answer to exactly the size asked for, with zeros for missing bytes. Later
        // bytes keep their place in the block, and the loop moves on even after an empty answer.
        bytes.resize(count, 0);
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        // Holds when chunks is 0, 20, 40 and so on, so messages follow the 1st, 21st and 41st
        // chunk of a block.
        if (chunks == kUploadChunksPerByteProgress * posted) {
            NotifyBytes(bytesBefore + int32_t(buffer.size()), total, text);
            ++posted;
        }
        ++chunks;
    }
    return buffer;
}

void CUpload::AddBlock(IQzBinImage* image, uint32_t start, const std::vector<uint8_t>& bytes) {
    QzBinImageData record;
    record.lAddress = int32_t(start);
    // The length is that of the bytes actually read, so a block cut short by a cancel is recorded
    // with its shorter length.
    record.lLength = int32_t(bytes.size());
    com::check(com::byteArrayVariant(bytes, &record.vtData));
    // The image owns the record's array from here on, whatever it answers.
    com::check(image->AddImageData(int32_t(start), record), image, iidOf<IQzBinImage>());
}

HRESULT CUpload::Upload(CBlockDataStructure* blockDataStructure, IQzAmbrel* source,
                        CHeaderRecordGenerationProcess* headerRecordGen, int32_t blockSize) {
    return kernel::guardRoutine("CUpload::Upload", [&] {
        TraceRecord(logger_.get(), "CUpload::Upload", "Upload", __LINE__);
        // The reset at the end is skipped when a run raises, so the count has to be cleared here
        // as well.
        bytesRead_ = 0;
        auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
        if (!blockDataStructure || !source || !image || !headerRecordGen)
            kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid Pointer");
        // The block count, addresses and lengths used below are asked for only after this. The
        // space check then comes before the header records and block reads, so a full disk is
        // found before the long transfer.
        com::check(blockDataStructure->Initialize(CAL_PROCESS_UPLOAD, source));
        const uint32_t total = blockDataStructure->GetTotalDataLength();
        CheckEnoughSpaceAvailable(total);
        com::check(headerRecordGen->AddHeaderRecords(image.get(), source));

        const uint16_t count = blockDataStructure->GetNumberOfBlocks();
        com::Ptr<IQzHarnix> harnix;
        com::check(source->get_Harnix(harnix.put()), source, iidOf<IQzAmbrel>());
        if (!harnix) kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid Harnix");
        com::check(source->put_DefaultCacheMode(dataVolatile), source, iidOf<IQzAmbrel>());
        {
            // The scope covers only the block loop, so the old message size is back before the
            // file is written, and also when a read raises.
            const MessageSizeScope messageSize(harnix.get(), blockSize);
            // A cancel ends the loop without an error: WriteCalibrationToDisk then returns at once
            // and Upload still gives S_OK.
            for (uint16_t i = 0; i < count && !cancelled(); ++i) {
                const uint32_t start = blockDataStructure->GetBlockStartAddress(i);
                const uint32_t length = blockDataStructure->GetBlockDataLength(i);
                char text[kUploadTextLength];
                // The second address is one past the block's last byte: 0x100 bytes from 0x8000
                // show as 0x8000 to 0x8100.
                std::snprintf(text, sizeof text,
                              "Transferring block %d of %d from addresses: 0x%x to 0x%x  ", i + 1,
                              int32_t(count), start, start + length);
                const com::Bstr blockText(text);
                // The processed count is i because this block has not been read yet, while its
                // number for display is i + 1.
                NotifyBlock(i, count, i + 1, count, start, length, blockText.view());
                const std::vector<uint8_t> bytes =
                    ReadChunks(harnix.get(), source, start, length, kUploadRetries,
                               int32_t(bytesRead_), total, blockText.view());
                bytesRead_ += double(bytes.size());
                AddBlock(image.get(), start, bytes);
                // Reports the end of the block, which the spacing in ReadChunks usually misses: a
                // first block of 2500 bytes is reported at 1000 and then here at 2500.
                NotifyBytes(int32_t(bytesRead_), total, blockText.view());
            }
        }
        WriteCalibrationToDisk(image.get());
        bytesRead_ = 0;
        return S_OK;
    });
}

}  // namespace transfer
