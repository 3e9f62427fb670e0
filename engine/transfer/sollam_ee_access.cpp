// CSollamCalibration: the module accesses of a Sollam download (single Mfp requests, the copy
// registers, the footprint, the piecewise EE write and its read-back); see
// transfer/sollam_calibration.h.
#include <algorithm>
#include <cstdio>
#include <string>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "mfp_request_creation.h"
#include "symtree/symbolic_data.h"
#include "symtree/symbolic_tree.h"
#include "trace_record.h"
#include "transfer/sollam_calibration.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"
#include "win/debug_output.h"

namespace transfer {
namespace {

// Talks to a Sollam module through single Mfp requests and builds the EE write and its read-back
// on them. Requests leave through getMfpParamValue, putMfpParamValue and processMfpCommand, and
// multi-byte values travel low byte first. EE writes go through RAM: writeParamData sets the copy
// registers, loads the RAM buffer, then issues a command, and both the footprint and the
// calibration block take that path. sourceImage_ is the shared reference for writing and
// comparing; getCalEE_CKSUMAddr loads it when it is null, and the two block routines do nothing
// while it is unset.
constexpr int32_t kSollamEeStart = 0x8000;
constexpr int32_t kSollamCopyEeEntry = 0x404C;
constexpr int32_t kSollamCopyRamEntry = 0x404E;
constexpr int32_t kSollamCopyWordsEntry = 0x4050;
constexpr int32_t kSollamFootprintEntry = 0x4060;
// Added to the address that the footprint entry yields, not to the entry itself. The status offset
// below works the same way on the address from its own entry.
constexpr int32_t kSollamFootprintOffset = 2;
constexpr int32_t kSollamStatusEntry = 0x401A;
constexpr int32_t kSollamStatusOffset = 132;
constexpr uint8_t kSollamChecksumFaultBit = 0x80;
// Must agree with the two bytes setFOOTPRINTState writes: 0x4B then 0xC3, low byte first, read
// back as 0xC34B.
constexpr uint32_t kSollamFootprintWord = 0xC34B;
constexpr int32_t kSollamMaxWrite = 128;
// Has to stay above 4, because getMfpParamValue returns reads of 4 bytes or less as an integer and
// longer ones as a byte array. The tail length below is above 4 for the same reason.
constexpr int32_t kSollamComparePiece = 14;
constexpr int32_t kSollamCompareTail = 6;
constexpr int32_t kSollamTestPatternStart = 0x8200;
constexpr int32_t kSollamTestPatternStep = 0x200;
constexpr int16_t kSollamDefaultChecksumOffset = 0xEE;
constexpr int32_t kSollamChecksumPointer = 0x800E;
constexpr int32_t kSollamCommandDataBytes = 40;

// Raises `text` as a new chain after writing `printed` to the debug output.
[[noreturn]] void raiseSollam(std::string_view printed, const char* text) {
    win::outputDebugString(printed);
    // The text is passed as an argument to "%s", so a percent sign in it is not taken as a format
    // directive.
    kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", text);
}

// Splits the low 16 bits into two bytes, low byte first: 0x8200 gives {0x00, 0x82}. Higher bits of
// the value are dropped.
std::vector<uint8_t> sollamWordBytes(uint32_t value) {
    return {uint8_t(value), uint8_t(value >> 8)};
}

// `length` bytes of the image at `location`.
std::vector<uint8_t> sollamImageBytes(IQzBinaryDataList* image, int32_t location, int32_t length) {
    com::Variant values;
    com::check(image->GetDataValues(location, 0, length, values.out()), image,
               iidOf<IQzBinaryDataList>());
    std::vector<uint8_t> bytes;
    com::variantToBytes(values.get(), bytes);
    // Forces exactly `length` bytes: a shorter answer is padded with zeros and a negative length
    // gives an empty vector. sollamImageWord relies on this when it indexes two bytes without
    // checking.
    bytes.resize(std::size_t(std::max(length, 0)), 0);
    return bytes;
}

uint32_t sollamImageWord(IQzBinaryDataList* image, int32_t location) {
    const auto bytes = sollamImageBytes(image, location, 2);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8;
}

// The bytes a read gave: a byte array as it is, an integer unpacked low byte first.
std::vector<uint8_t> sollamReadBytes(const VARIANT& value, int32_t length) {
    std::vector<uint8_t> bytes;
    if (value.vt == VT_I4) {
        // An integer holds no more than 4 bytes, so a longer requested length is capped here and
        // the caller gets fewer bytes than it asked for. A variant of any other type gives an
        // empty vector.
        for (int32_t i = 0; i < std::min(length, 4); ++i)
            bytes.push_back(uint8_t(uint32_t(value.lVal) >> (8 * i)));
    } else if (value.vt == (VT_ARRAY | VT_UI1)) {
        com::variantToBytes(value, bytes);
    }
    return bytes;
}

}  // namespace

// Sends one read request and converts its answer by requested length: up to 4 bytes become a
// VT_I4, more become a byte array. readWord and sollamReadBytes depend on that split, so a change
// to the limit has to be made in all three.
HRESULT CSollamCalibration::getMfpParamValue(int32_t length, int32_t location,
                                             tagMfpReadTypeEnum readType, VARIANT* value) {
    return kernel::guardRoutine("CSollamCalibration::getMfpParamValue", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::getMfpParamValue", "SollamCalibration",
                    __LINE__);
        auto request = createMfpRequest<IQzMfpReadRequest>(
            "Halvard.MfpReadRequest", "Can not create the MfpReadRequest object.");
        // A negative location leaves both address and name unset. Otherwise the read type decides
        // whether the number is a memory address or a name, and any other type is refused before
        // the request is sent.
        if (location >= 0) {
            if (readType == MFP_GET_DATA_BY_ADDR)
                com::check(request->put_Address(location));
            else if (readType == MFP_GET_DATA_BY_NTN || readType == MFP_GET_ADDR_AT_NTN)
                com::check(request->put_ReadName(location));
            else
                raiseSollam("Unsupported Type read To ECM.\n", "Unsupported Type read To ECM!");
        }
        HRESULT hr = S_OK;
        try {
            com::check(request->put_ReadOffset(0));
            com::check(request->put_ReadLength(length));
            com::check(request->put_ReadType(readType));
            com::check(request->put_MfpInstProtocol(BRASTLE_MFPJ1708_16));
            com::check(request->put_ReqDataLength(length));
            com::check(request->put_Timeout(0));
            com::check(request->put_Retries(0));
            com::Variant zeros;
            // The request data is a zeroed buffer of the same length as the read; a negative
            // length gives an empty one instead of a huge allocation.
            com::check(com::byteArrayVariant(std::vector<uint8_t>(std::size_t(std::max(length, 0))),
                                             zeros.out()));
            com::check(request->put_ReqData(zeros.get()));
            const auto answer = ProcessMfpRead(device_.get(), request.get(), length, hr);
            // Without an answer the caller's variant keeps its old content, so a fresh variant
            // stays empty and readWord reports failure. With a null `value` the read is still
            // performed and its bytes are dropped.
            if (!answer || !value) return hr;
            const std::vector<uint8_t>& bytes = *answer;
            VariantClear(value);
            if (length > 4) {
                com::check(com::byteArrayVariant(bytes, value));
            } else {
                uint32_t raw = 0;
                // The first byte is the least significant: {0x34, 0x12} becomes 0x1234.
                for (std::size_t i = 0; i < bytes.size(); ++i) raw |= uint32_t(bytes[i]) << (8 * i);
                value->vt = VT_I4;
                value->lVal = int32_t(raw);
            }
        } catch (...) {
            // Drops the error information left by the failed call, so that only the error raised
            // next is reported.
            SetErrorInfo(0, nullptr);
            raiseSollam("Failed to fetch Mfp parameter from ECM.\n",
                        "Failed to fetch Mfp parameter from ECM.");
        }
        return hr;
    });
}

// Sends one write request for exactly `length` bytes and raises unless the request itself reports
// success. It takes an address or a name by the same rule as getMfpParamValue, with a negative
// location leaving both unset.
HRESULT CSollamCalibration::putMfpParamValue(int32_t length, const std::vector<uint8_t>& data,
                                             int32_t location, tagMfpWriteTypeEnum writeType) {
    return kernel::guardRoutine("CSollamCalibration::putMfpParamValue", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::putMfpParamValue", "SollamCalibration",
                    __LINE__);
        auto request = createMfpRequest<IQzMfpWriteRequest>(
            "Halvard.MfpWriteRequest", "Can not create the MfpWriteRequest object.");
        std::vector<uint8_t> bytes = data;
        // Makes the buffer match the length announced in the request: surplus data is cut off and
        // missing bytes are sent as zeros.
        bytes.resize(std::size_t(std::max(length, 0)), 0);
        if (location >= 0) {
            if (writeType == MFP_WRITE_DATA_BY_ADDR)
                com::check(request->put_Address(location));
            else if (writeType == MFP_WRITE_DATA_BY_NTN || writeType == MFP_WRITE_ADDR_AT_NTN)
                com::check(request->put_WriteName(location));
            else
                raiseSollam("Unsupported Type write To ECM.\n", "Unsupported Type write To ECM!");
        }
        tagRequestStatusEnum status = REQUEST_FAIL;
        HRESULT hr = S_OK;
        try {
            com::check(request->put_WriteOffset(0));
            com::check(request->put_WriteType(writeType));
            com::check(request->put_WriteMethod(MFP_WRITE_DEVELOP_MEM));
            com::check(request->put_MfpInstProtocol(BRASTLE_MFPJ1708_16_NOCRC));
            com::check(request->put_Timeout(0));
            com::check(request->put_Retries(0));
            com::check(request->put_ReqDataLength(length));
            com::Variant values;
            com::check(com::byteArrayVariant(bytes, values.out()));
            com::check(request->put_ReqData(values.get()));
            if (!device_) com::check(E_POINTER);
            hr = com::check(device_->Process(request.get()), device_.get(), iidOf<IQzWnxDevice>());
            com::check(request->get_ReqStatus(&status));
        } catch (...) {
            SetErrorInfo(0, nullptr);
            raiseSollam("Failed to write to Mfp parameter.\n",
                        "YORL Failed to write to Mfp parameter to ECM.");
        }
        // Process can return a success code for a request that the module did not carry out, so
        // the request's own status is checked as well. The check sits after the try block, which
        // keeps its message from being replaced by the one in the catch.
        if (status != REQUEST_SUCCESS)
            raiseSollam("Write error To ECM.\n", "YORL Failed to write to Mfp parameter to ECM.");
        return hr;
    });
}

// Sends a command that has no operands of its own; whatever it works on must already have been
// written to the module. Unlike in the read and write routines, failure to create the request is
// returned as a code and not raised with a text.
HRESULT CSollamCalibration::processMfpCommand(tagMfpCommandEnum operation) {
    return kernel::guardRoutine("CSollamCalibration::processMfpCommand", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::processMfpCommand", "SollamCalibration",
                    __LINE__);
        com::Ptr<IQzMfpCommandRequest> request;
        const HRESULT made = com::createInstance("Halvard.MfpCommandRequest", request);
        if (FAILED(made) || !request) return FAILED(made) ? made : E_FAIL;
        tagRequestStatusEnum status = REQUEST_FAIL;
        HRESULT hr = S_OK;
        try {
            com::check(request->put_MfpInstProtocol(BRASTLE_MFPJ1708_16));
            com::check(request->put_Command(operation));
            com::check(request->put_ReqDataLength(0));
            com::Variant zeros;
            // The announced data length is 0, yet a zeroed buffer of kSollamCommandDataBytes is
            // still attached to the request.
            com::check(com::byteArrayVariant(
                std::vector<uint8_t>(std::size_t(kSollamCommandDataBytes)), zeros.out()));
            com::check(request->put_ReqData(zeros.get()));
            com::check(request->put_Timeout(0));
            com::check(request->put_Retries(0));
            if (!device_) com::check(E_POINTER);
            hr = com::check(device_->Process(request.get()), device_.get(), iidOf<IQzWnxDevice>());
            com::check(request->get_ReqStatus(&status));
        } catch (...) {
            SetErrorInfo(0, nullptr);
            raiseSollam("Failed to issue command to ECM.\n", "Failed to issue command to ECM.");
        }
        if (status != REQUEST_SUCCESS)
            raiseSollam("Command unsuccessfully issued ECM.\n", "Failed to issue command to ECM.");
        return hr;
    });
}

// Follows a chain of pointers in the source image, not in the module. The word at 0x800E gives p,
// the word at p plus the offset gives q, and the word at q is the result. If 0x800E holds 0x9000
// and the offset is 0xEE, q is read from 0x90EE.
HRESULT CSollamCalibration::getCalEE_CKSUMAddr(uint32_t* address) {
    return kernel::guardRoutine("CSollamCalibration::getCalEE_CKSUMAddr", [&]() -> HRESULT {
        TraceRecord(logger_.get(), "CSollamCalibration::getCalEE_CKSUMAddr", "SollamCalibration",
                    __LINE__);
        if (!source_ || !address) return E_POINTER;
        com::Ptr<IQzSymbolicTree> tree;
        com::check(source_->get_SymbolicTree(tree.put()), source_.get(), iidOf<IQzAmbrel>());
        com::Ptr<IQzTreeNode> node;
        // The results of the tree lookups are ignored on purpose of the single test on `data`
        // below: a missing tree, node or data object all end in the same error.
        if (tree) tree->GetDataByName(com::Bstr("EE_CKSUM"), node.put());
        com::Ptr<IDispatch> dispatch;
        if (node) node->get_Data(dispatch.put());
        auto data = dispatch.as<IQzSymbolicData>();
        SetErrorInfo(0, nullptr);
        if (!data) raiseSollam("<Node Name='NoSymData'>\n", "<Node Name='NoSymData'>");
        com::Variant offsetValue;
        data->get_AddressingOffset(offsetValue.out());
        // The offset is narrowed to a signed 16-bit value, so 0xFFFE counts as -2 and can point
        // below p. If the symbol gives no VT_I4, the default offset is used.
        const int32_t offset = offsetValue.get().vt == VT_I4
                                   ? int32_t(int16_t(offsetValue.get().lVal))
                                   : kSollamDefaultChecksumOffset;
        // The image is loaded once and kept in the member, where writeBlockToEE and
        // compareEEBlockToCal find it.
        if (!sourceImage_) sourceImage_ = GetBinImage(source_.get()).as<IQzBinaryDataList>();
        const uint32_t p = sollamImageWord(sourceImage_.get(), kSollamChecksumPointer);
        const uint32_t q = sollamImageWord(sourceImage_.get(), int32_t(p) + offset);
        *address = sollamImageWord(sourceImage_.get(), int32_t(q));
        return S_OK;
    });
}

// Fills the three copy registers by name and then issues the copy command. The command carries no
// addresses or count, so the registers must be complete first, and a failed register write skips
// the command.
HRESULT CSollamCalibration::writeEEDataToRam(int32_t eeAddress, int32_t ramAddress, int32_t words) {
    return kernel::guardRoutine("CSollamCalibration::writeEEDataToRam", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::writeEEDataToRam", "SollamCalibration",
                    __LINE__);
        // Both addresses must be even or both odd: 0x8000 with 0x0100 is accepted, 0x8000 with
        // 0x0101 is refused. Nothing has been sent to the module at this point.
        if (eeAddress % 2 != ramAddress % 2)
            raiseSollam("Abort - RAM & EE Addresses are not consistantly even / odd!\n",
                        "Abort - RAM & EE Addresses are not consistantly even / odd!");
        HRESULT hr = putMfpParamValue(2, sollamWordBytes(uint32_t(eeAddress)), kSollamCopyEeEntry,
                                      MFP_WRITE_DATA_BY_NTN);
        if (SUCCEEDED(hr))
            hr = putMfpParamValue(2, sollamWordBytes(uint32_t(words)), kSollamCopyWordsEntry,
                                  MFP_WRITE_DATA_BY_NTN);
        if (SUCCEEDED(hr))
            hr = putMfpParamValue(2, sollamWordBytes(uint32_t(ramAddress)), kSollamCopyRamEntry,
                                  MFP_WRITE_DATA_BY_NTN);
        if (SUCCEEDED(hr)) hr = processMfpCommand(MFP_CPY_DEV_COD_AND_DATA_FROM_DEF);
        return hr;
    });
}

// Writes `words` 16-bit words to EE by way of RAM. The order matters: the copy command runs first,
// then the new data is placed at ramAddress, and MFP_WRITE_SCRATCH_PAD is issued last. If the copy
// came after the data, it could overwrite what was just loaded.
HRESULT CSollamCalibration::writeParamData(int32_t eeAddress, int32_t ramAddress, int32_t words,
                                           const std::vector<uint8_t>& data) {
    return kernel::guardRoutine("CSollamCalibration::writeParamData", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::writeParamData", "SollamCalibration",
                    __LINE__);
        if (eeAddress % 2 != ramAddress % 2)
            raiseSollam("Abort - RAM & EE Addresses are not consistantly even or odd!\n",
                        "Abort - RAM & EE Addresses are not consistantly even or odd!");
        HRESULT hr = writeEEDataToRam(eeAddress, ramAddress, words);
        const int32_t length = 2 * words;
        // 64 words are 128 bytes and fit one request; 65 words are 130 bytes and go through
        // sendDataBlock as 128 and 2.
        if (SUCCEEDED(hr))
            hr = length <= kSollamMaxWrite
                     ? putMfpParamValue(length, data, ramAddress, MFP_WRITE_DATA_BY_ADDR)
                     : sendDataBlock(length, data, ramAddress);
        // Reads the three registers back before the final command. Their values are not compared;
        // only a failing read matters, and it keeps the command from being issued.
        for (const int32_t entry :
             {kSollamCopyEeEntry, kSollamCopyWordsEntry, kSollamCopyRamEntry}) {
            if (FAILED(hr)) break;
            com::Variant unused;
            hr = getMfpParamValue(2, entry, MFP_GET_DATA_BY_NTN, unused.out());
        }
        if (SUCCEEDED(hr)) hr = processMfpCommand(MFP_WRITE_SCRATCH_PAD);
        return hr;
    });
}

// Splits a RAM write into requests of at most kSollamMaxWrite bytes at rising addresses: 300 bytes
// go out as 128, 128 and 44.
HRESULT CSollamCalibration::sendDataBlock(int32_t length, const std::vector<uint8_t>& data,
                                          int32_t address) {
    return kernel::guardRoutine("CSollamCalibration::sendDataBlock", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::sendDataBlock", "SollamCalibration",
                    __LINE__);
        HRESULT hr = S_OK;
        for (int32_t offset = 0; offset < length; offset += kSollamMaxWrite) {
            const int32_t piece = std::min(kSollamMaxWrite, length - offset);
            // The piece starts as zeros, so positions beyond the end of `data` are sent as zero
            // and not read out of bounds.
            std::vector<uint8_t> bytes(std::size_t(piece), 0);
            for (int32_t i = 0; i < piece && std::size_t(offset + i) < data.size(); ++i)
                bytes[std::size_t(i)] = data[std::size_t(offset + i)];
            hr = putMfpParamValue(piece, bytes, address + offset, MFP_WRITE_DATA_BY_ADDR);
        }
        return hr;
    });
}

HRESULT CSollamCalibration::getFOOTPRINTState(bool* set) {
    return kernel::guardRoutine("CSollamCalibration::getFOOTPRINTState", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::getFOOTPRINTState", "SollamCalibration",
                    __LINE__);
        uint32_t footprintAt = 0, word = 0;
        HRESULT hr = S_OK;
        // The entry yields the address of the footprint area, not its content, hence the second
        // read, which goes by address.
        readWord(4, kSollamFootprintEntry, MFP_GET_ADDR_AT_NTN, footprintAt, hr);
        const bool read = readWord(2, int32_t(footprintAt) + kSollamFootprintOffset,
                                   MFP_GET_DATA_BY_ADDR, word, hr);
        // Any word other than the footprint counts as not set, and so does a read that gave no
        // integer.
        if (set) *set = read && word == kSollamFootprintWord;
        return hr;
    });
}

HRESULT CSollamCalibration::setFOOTPRINTState(bool set) {
    return kernel::guardRoutine("CSollamCalibration::setFOOTPRINTState", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::setFOOTPRINTState", "SollamCalibration",
                    __LINE__);
        uint32_t footprintAt = 0;
        HRESULT hr = S_OK;
        readWord(4, kSollamFootprintEntry, MFP_GET_ADDR_AT_NTN, footprintAt, hr);
        // Clearing writes 0xFFFF, which getFOOTPRINTState then reports as not set. The single word
        // takes the same RAM path as calibration data, so its address must match the RAM buffer's
        // in parity.
        const std::vector<uint8_t> word =
            set ? std::vector<uint8_t>{0x4B, 0xC3} : std::vector<uint8_t>{0xFF, 0xFF};
        return writeParamData(int32_t(footprintAt) + kSollamFootprintOffset,
                              CurrentSollamProcessValues().ramBufferAddress, 1, word);
    });
}

HRESULT CSollamCalibration::writeBlockToEE() {
    return kernel::guardRoutine("CSollamCalibration::writeBlockToEE", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::writeBlockToEE", "SollamCalibration",
                    __LINE__);
        HRESULT hr = S_OK;
        if (!sourceImage_) return hr;
        const SollamProcessValues values = CurrentSollamProcessValues();
        // An odd buffer size would leave the last byte of every piece unwritten while the
        // address moves past it: only whole words are used.
        const int32_t bufferSize = std::max<int32_t>(values.ramBufferSize & ~1u, 2);
        // `end` is exclusive and leaves out the last two bytes below eeEnd_. With eeEnd_ at 0x8402
        // the range is 0x8000 to 0x8400; a RAM buffer of 0x180 bytes then gives pieces of 0x180,
        // 0x180 and 0x100.
        const int32_t end = int32_t(eeEnd_) - 2;
        const int32_t total = end - kSollamEeStart;
        int32_t written = 0;
        char text[128];
        for (int32_t address = kSollamEeStart; address < end;) {
            const int32_t piece = address + bufferSize > end ? end - address : bufferSize;
            // Set before the piece is sent, so the count covers only the pieces before this one
            // and starts at 0.
            progressMessage_->put_ElementsProcessed(written);
            progressMessage_->put_TotalNumberOfElements(total);
            std::snprintf(text, sizeof text,
                          "Transferring block one of one from addresses: 0x%x to 0x%x  ",
                          unsigned(address), unsigned(end));
            SendProgressMsg(messageFactory_.get(), MSG_PROG_TRANSFERDATAUPD, group_, MSG_ORIG_YORL,
                            com::Bstr(text).str(), MSGPROG_INCREMENTAL, progressMessage_.get());
            win::outputDebugString(text);
            hr = writeParamData(address, values.ramBufferAddress, piece / 2,
                                sollamImageBytes(sourceImage_.get(), address, piece));
            address += piece;
            written += piece;
        }
        if (SUCCEEDED(hr)) {
            std::snprintf(text, sizeof text,
                          "Transferring block one of one from addresses: last=0x%x to last=0x%x  ",
                          unsigned(written), unsigned(total));
            SendProgressMsg(messageFactory_.get(), MSG_PROG_TRANSFERDATAUPD, group_, MSG_ORIG_YORL,
                            com::Bstr(text).str(), MSGPROG_INCREMENTAL, progressMessage_.get());
        }
        return hr;
    });
}

HRESULT CSollamCalibration::compareEEBlockToCal(bool* equal) {
    return kernel::guardRoutine("CSollamCalibration::compareEEBlockToCal", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::compareEEBlockToCal", "SollamCalibration",
                    __LINE__);
        HRESULT hr = S_OK;
        if (!sourceImage_) return hr;
        // The same range writeBlockToEE covers, since eeEnd_ - 0x8002 equals (eeEnd_ - 2) -
        // 0x8000. Changing one bound means changing the other.
        const int32_t length = std::max(int32_t(eeEnd_) - (kSollamEeStart + 2), 0);
        const auto image = sollamImageBytes(sourceImage_.get(), kSollamEeStart, length);
        std::vector<uint8_t> module(std::size_t(length), 0);
        int32_t offset = 0;
        // Pieces of 14 bytes and a final one of 6, so that ranges of 19 bytes and more never
        // end in a read of 4 bytes or less; shorter ranges end with what is left.
        int32_t piece = std::min(kSollamComparePiece, length);
        while (offset < length) {
            com::Variant value;
            hr =
                getMfpParamValue(piece, kSollamEeStart + offset, MFP_GET_DATA_BY_ADDR, value.out());
            const auto bytes = sollamReadBytes(value.get(), piece);
            // The copy is limited to the piece, so a longer answer cannot run past the end of
            // `module`.
            std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), std::size_t(piece)),
                        module.begin() + offset);
            offset += piece;
            // Picks the next length so that 6 bytes remain for the last read. A range of 34 bytes
            // is read as 14, 14, 6 and one of 30 as 14, 10, 6. At the end the piece becomes 0 and
            // the loop stops.
            if (offset + kSollamComparePiece > length)
                piece = length - offset;
            else if (offset + kSollamComparePiece > length - kSollamCompareTail)
                piece = length - offset - kSollamCompareTail;
            else
                piece = kSollamComparePiece;
        }
        // An empty range compares as equal. `equal` is left untouched when there is no source
        // image, so the caller has to initialise it.
        if (equal) *equal = offset == length && module == image;
        return hr;
    });
}

HRESULT CSollamCalibration::eeCkSumFaultStatus(bool* fault) {
    return kernel::guardRoutine("CSollamCalibration::eeCkSumFaultStatus", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::eeCkSumFaultStatus", "SollamCalibration",
                    __LINE__);
        uint32_t statusAt = 0, status = 0;
        HRESULT hr = S_OK;
        readWord(4, kSollamStatusEntry, MFP_GET_ADDR_AT_NTN, statusAt, hr);
        readWord(1, int32_t(statusAt) + kSollamStatusOffset, MFP_GET_DATA_BY_ADDR, status, hr);
        // Only the top bit of the status byte counts: 0x81 is a fault, 0x7F is not. The result is
        // also kept in the member, even when the caller passes no pointer.
        eeChecksumFault_ = (status & kSollamChecksumFaultBit) != 0;
        if (fault) *fault = eeChecksumFault_;
        return hr;
    });
}

HRESULT CSollamCalibration::checkMotorolaTestPattern(bool* matched) {
    return kernel::guardRoutine("CSollamCalibration::checkMotorolaTestPattern", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::checkMotorolaTestPattern",
                    "SollamCalibration", __LINE__);
        HRESULT hr = S_OK;
        bool all = true;
        // Expected words lie 0x200 apart: 0x8200, 0x8400, 0x8600 and so on. The loop ends at the
        // first word that differs or cannot be read, which saves further requests.
        for (std::size_t i = 0; i < constants_.testPattern.size() && all; ++i) {
            uint32_t word = 0;
            all = readWord(2, kSollamTestPatternStart + int32_t(i) * kSollamTestPatternStep,
                           MFP_GET_DATA_BY_ADDR, word, hr) &&
                  word == constants_.testPattern[i];
        }
        if (matched) *matched = all;
        return hr;
    });
}

// Reads a value of up to 4 bytes. Longer reads come back as a byte array and so always give false.
// On false `value` keeps what the caller put there, while `hr` is set either way.
bool CSollamCalibration::readWord(int32_t length, int32_t location, tagMfpReadTypeEnum readType,
                                  uint32_t& value, HRESULT& hr) {
    com::Variant read;
    hr = getMfpParamValue(length, location, readType, read.out());
    if (read.get().vt != VT_I4) return false;
    value = uint32_t(read.get().lVal);
    return true;
}

}  // namespace transfer
