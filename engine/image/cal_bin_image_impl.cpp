// CCalBinImageImpl: the order of a load and a write, the data section and the shared
// defaults; see cal_bin_image_impl.h.
#include "cal_bin_image_impl.h"

#include <algorithm>
#include <new>

#include "block_list.h"
#include "calibration_line.h"
#include "com/activation.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "hex_record.h"
#include "image/bin_image.h"
#include "image/cal_bin_image_messages.h"
#include "image_bytes.h"
#include "kernel/error_report.h"

namespace image {
namespace {

// A data record carries just the low 16 bits of its address, so the upper half has to come from a
// linear address record. One such record covers 0x10000 bytes.
constexpr uint64_t kPageSize = 0x10000;

// Writes the record with its record checksum.
bool writeRecord(IStream* stream, const HexRecord& record) {
    // The order matters: the checksum is worked out from the finished text, so it goes in after
    // format and before the line reaches the stream. ReadDataRecords calls the same function with
    // false to check it.
    std::string line = record.format();
    RecordChecksum(line, true);
    return WriteCalibrationLine(stream, line);
}

}  // namespace

namespace detail {

// Reports the failure of a method that answers with a bool instead of raising. A null error stands
// for a failure with no ComError to show and is reported as E_UNEXPECTED. The result is false in
// each case, so a caller can return it directly as its own.
bool reportTruthFailure(const com::ComError* error, const char* method,
                        std::source_location where) {
    const com::ComError unexpected(E_UNEXPECTED);
    kernel::reportCaughtError(error ? *error : unexpected, where.file_name(), int32_t(where.line()),
                              method, CLSID_QzCalBinImage, false);
    return false;
}

}  // namespace detail

CCalBinImageImpl::CCalBinImageImpl(std::string level)
    : level_(std::move(level)), messenger_(ImageMessenger::forFormat()) {}

CCalBinImageImpl::~CCalBinImageImpl() = default;

bool CCalBinImageImpl::LoadRecords(util::CStreamReader& reader, HeaderRecordList& headers,
                                   ImageBlockList& blocks) {
    // The read steps reach the caller's lists through these members, so they are set before the
    // first step runs. The pointers stay set after the return and own nothing.
    headers_ = &headers;
    blocks_ = &blocks;
    // Each step catches its own errors, except what a level raises on purpose to tell the
    // image why its header part cannot be read: that goes on to the image's caller.
    if (!IsTheRightFormat(reader)) return false;
    messenger_.postProgress(MSG_PROG_LOAD_HDR_REC, "Loading header records");
    if (!ReadHeaderRecordData(reader)) return false;
    messenger_.postProgress(MSG_PROG_LOAD_DATA_REC, "Loading data records");
    return ReadDataRecords(reader);
}

bool CCalBinImageImpl::WriteRecords(IStream* stream, HeaderRecordList& headers,
                                    ImageBlockList& blocks) {
    headers_ = &headers;
    blocks_ = &blocks;
    return guardTruth("CCalBinImageImpl::WriteRecords", [&] {
        messenger_.postProgress(MSG_PROG_WRITE_HDR_REC, "Writing header records");
        if (!WriteHeaderRecordData(stream)) return false;
        messenger_.postProgress(MSG_PROG_WRITE_DATA_REC, "Writing data records");
        if (!WriteDataRecords(stream)) return false;
        // ReadDataRecords fails on a file without this record, so it is written last, once all
        // data records are out.
        HexRecord end;
        end.type = kEndOfFileRecord;
        return writeRecord(stream, end);
    });
}

// Joins records with adjoining addresses into one run and hands each run to the block list when a
// gap, a full buffer or the end-of-file record closes it. Runs handed over before a failure are
// not taken back here.
bool CCalBinImageImpl::ReadDataRecords(util::CStreamReader& reader) {
    return guardTruth("CCalBinImageImpl::ReadDataRecords", [&] {
        std::vector<uint8_t> run;
        try {
            run.resize(kDataRunCapacity);
        } catch (const std::bad_alloc&) {
            // Running out of memory for the buffer simply fails the load; it is caught here and
            // does not reach the guard.
            return false;
        }
        uint32_t runStart = 0;
        std::size_t collected = 0;
        // Kept in 64 bits so that a run ending at 0xFFFFFFFF expects 0x100000000 next. In 32 bits
        // that would wrap to 0, and a following record at address 0 would pass as adjoining.
        uint64_t nextExpected = 0;
        uint32_t addressBase = 0;
        auto handOver = [&] {
            if (collected == 0) return true;
            const bool added =
                blocks_->AddDataToImageList(runStart, uint32_t(collected), run.data());
            // Emptied even when the list refuses the run, so the same bytes are never offered
            // twice.
            collected = 0;
            return added;
        };

        std::string line;
        HexRecord record;
        for (;;) {
            if (reader.ReadLine(line) != S_OK) return false;  // no end-of-file record
            if (!RecordChecksum(line, false) || !record.parse(line)) return false;
            switch (record.type) {
                case kDataRecord: {
                    if (!record.dataPresent) return false;
                    // An empty record leaves the loop running and does not move the expected
                    // address.
                    if (record.length == 0) break;
                    const uint32_t address = addressBase + record.address;
                    // With 16 bytes collected from 0x100, a record at 0x110 is appended, while one
                    // at 0x120 starts a new run. An adjoining record that would fill the buffer
                    // also starts a new run, at the expected address.
                    if (address == nextExpected && collected + record.length < kDataRunCapacity) {
                        std::copy_n(record.data.begin(), record.length,
                                    run.begin() + std::ptrdiff_t(collected));
                        collected += record.length;
                    } else {
                        if (!handOver()) return false;
                        if (address < nextExpected) return false;  // out of address order
                        runStart = address;
                        std::copy_n(record.data.begin(), record.length, run.begin());
                        collected = record.length;
                    }
                    nextExpected = uint64_t(runStart) + collected;
                    break;
                }
                case kEndOfFileRecord:
                    // The last run is still in the buffer here, so its hand-over decides the
                    // result of the load. With nothing collected the load succeeds, and later
                    // lines are not read.
                    return handOver();
                case kLinearAddressRecord:
                    // Without its word the addresses that follow would land elsewhere.
                    if (!record.valid) return false;
                    addressBase = record.value;
                    break;
                default:
                    break;
            }
        }
    });
}

bool CCalBinImageImpl::WriteDataRecords(IStream* stream) {
    return guardTruth("CCalBinImageImpl::WriteDataRecords", [&] {
        const uint64_t recordLength = level_ == "4.5" ? 32 : 16;
        // Starts at 0 because addresses below 0x10000 need no linear address record. It is kept
        // across blocks, so a new one is written only when the upper half changes.
        uint32_t upperWritten = 0;
        HexRecord record;
        for (const ImageBlock& block : blocks_->blocks()) {
            if (block.length <= 0) continue;
            const BlockBytes bytes(block, "Unable to access an image");
            uint64_t address = block.address;
            std::size_t offset = 0;
            uint64_t remaining = uint64_t(block.length);
            while (remaining > 0) {
                uint64_t n = std::min(remaining, recordLength);
                // Cuts a record at the page end, since its bytes share one upper half. At 0x1FFF8
                // with 16 bytes wanted, pageEnd is 0x20000 and n becomes 8; the rest follows at
                // 0x20000 after a linear address record for upper half 2.
                const uint64_t pageEnd = (address / kPageSize + 1) * kPageSize;
                if (address + n > pageEnd) n = pageEnd - address;
                const uint32_t upper = uint32_t(address >> 16) & 0xFFFF;
                if (upper != upperWritten) {
                    HexRecord linear;
                    linear.type = kLinearAddressRecord;
                    linear.length = 2;
                    linear.value = upper << 16;
                    if (!writeRecord(stream, linear)) return false;
                    upperWritten = upper;
                }
                record.type = kDataRecord;
                record.length = uint8_t(n);
                record.address = uint16_t(address & 0xFFFF);
                std::copy_n(bytes.data() + offset, n, record.data.begin());
                if (!writeRecord(stream, record)) return false;
                address += n;
                offset += n;
                remaining -= n;
            }
        }
        return true;
    });
}

// Shared by the defaults below: a level that supports one of these operations has to override it,
// otherwise the caller gets E_NOTIMPL.
void CCalBinImageImpl::raiseNotImplemented() {
    kernel::raiseError(E_NOTIMPL, iidOf<IQzFile>(), "Not implemented");
}

void CCalBinImageImpl::put_Configuration(BSTR) {
    raiseNotImplemented();
}

void CCalBinImageImpl::get_Configuration(BSTR*) {
    raiseNotImplemented();
}

void CCalBinImageImpl::AttachASCIIHeaderRecordsToTree(IQzSymbolicTree*, BSTR, BSTR) {
    raiseNotImplemented();
}

void CCalBinImageImpl::CreateNewSymbolicData(BSTR name, tagQzSymbolicType type,
                                             IQzSymbolicData** data) {
    kernel::guardRoutine("CCalBinImageImpl::CreateNewSymbolicData", [&] {
        // SysStringLen gives 0 for a null BSTR too, so a null name and an empty one are refused
        // alike.
        if (SysStringLen(name) == 0)
            kernel::raiseError(E_POINTER, iidOf<IQzSymbolicInit>(), "Invalid Group Name");
        if (!data)
            kernel::raiseError(E_POINTER, iidOf<IQzSymbolicInit>(),
                               "Invalid IQzSymbolicData Pointer");
        // The work is passed to a configuration file object made for this call alone; a failure to
        // create it or to make the data is raised by com::check.
        com::Ptr<IQzSymbolicInit> configFile;
        com::check(com::createInstance("Halvard.ConfigFile", configFile));
        com::check(configFile->CreateNewSymbolicData(name, type, data));
    });
}

}  // namespace image
