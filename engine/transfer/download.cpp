// CDownload: the block loop; see transfer/download.h. The status, securing and restart steps
// are in download_status.cpp.
#include "transfer/download.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/clock.h"
#include "calibration_types.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_params.h"
#include "mfp_request_creation.h"
#include "trace_record.h"
#include "transfer/block_data_structure.h"
#include "transfer/configuration_setting.h"
#include "transfer/transfer_utilities.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"
#include "util/byte_order.h"
#include "util/crc_kermit.h"

namespace transfer {
namespace {

// Module name-table entries of a download.
constexpr int32_t kEraseStatusEntry = 12;
constexpr int32_t kEraseStatusOffset = 2;
// The one status value that eraseDefaultCalibration reports in words; other values are reported by
// number.
constexpr uint32_t kEraseNotDone = 6;
// Receives the length of each block, its two CRC bytes included, before the block's data is sent.
constexpr int32_t kBlockLengthEntry = 24;
// A chunk never carries more than this, whatever the module's message size.
constexpr uint32_t kMaxChunk = 1600;
// Byte progress follows every this many chunks of a block.
constexpr uint32_t kChunksPerByteProgress = 20;
// These limits serve the length announcement and the read from the source image. The chunk writes
// use the configured TransferData values instead.
constexpr int16_t kBlockIoTimeout = 1000;
constexpr int16_t kBlockIoRetries = 1;
constexpr int32_t kBlockTextLength = 200;

// The write method is held twice because the two write paths take different enumerations:
// dataAccessWriteMethod goes to the harnix's WriteData, mfpWriteMethod into the write requests.
struct DownloadProtocol {
    tagMfpInstProtocolEnum instruction;
    tagQzWriteMethod dataAccessWriteMethod;
    tagMfpWriteMethodEnum mfpWriteMethod;
};
// The rows differ only in the instruction protocol, which SendBlock tests to choose between a
// two-byte and a four-byte length announcement.
constexpr DownloadProtocol kJ1708Pavrik{BRASTLE_MFPJ1708_16, WRITE_DEVELOP_MEM,
                                        MFP_WRITE_DEVELOP_MEM};
constexpr DownloadProtocol kJ1708Other{BRASTLE_MFPJ1708_32, WRITE_DEVELOP_MEM,
                                       MFP_WRITE_DEVELOP_MEM};

// A null pointer with length 0 is valid and gives an empty array, which is how a command without
// data fills its request.
com::Variant downloadBytesVariant(const uint8_t* bytes, std::size_t length) {
    com::Variant out;
    com::check(com::byteArrayVariant(std::span<const uint8_t>(bytes, length), out.out()));
    return out;
}

}  // namespace

// Two progress objects are created so that the byte counts SendBlock stores for the chunks do not
// overwrite those of the block messages.
CDownload::CDownload() {
    kernel::guardRoutine("CDownload::CDownload", [&] {
        logger_ = com::create<IQzLog>("Halvard.Logger");
        messageFactory_ = com::create<IQzMsgFactory>("Halvard.MsgManager");
        byteProgress_ = com::create<IQzProgressMsg>("Halvard.ProgressMsg");
        blockProgress_ = com::create<IQzProgressMsg>("Halvard.ProgressMsg");
    });
}

CDownload::~CDownload() = default;

// For a protocol other than J1708 only the calibration type is stored; the other members keep
// their values and the result is still 0. TransferBlocks reloads the type from the configuration
// but does not choose a row again, so the type given here has to agree with the configuration.
int32_t CDownload::SetProtocol(std::u16string_view protocol, int32_t calibrationType) {
    calibrationType_ = calibrationType;
    if (protocol != u"J1708") return 0;
    const DownloadProtocol& row = calibrationType == kTypePavrik ? kJ1708Pavrik : kJ1708Other;
    instructionProtocol_ = row.instruction;
    dataAccessWriteMethod_ = row.dataAccessWriteMethod;
    mfpWriteMethod_ = row.mfpWriteMethod;
    protocolName_ = u"J1708";
    return 0;
}

// Lays out the low bytes of a number in the byte order the destination reports. destination_ must
// be set, so TransferBlocks stores it before calling any helper that comes here. The size may not
// exceed 4, because a shift by 32 bits or more is undefined for a 32-bit value.
std::vector<uint8_t> CDownload::moduleBytes(uint32_t value, uint32_t size) const {
    tagQzByteOrder order{};
    com::check(destination_->get_ByteOrder(&order), destination_.get(), iidOf<IQzAmbrel>());
    const uint32_t converted = convertModuleValue(value, size, uint32_t(order), 0, util::kOrderLsb);
    std::vector<uint8_t> bytes(size);
    // The lowest byte goes first, so the order was already settled by the conversion above. With
    // size 2, a converted value of 0x2B16 gives the bytes 16 2B, and a swapped 0x162B gives 2B 16.
    for (uint32_t i = 0; i < size; ++i) bytes[i] = uint8_t(converted >> (8 * i));
    return bytes;
}

// Does nothing without a logger. The result of LogMessage is not checked, so a failing HRESULT
// from the log does not end a download.
void CDownload::logWarning(const char* text, std::source_location where) {
    if (!logger_) return;
    logger_->LogMessage(com::Bstr(text), QzHighLevel, QzLogECMProgramming | QzLogWarning,
                        com::Bstr("Download"), int32_t(where.line()), int32_t(gettid()));
}

// A positive configured block size wins and is not held to kMaxChunk. Otherwise the layout's
// message size applies up to that limit: 512 stays 512, while 4096 becomes 1600. TransferBlocks
// checks the result once and SendBlock computes it again, so both must go through this method.
uint32_t CDownload::chunkSizeFor(const CBlockDataStructure& layout) const {
    if (blockSize_ > 0) return uint32_t(blockSize_);
    return std::min(layout.GetMessageSize(), kMaxChunk);
}

// Runs the whole download in a fixed order: erase, recalibrating status, blocks, valid status,
// securing, restart. It first stores the source, destination and configuration in members, because
// the step methods read them from there and take only part of their input as arguments.
HRESULT CDownload::TransferBlocks(CBlockDataStructure* layout, IQzAmbrel* source,
                                  IQzAmbrel* destination, CConfigurationSetting* configuration,
                                  IQzMfpCommandRequest* commandRequest) {
    return kernel::guardRoutine("CDownload::TransferBlocks", [&] {
        TraceRecord(logger_.get(), "CDownload::TransferBlocks", "Download", __LINE__);
        if (!layout || !source || !destination || !configuration || !commandRequest)
            kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
        // SendBlock adds each block's bytes to this count, so it must start at zero for the
        // progress figures to be right on a second download.
        bytesSent_ = 0;
        configuration_ = configuration;
        source_ = source;
        destination_ = destination;
        const uint16_t blockCount = layout->GetNumberOfBlocks();
        com::check(configuration->GetCalibrationType(&calibrationType_));
        blockSize_ = configuration->GetBlockSize();
        // A chunk of 0 or 1 byte would never get past the block's last byte.
        const uint32_t chunkSize = chunkSizeFor(*layout);
        if (chunkSize < 2)
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "Invalid chunk size %d for the calibration transfer.",
                               int32_t(chunkSize));
        com::Ptr<IQzHarnix> harnix;
        com::check(destination->get_Harnix(harnix.put()), destination, iidOf<IQzAmbrel>());
        com::Ptr<IQzBinImage> image = GetBinImage(source);
        com::Ptr<IQzWnxDevice> device = GetDevice(destination);

        SendProgressMsg(messageFactory_.get(), MSG_PROG_ERASEDEFCAL, group_, MSG_ORIG_YORL,
                        u"Issuing erase default calibration command...", MSGPROG_MINOR, nullptr);
        HRESULT hr = S_OK;
        // A Pavrik module gets no erase command; its blocks are written straight away.
        if (calibrationType_ != kTypePavrik)
            hr = eraseDefaultCalibration(harnix.get(), device.get(), commandRequest);
        // Its result is not examined, but a Process that fails is raised through its frame
        // and ends the download: going on to write blocks to a module whose status could not
        // be set would be worse than stopping here.
        if (calibrationType_ == kTypeTervin) putTervin_Status2RIP();

        int32_t timeout = 0, retries = 0;
        // Stored in members because SendBlock puts them into the write request of every block.
        configuration->GetCommandTimeOutRetryValues(DeviceCommands::TransferData, &timeout,
                                                    &retries);
        transferTimeout_ = timeout;
        transferRetries_ = int16_t(retries);
        // Cancelling is tested before each block, and hr ends up with the result of the last block
        // sent.
        for (uint16_t i = 0; i < blockCount && !cancelled(); ++i)
            hr = SendBlock(harnix.get(), device.get(), image.get(), layout, i);
        bytesSent_ = 0;
        // A cancelled download must leave here. The steps below mark the memory valid and restart
        // the module, which would be wrong for one that holds only part of its blocks.
        if (cancelled()) return hr;

        hr = UpdateECMStatusToValidMem();
        // The wait follows the status write and precedes the next request to the module. A
        // negative setting is raised to 0, since cast to unsigned it would become a wait of weeks.
        base::sleepMs(uint32_t(std::max(configuration->GetUpdateStatusTimeout(), 0)));
        if (configuration->GetAdjustmentProcessEnabled(AdjustProcessType::SecureModule)) {
            // SecureModule hands back a request status instead of raising for it, so a refusal has
            // to be turned into an error here, before the module is restarted.
            const tagRequestStatusEnum secured = SecureModule();
            if (secured != REQUEST_SUCCESS) {
                auto parameters = com::create<IQzMsgParams>("Halvard.MsgParams");
                const std::string number = std::to_string(int32_t(secured));
                com::check(parameters->AddParameter(com::Bstr("errorinfo"),
                                                    com::Variant(com::Bstr(number)).get()));
                const std::string text =
                    "Failed to secure the module with device control request status - " + number;
                // The diagnostic message has to go out before the raise below, which leaves the
                // method.
                SendDiagnosticMsg(messageFactory_.get(), MSG_DIAG_FAILED_SECURE_MODULE, group_,
                                  MSG_ORIG_YORL, MSGREQ_INFORMATION, com::Bstr(text).view(),
                                  u"SecureModule", MSGSEV_ERROR, parameters.get(), u"Download",
                                  __LINE__);
                kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", text.c_str());
            }
        }
        return runDefaultCodeAndData(device.get(), commandRequest);
    });
}

// Returns only when the erase succeeded or the download was cancelled. After a failure it reads
// the module's error status to build a better message and then raises, so no block is written over
// a calibration that was not erased.
HRESULT CDownload::eraseDefaultCalibration(IQzHarnix* harnix, IQzWnxDevice* device,
                                           IQzMfpCommandRequest* commandRequest) {
    int32_t timeout = 0, retries = 0;
    configuration_->GetCommandTimeOutRetryValues(DeviceCommands::ERASE_DEF_CAL, &timeout, &retries);
    logWarning("Erase default calibration");
    if (cancelled()) return S_OK;
    // The block covers the property calls as well as Process, so a ComError from either leads to
    // the status read below.
    try {
        com::check(commandRequest->put_Command(MFP_ERASE_DEF_CAL));
        com::check(commandRequest->put_Retries(int16_t(retries)));
        com::check(commandRequest->put_ReqData(downloadBytesVariant(nullptr, 0).get()));
        com::check(commandRequest->put_ReqDataLength(0));
        com::check(commandRequest->put_Timeout(timeout));
        const HRESULT hr =
            com::check(device->Process(commandRequest), device, iidOf<IQzWnxDevice>());
        // Starting from REQUEST_FAIL means that only a status actually reported as success lets
        // the erase pass.
        tagRequestStatusEnum status = REQUEST_FAIL;
        com::check(commandRequest->get_ReqStatus(&status));
        if (status != REQUEST_SUCCESS)
            kernel::raiseError(E_FAIL, IID_IQzYorl, "Failed to erase default calibration");
        return hr;
    } catch (const com::ComError&) {
        // Clears the thread's COM error object, so that the failure just caught does not describe
        // the error raised later.
        SetErrorInfo(0, nullptr);
    }
    // The module says why it did not erase.
    logWarning("Reading the error status because of the failure of Erase default calibration");
    com::Variant read;
    com::check(harnix->ReadData(nameTableName, kEraseStatusEntry, kEraseStatusOffset, 2, 0, 1,
                                destination_.get(), read.out()),
               harnix, iidOf<IQzHarnix>());
    std::vector<uint8_t> bytes;
    com::variantToBytes(read.get(), bytes);
    // A shorter reply is padded with zeros, so the two index reads below stay within the vector.
    bytes.resize(2, 0);
    // The low byte comes first: a reply of 06 00 gives 6, which is kEraseNotDone, while 00 06
    // would give 1536 and be reported by number.
    const uint32_t status = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8;
    if (status == kEraseNotDone) {
        logWarning("The error status is could not erase default calibration");
        kernel::raiseError(E_FAIL, IID_IQzYorl, "Could not erase default calibration");
    }
    const std::string text =
        "Failed while erasing default calibration.Unknown exception.Error code is " +
        std::to_string(status);
    logWarning(text.c_str());
    kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", text.c_str());
}

// Announces the block's length to the module, reads the whole block from the source, appends the
// CRC and writes the result in chunks through SendBuffer. Addresses run on from the block's start
// address, and the loop ends early only on cancel or an error.
HRESULT CDownload::SendBlock(IQzHarnix* harnix, IQzWnxDevice* device, IQzBinImage* image,
                             CBlockDataStructure* layout, uint16_t index) {
    return kernel::guardRoutine("CDownload::SendBlock", [&] {
        TraceRecord(logger_.get(), "CDownload::SendBlock", "Download", __LINE__);
        const uint32_t length = layout->GetBlockDataLength(index);
        const uint32_t start = layout->GetBlockStartAddress(index);
        const uint16_t count = layout->GetNumberOfBlocks();
        image->SetCurrentImageByAddress(int32_t(start));

        char text[kBlockTextLength];
        // The end address shown is one past the last data byte: a block at 0x1000 with 0x100 bytes
        // is reported as 0x1000 to 0x1100.
        std::snprintf(text, sizeof text,
                      "Transferring block %d of %d from addresses: 0x%x to 0x%x  ", index + 1,
                      int32_t(count), start, start + length);
        const com::Bstr blockText(text);
        SendBlockProgressMsg(messageFactory_.get(), blockProgress_.get(), group_, index, count,
                             index + 1, count, start, length, blockText.view());
        // Two CRC bytes are added for each block because the running count includes them. Three
        // blocks with 6000 data bytes in all give 6006, which is what bytesSent_ reaches after the
        // last one.
        const uint32_t grandTotal = layout->GetTotalDataLength() + 2u * count;

        // The module learns the block's length with its CRC first.
        if (instructionProtocol_ == BRASTLE_MFPJ1708_16 && calibrationType_ == kTypePavrik) {
            // The announced length covers the two CRC bytes, so a block of 1000 data bytes is
            // announced as 1002. The other branch sends the same number in four bytes.
            const std::vector<uint8_t> announced = moduleBytes(length + 2, 2);
            ExecuteMfpWriteRequest(device, kBlockLengthEntry, 0, MFP_WRITE_DATA_BY_OPT,
                                   MFP_WRITE_DEVELOP_MEM, 2, 0, 0,
                                   downloadBytesVariant(announced.data(), 2).get());
        } else {
            const std::vector<uint8_t> announced = moduleBytes(length + 2, 4);
            com::check(harnix->WriteData(nameTableName, kBlockLengthEntry, 0, kBlockIoTimeout,
                                         kBlockIoRetries, destination_.get(),
                                         downloadBytesVariant(announced.data(), 4).get(),
                                         dataAccessWriteMethod_),
                       harnix, iidOf<IQzHarnix>());
        }

        const uint32_t chunkSize = chunkSizeFor(*layout);
        com::Ptr<IQzHarnix> sourceHarnix;
        com::check(source_->get_Harnix(sourceHarnix.put()), source_.get(), iidOf<IQzAmbrel>());
        if (!sourceHarnix) kernel::raiseError(E_FAIL, IID_IQzYorl, "harnix object passed is NULL");
        com::Variant read;
        com::check(
            sourceHarnix->ReadData(address, int32_t(start), 0, int32_t(length), kBlockIoTimeout,
                                   kBlockIoRetries, source_.get(), read.out()),
            sourceHarnix.get(), iidOf<IQzHarnix>());
        std::vector<uint8_t> data;
        com::variantToBytes(read.get(), data);
        // A short read must fail here, because the resize below would otherwise fill the gap with
        // zeros and the CRC would then vouch for them. A longer read is only cut back to the
        // block's length.
        if (data.size() < length)
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "The calibration image holds %d bytes for block %d, %d expected.",
                               int32_t(data.size()), index + 1, int32_t(length));
        data.resize(length);

        // One request serves all chunks of the block. What stays the same is set here; SendBuffer
        // changes only the address, the data and the data length.
        auto request = createMfpRequest<IQzMfpWriteRequest>(
            "Halvard.MfpWriteRequest", "Can not create the MfpWriteRequest object.");
        com::check(request->put_WriteType(MFP_WRITE_DATA_BY_ADDR));
        com::check(request->put_WriteMethod(mfpWriteMethod_));
        com::check(request->put_Timeout(transferTimeout_));
        com::check(request->put_Retries(transferRetries_));

        // The block closes with its CRC.
        const std::vector<uint8_t> crc =
            moduleBytes(util::CrcKermit16(data.data(), data.size()), 2);
        // Appended after the CRC was computed, so the CRC covers the data alone. Its two bytes are
        // written at start + length and the address after it.
        data.insert(data.end(), crc.begin(), crc.end());
        const auto total = uint32_t(data.size());
        HRESULT hr = S_OK;
        uint32_t offset = 0, updates = 0, chunks = 0;
        while (offset < total && !cancelled()) {
            const uint32_t left = total - offset;
            uint32_t size = left;
            // Keeps the last chunk from being a single byte by shortening the one before it. With
            // a chunk size of 100 and 201 bytes in total, the sizes are 100, 99 and 2 instead of
            // 100, 100 and 1. A chunk size of 1 would give a size of 0 here and the loop would not
            // advance, hence the lower limit in TransferBlocks.
            if (left > chunkSize) size = left - chunkSize == 1 ? chunkSize - 1 : chunkSize;
            hr = SendBuffer(harnix, request.get(), data.data() + offset, size, start + offset);
            offset += size;
            // True after the first chunk and then after every twentieth one more: chunk counts 0,
            // 20 and 40 match updates 0, 1 and 2. A block of five chunks therefore reports its
            // bytes once.
            if (updates * kChunksPerByteProgress == chunks) {
                com::check(
                    byteProgress_->put_ElementsProcessed(int32_t(bytesSent_) + int32_t(offset)));
                com::check(byteProgress_->put_TotalNumberOfElements(int32_t(grandTotal)));
                SendProgressMsg(messageFactory_.get(), MSG_PROG_TRANSFERDATAUPD, group_,
                                MSG_ORIG_YORL, blockText.view(), MSGPROG_INCREMENTAL,
                                byteProgress_.get());
                ++updates;
            }
            ++chunks;
        }
        // Adds the offset reached and not the total, as the loop may have stopped early on a
        // cancel.
        bytesSent_ += offset;
        return hr;
    });
}

// Fills in the parts of the shared request that change from chunk to chunk and sends it through
// the harnix's IQzProcessRequest interface. It relies on SendBlock having set the write type,
// method, timeout and retries.
HRESULT CDownload::SendBuffer(IQzHarnix* harnix, IQzMfpWriteRequest* request, const uint8_t* chunk,
                              uint32_t length, uint32_t address) {
    return kernel::guardRoutine("CDownload::SendBuffer", [&] {
        TraceRecord(logger_.get(), "CDownload::SendBuffer", "Download", __LINE__);
        com::check(request->put_Address(int32_t(address)));
        com::check(request->put_ReqData(downloadBytesVariant(chunk, length).get()));
        com::check(request->put_ReqDataLength(int32_t(length)));
        if (!harnix) kernel::raiseError(E_FAIL, IID_IQzYorl, "harnix object passed is NULL");
        // Returns success without sending the chunk. That is harmless only because TransferBlocks
        // tests for cancelling after the blocks and leaves before the memory is marked valid.
        if (cancelled()) return HRESULT(S_OK);
        // The harnix is asked for a second interface here; one that does not offer it ends in the
        // same error as a null harnix.
        auto processor = com::Ptr<IQzHarnix>(harnix).as<IQzProcessRequest>();
        if (!processor) kernel::raiseError(E_FAIL, IID_IQzYorl, "harnix object passed is NULL");
        const HRESULT hr =
            com::check(processor->Process(request), processor.get(), iidOf<IQzProcessRequest>());
        // A chunk left unwritten would leave a hole in a module about to be marked valid.
        tagRequestStatusEnum status = REQUEST_FAIL;
        com::check(request->get_ReqStatus(&status));
        if (status != REQUEST_SUCCESS)
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "Failed to write the calibration data at address 0x%x.", address);
        return hr;
    });
}

}  // namespace transfer
