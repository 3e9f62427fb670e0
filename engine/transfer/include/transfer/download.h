// CDownload: moves a calibration's memory blocks into an engine control module and brings the
// module back to a runnable state. An engine makes one per transfer, gives it the message
// group (and on the J1708 data link the protocol), and once the module runs its boot loader
// calls TransferBlocks with the family's block layout, the calibration image's server (the
// source), the module's server (the destination), the job and a command request on the
// module's device. TransferBlocks
//   1. erases the module's default calibration (not on Pavrik modules); a refused erase is
//      explained by the module's error status (name-table entry 12, offset 2);
//   2. on Tervin modules marks the recalibration in progress (status word 0x1D0A);
//   3. writes each block: its length + 2 to entry 24, then its bytes followed by their
//      CRC-16/KERMIT (util/crc_kermit.h) in chunks of Mfp writes by address;
//   4. marks the memory valid (status word 0x2B16; on J1708 modules other than Pavrik also its
//      check value, the CRC of the two status bytes, at entry 21, and the scratch pad flushed),
//      and waits the job's UpdateStatusTimeout on the process clock;
//   5. secures the module when the job enables SecureModule (not possible on Pavrik modules);
//   6. commands the module to run its default code and data.
// Every multi-byte value goes to the module in the destination server's byte order. A chunk is
// the job's block size when set, else the layout's message size up to 1600 bytes; a chunk size
// below 2 cannot make progress and is refused before anything is sent. The last chunk of a
// block is never a single byte. A chunk the module does not write successfully fails the
// transfer: marking a module with a hole valid would leave it unable to run.
//
// Progress: 75 before the erase, 78 per block (parameters BlockNumber, NumberOfBlocks,
// Address1 = start, Address2 = start + data length), 79 after chunks 1, 21, 41 ... of a block
// (bytes sent of all blocks so far, of the data lengths plus two CRC bytes per block), 110 and
// 112 around securing; diagnostic 36 when securing fails.
//
// Failures are raised (com::ComError) with the hops of the operations they passed
// ("CDownload::SendBuffer", "CDownload::SendBlock", "CDownload::TransferBlocks").
//
// Cancel may come from any thread at any time; the transfer sees it before each block and each
// chunk, so the chunk in flight completes. A cancelled transfer returns S_OK and leaves the
// module as it got: neither marked valid, secured nor restarted.
#pragma once

#include <atomic>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "caldata/ambrel.h"
#include "com/ptr.h"
#include "device/mfp_request.h"
#include "device/wnx_device.h"
#include "image/bin_image.h"
#include "image/harnix.h"
#include "kernel/logger.h"
#include "kernel/msg.h"
#include "kernel/msg_manager.h"

namespace transfer {

class CBlockDataStructure;
class CConfigurationSetting;

class CDownload {
  public:
    // The logger, the message factory and the two progress templates; a failed creation is
    // raised with the hop "CDownload::CDownload".
    CDownload();
    virtual ~CDownload();
    CDownload(const CDownload&) = delete;
    CDownload& operator=(const CDownload&) = delete;

    void SetGroup(int32_t group) { group_ = group; }
    // Keeps the calibration type; "J1708" (exactly) switches to the J1708 instruction protocol
    // (16-bit for Pavrik, else 32-bit) and writes to development memory. Returns 0.
    int32_t SetProtocol(std::u16string_view protocol, int32_t calibrationType);
    void Cancel() { cancelled_.store(true); }

    HRESULT TransferBlocks(CBlockDataStructure* layout, IQzAmbrel* source, IQzAmbrel* destination,
                           CConfigurationSetting* configuration,
                           IQzMfpCommandRequest* commandRequest);

  private:
    bool cancelled() const { return cancelled_.load(); }
    uint32_t chunkSizeFor(const CBlockDataStructure& layout) const;
    // `value`'s low `size` bytes in the destination module's byte order.
    std::vector<uint8_t> moduleBytes(uint32_t value, uint32_t size) const;
    void logWarning(const char* text, std::source_location where = std::source_location::current());
    HRESULT eraseDefaultCalibration(IQzHarnix* harnix, IQzWnxDevice* device,
                                    IQzMfpCommandRequest* commandRequest);
    HRESULT SendBlock(IQzHarnix* harnix, IQzWnxDevice* device, IQzBinImage* image,
                      CBlockDataStructure* layout, uint16_t index);
    HRESULT SendBuffer(IQzHarnix* harnix, IQzMfpWriteRequest* request, const uint8_t* chunk,
                       uint32_t length, uint32_t address);
    HRESULT UpdateECMStatusToValidMem();
    tagRequestStatusEnum SecureModule();
    HRESULT putTervin_Status2RIP();
    HRESULT runDefaultCodeAndData(IQzWnxDevice* device, IQzMfpCommandRequest* commandRequest);

    int32_t group_ = 0;
    std::atomic<bool> cancelled_{false};
    com::Ptr<IQzAmbrel> source_;
    com::Ptr<IQzAmbrel> destination_;
    com::Ptr<IQzMsgFactory> messageFactory_;
    int32_t calibrationType_ = 0;
    CConfigurationSetting* configuration_ = nullptr;
    com::Ptr<IQzLog> logger_;
    com::Ptr<IQzProgressMsg> byteProgress_;
    com::Ptr<IQzProgressMsg> blockProgress_;
    int32_t transferTimeout_ = 0;
    int16_t transferRetries_ = 0;
    std::u16string protocolName_ = u"J1939";
    tagMfpInstProtocolEnum instructionProtocol_ = BRASTLE_MFPJ1939;
    tagQzWriteMethod dataAccessWriteMethod_ = WRITE_AUTOMATIC;
    tagMfpWriteMethodEnum mfpWriteMethod_ = MFP_WRITE_AUTOMATIC;
    int32_t blockSize_ = 0;
    // The bytes of the blocks completed so far in this transfer.
    double bytesSent_ = 0;
};

}  // namespace transfer
