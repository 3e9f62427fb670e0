// CUpload: reads the calibration of an engine control module back into a calibration file. An
// engine makes one per upload, gives it the message group and the destination file, and calls
// Upload with the family's block layout, the module's calibration data server (the source),
// the family's header-record generator and the job's block size. Upload
//   1. checks that the destination volume has room for the blocks' total data length;
//   2. lets the generator choose the image's format and put its header into a new image;
//   3. reads every block through the source's data access in chunks of at most 1000 bytes
//      (timeout 1000, 5 retries) and adds it to the image; with a block size other than 0 the
//      data access's MessageSize is that size while the blocks are read, and its previous
//      value afterwards, also when the upload fails;
//   4. has the image write the destination file and stamps the file's checksum.
// Progress: 78 per block (parameters BlockNumber, NumberOfBlocks, Address1 = start, Address2 =
// start + data length; ElementsProcessed the zero-based block number), 79 after chunks 1, 21,
// 41 ... of a block and once at its end (bytes read so far of the total data length).
// Diagnostics: 262 when the volume is short, 263 when the file cannot be written.
//
// The destination is a Windows-style or native path; a file that exists must be writable, a
// new one's folder must exist. The file is written only at the end, by the image, which writes
// a temporary file and renames it over the target: a failed read, a refused header, a cancel
// or a failed write leaves an existing file as it was and no partial file.
//
// Cancel may come from any thread; the upload sees it before each block, each chunk and the
// file write, returns S_OK and writes no file. Failures are raised (com::ComError) with the hop
// "CUpload::Upload".
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "caldata/ambrel.h"
#include "com/ptr.h"
#include "image/bin_image.h"
#include "image/harnix.h"
#include "kernel/logger.h"
#include "kernel/msg.h"
#include "kernel/msg_manager.h"

namespace transfer {

class CBlockDataStructure;
class CHeaderRecordGenerationProcess;

class CUpload {
  public:
    // The free bytes of the volume holding a folder; false when it cannot be queried. The
    // platform's query unless a test gives a volume of its own.
    using FreeSpaceQuery =
        std::function<bool(const std::filesystem::path& folder, uint64_t& freeBytes)>;

    // The logger, the two progress templates and the message factory; a failed creation is
    // raised with the hop "CUpload::CUpload".
    CUpload();
    virtual ~CUpload();
    CUpload(const CUpload&) = delete;
    CUpload& operator=(const CUpload&) = delete;

    virtual HRESULT Upload(CBlockDataStructure* blockDataStructure, IQzAmbrel* source,
                           CHeaderRecordGenerationProcess* headerRecordGen, int32_t blockSize);

    void SetMsgGroup(int32_t group) { group_ = group; }
    // Resolves and checks the destination; raises E_FAIL with the reason when it cannot be
    // written.
    void SetDestinationCalFile(std::string_view calFilePath);
    void Cancel() { cancelled_.store(true); }
    void SetFreeSpaceQuery(FreeSpaceQuery query) { freeSpace_ = std::move(query); }

    HRESULT GetFreeDiskSpace(int64_t* freeBytes);
    // Raises (after diagnostic 262) when the volume has fewer free bytes than `reqLength`.
    void CheckEnoughSpaceAvailable(uint32_t reqLength);
    // Writes the image to the destination (nothing after a cancel); a failed write posts 263.
    void WriteCalibrationToDisk(IQzBinImage* binImage);

  protected:
    // The data access's MessageSize is `blockSize` (when not 0) from construction to
    // destruction, then what it was before.
    class MessageSizeScope {
      public:
        MessageSizeScope(IQzHarnix* harnix, int32_t blockSize);
        ~MessageSizeScope();
        MessageSizeScope(const MessageSizeScope&) = delete;
        MessageSizeScope& operator=(const MessageSizeScope&) = delete;

      private:
        com::Ptr<IQzMessageSize> size_;
        int32_t previous_ = 0;
    };

    bool cancelled() const { return cancelled_.load(); }
    // Posts 78 for a block: the block progress message's elements and total, and the block's
    // parameters.
    void NotifyBlock(int32_t processed, int32_t total, int32_t blockNumber, int32_t blockCount,
                     uint32_t start, uint32_t length, std::u16string_view text);
    // Posts 79: `processed` of `total` bytes.
    void NotifyBytes(int32_t processed, uint32_t total, std::u16string_view text);
    // Reads `length` bytes at `start` in chunks (until a cancel), posting 79 after chunks 1,
    // 21, 41 ...: bytes so far counted from `bytesBefore`, of `total`. Returns what was read.
    std::vector<uint8_t> ReadChunks(IQzHarnix* harnix, IQzAmbrel* source, uint32_t start,
                                    uint32_t length, int16_t retries, int32_t bytesBefore,
                                    uint32_t total, std::u16string_view text);
    // Hands the bytes to the image as a block at `start`.
    static void AddBlock(IQzBinImage* image, uint32_t start, const std::vector<uint8_t>& bytes);
    // Posts a diagnostic of the upload with severity error.
    void PostUploadError(int32_t identifier, const char* text, const char16_t* function,
                         int32_t line);

    std::string destinationFile_;
    std::string destinationDirectory_;
    com::Ptr<IQzProgressMsg> blockProgress_;
    com::Ptr<IQzProgressMsg> byteProgress_;
    int32_t group_ = 0;
    std::atomic<bool> cancelled_{false};
    com::Ptr<IQzLog> logger_;
    com::Ptr<IQzMsgFactory> messageFactory_;
    FreeSpaceQuery freeSpace_;
    // The bytes of the blocks completed so far.
    double bytesRead_ = 0;
};

}  // namespace transfer
