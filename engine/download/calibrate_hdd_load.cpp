// CCalibrateHdd: the load itself (LoadCore) and the module writer.
//
// Order of LoadCore: the module's variant (20 %), the header records against the image (30 %),
// the status check (40 %), the download key 0x1D0A (50 and 60 %), the download mode (command
// 67, 70 %), ten seconds for the module (71 to 80 %), the erase (command 83; 67 for the types
// whose erase is the download mode's), the modules, the key 0x2B16 and the new program
// (command 105, tried twice), 90 and 100 %.
//
// A module is written as a header, the module's length plus 2 high byte first in the header
// parameter, then its data in chunks of the block table's size, each with 30 s to complete,
// and its CRC-16/KERMIT high byte first after the data: in the last chunk when it fits, else
// as a 2-byte write of its own.
#include <algorithm>
#include <array>
#include <new>

#include "block_table.h"
#include "calibrate_ecm_texts.h"
#include "calibrate_hdd.h"
#include "calibration_result_code.h"
#include "communicator.h"
#include "download/calibration_settings.h"
#include "download/text_helpers.h"
#include "hdd_ecm_types.h"
#include "util/crc_kermit.h"

namespace download {
namespace {

constexpr uint32_t kModuleWriteTimeoutMs = 30000;
constexpr uint32_t kModulePauseMs = 1000;
constexpr uint16_t kModuleHeaderShortParameter = 46;  // 2 bytes at the same address
// Where a type 5 image keeps the module's part number, in the start-up and download states.
constexpr uint32_t kPartNumberImageAddress = 0xD438;
constexpr uint32_t kPartNumberPointer = 6;
constexpr uint32_t kPartNumberOffset = 20;
// Log entries of a family that cycles the key: turn it off, turn it on.
constexpr int32_t kLogKeyOff = 59;
constexpr int32_t kLogKeyOn = 60;
constexpr uint16_t kEcmTypeSecondAddress = 110;

uint16_t moduleHeaderParameter(uint16_t ecmType) {
    return ecmType == 5 || ecmType == 6 || ecmType == 20 || ecmType == 22
               ? kModuleHeaderShortParameter
               : hdd::kModuleHeaderParameter;
}

}  // namespace

int32_t CCalibrateHdd::WriteModules(const std::vector<CalibrationBlock>& blocks,
                                    std::span<const uint8_t> table) {
    ReportProgress(ResourceText(kTextWritingModules), 0);
    const uint16_t ecmType = settings_->GetEcmType();
    const std::optional<BlockTable> modules = DecodeBlockTable(table, ecmType);
    if (!modules) {
        failed_ = true;
        return kHeaderRecordsInvalid;
    }
    ModuleWriteForm form;
    form.headerParameter = moduleHeaderParameter(ecmType);
    form.paced = hdd::pacedModulesEcmType(ecmType);
    return WriteModuleTable(blocks, *modules, form);
}

int32_t CCalibrateHdd::WriteModuleTable(const std::vector<CalibrationBlock>& blocks,
                                        const BlockTable& modules, const ModuleWriteForm& form) {
    const std::u16string text = ResourceText(form.statusText);
    if (modules.chunkSize == 0 && !modules.starts.empty()) {
        failed_ = true;
        return kHeaderRecordsInvalid;
    }
    const size_t count = modules.starts.size();
    const double share = count == 0 ? 97 : double(97 / count);
    double progress = 1;
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(modules.chunkSize);
    } catch (const std::bad_alloc&) {
        failed_ = true;
        return kCalFileOutOfMemory;
    }
    for (size_t i = 0; i < count; ++i) {
        if (form.paced) Pause(kModulePauseMs);
        const uint32_t start = modules.starts[i];
        const auto block = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) {
            return start >= b.start && start < b.end();
        });
        // A module the calibration does not cover is left as it is.
        if (block == blocks.end()) continue;
        // A module longer than a block buffer goes on in the blocks that follow without a gap:
        // written whole, with its CRC over all of it.
        CalibrationBlock joined;
        const CalibrationBlock* source = &*block;
        if (modules.lengths[i] > block->end() - start) {
            joined = *block;
            for (auto next = block + 1; next != blocks.end() && next->start == joined.end() &&
                                        joined.end() - start < modules.lengths[i];
                 ++next)
                joined.data.insert(joined.data.end(), next->data.begin(), next->data.end());
            source = &joined;
        }
        const uint32_t length = std::min(modules.lengths[i], source->end() - start);
        if (const int32_t result = WriteModule(*source, start, length, modules.chunkSize, form,
                                               buffer, share, progress))
            return result;
    }
    ReportProgress(text, 100);
    return kCalibrationOk;
}

int32_t CCalibrateHdd::WriteModule(const CalibrationBlock& block, uint32_t start, uint32_t length,
                                   uint16_t chunkSize, const ModuleWriteForm& form,
                                   std::vector<uint8_t>& buffer, double share, double& progress) {
    const std::u16string text = ResourceText(form.statusText);
    const uint8_t* data = block.data.data() + (start - block.start);
    const uint16_t crc = util::CrcKermit16(data, length);
    std::array<uint8_t, 2> crcBytes = {uint8_t(crc >> 8), uint8_t(crc)};
    if (form.lowByteFirst) std::swap(crcBytes[0], crcBytes[1]);

    const EcmParameter* header = FindEcmParameter(form.headerParameter);
    const uint32_t headerValue = length + 2;
    std::array<uint8_t, 4> headerBytes{};
    if (form.lowByteFirst)
        headerBytes = {uint8_t(headerValue), uint8_t(headerValue >> 8), uint8_t(headerValue >> 16),
                       uint8_t(headerValue >> 24)};
    else if (wideModuleLength_)
        headerBytes = {uint8_t(headerValue >> 24), uint8_t(headerValue >> 16),
                       uint8_t(headerValue >> 8), uint8_t(headerValue)};
    else
        headerBytes = {uint8_t(headerValue >> 8), uint8_t(headerValue), 0, 0};
    if (communicator_->MemoryRequest(kWriteByName, header->address, headerBytes.data(),
                                     header->size) != header->size) {
        failed_ = true;
        return kModuleHeaderShort;
    }

    const double step = length < chunkSize ? share : share * chunkSize / length;
    const auto advance = [&] {
        const int32_t before = std::min(int32_t(progress), form.progressLimit);
        progress += step;
        const int32_t now = std::min(int32_t(progress), form.progressLimit);
        if (now > before) ReportProgress(text, now);
    };
    const auto write = [&](uint32_t address, uint8_t* bytes, uint16_t size) {
        const uint16_t written =
            form.timed ? communicator_->MemoryRequestTimed(kWriteByAddress, address, bytes, size,
                                                           kModuleWriteTimeoutMs)
                       : communicator_->MemoryRequest(kWriteByAddress, address, bytes, size);
        if (written == size) return true;
        failed_ = true;
        return false;
    };
    // An empty module still gets its CRC.
    uint32_t done = 0;
    do {
        const uint32_t piece = std::min<uint32_t>(chunkSize, length - done);
        std::copy(data + done, data + done + piece, buffer.begin());
        const bool last = done + piece == length;
        const bool crcFits = last && piece + crcBytes.size() <= chunkSize;
        uint32_t size = piece;
        if (crcFits) {
            std::copy(crcBytes.begin(), crcBytes.end(), buffer.begin() + piece);
            size += uint32_t(crcBytes.size());
        }
        if (!write(start + done, buffer.data(), uint16_t(size))) return kModuleDataShort;
        advance();
        done += piece;
        if (last && !crcFits) {
            std::array<uint8_t, 2> alone = crcBytes;
            if (!write(start + done, alone.data(), uint16_t(alone.size()))) return kModuleDataShort;
            advance();
        }
    } while (done < length);
    return kCalibrationOk;
}

int32_t CCalibrateHdd::WriteEcmPartNumber() {
    if (blocks_.empty()) return kHeaderRecordsInvalid;
    const uint32_t address = ecmIdWord_ == kEcmIdBootA || ecmIdWord_ == kEcmIdErased
                                 ? kPartNumberImageAddress
                                 : ResolveHeaderAddress('2', kPartNumberPointer, kPartNumberOffset);
    const auto number = uint32_t(AnsiToLong(settings_->GetEcmPartNumber().c_str()));
    // An image without the place keeps its own.
    if (uint8_t* into = FindImageAddress(address, 4)) {
        into[0] = uint8_t(number >> 24);
        into[1] = uint8_t(number >> 16);
        into[2] = uint8_t(number >> 8);
        into[3] = uint8_t(number);
    }
    return kCalibrationOk;
}

int32_t CCalibrateHdd::PrepareImage() {
    const std::u16string text = ResourceText(kTextProcessingHeaderRecords);
    ReportProgress(text, 20);
    nativeIdOrder_ = false;
    if (const int32_t result = ReadEcmVariant()) return result;
    const uint16_t ecmType = settings_->GetEcmType();
    if (headerRecords_.empty() || ecmType != settings_->GetConnectedEcmType())
        return kCalibrationOk;
    int32_t result = kCalibrationOk;
    if (ecmType == 5 && (noApplication_ || ecmVariant_ == 0)) result = WriteEcmPartNumber();
    ReportProgress(text, 30);
    if (result != kCalibrationOk) return result;
    return ProcessAllHdrRecs();
}

int32_t CCalibrateHdd::EnterDownload() {
    const std::u16string text = ResourceText(kTextProcessingHeaderRecords);
    ReportProgress(text, 40);
    if (const int32_t result = CheckEcmStatus()) return result;
    ReportProgress(text, 50);
    int32_t result = kCalibrationOk;
    if (ecmVariant_ == 1) result = WriteDownloadKey(kEcmIdBootA, false);
    ReportProgress(text, 60);
    if (ecmVariant_ == 0) result = WriteDownloadKey(kEcmIdBootA, false);
    if (dialogPending_) {
        // The key is not cycled here: the log records what the user would have been asked.
        Log(1, kLogKeyOff, "CCalibrateHdd::LoadCore():");
        if (ecmVariant_ == 0) {
            std::array<uint8_t, 2> state{};
            if (!ReadEcmParameter(hdd::kEcmStateParameter, state)) {
                Log(1, kLogKeyOn, "CCalibrateHdd::LoadCore():");
                Log(1, kLogKeyOff, "CCalibrateHdd::LoadCore():");
            }
        }
        dialogPending_ = false;
    }
    if (result != kCalibrationOk) return result;

    const std::u16string loading = ResourceText(kTextLoadingCalibration);
    ReportProgress(loading, 70);
    const uint16_t ecmType = settings_->GetEcmType();
    if (!hdd::ownEraseEcmType(ecmType)) {
        result = communicator_->Command(kCommandEnterDownload);
        // The module answers at address 0 once it is in download mode.
        if (!hdd::gasEngineEcmType(ecmType) && communicator_->GetRemoteAddress() != 0) {
            communicator_->SetDeviceAddress(0);
            communicator_->ReopenDevice(0);
        }
        if (result != kCalibrationOk) result = communicator_->Command(kCommandEnterDownload);
        if (result != kCalibrationOk) return result;
    }
    for (int32_t percentage = 71; percentage <= 80; ++percentage) {
        ReportProgress(loading, percentage);
        Pause(kSettlePauseMs);
    }
    return communicator_->Command(hdd::ownEraseEcmType(ecmType) ? kCommandEnterDownload
                                                                : kCommandEraseCalibration);
}

int32_t CCalibrateHdd::ProgramModules() {
    ReportProgress(ResourceText(kTextProgramming), 0);
    const int32_t result = WriteModules(blocks_, blockTable_);
    if (result != kCalibrationOk && settings_->GetDataLinkProtocol() == kProtocolJ1708)
        TraceEcmError("CCalibrateHdd::LoadCore(): EcmError(1708)=%d");
    return result;
}

int32_t CCalibrateHdd::StartProgram() {
    if (const int32_t result = WriteDownloadKey(kEcmIdBootB, false)) return result;
    int32_t result = communicator_->Command(kCommandRunProgram);
    if (result != kCalibrationOk) {
        Log(1, result, "CCalibrateHdd::LoadCore(): RUN_FROM_PGM DovrelError %d", result);
        result = communicator_->Command(kCommandRunProgram);
        if (result != kCalibrationOk) {
            Log(1, result, "CCalibrateHdd::LoadCore(): RUN_FROM_PGM DovrelError %d", result);
            return result;
        }
    }
    failed_ = false;
    if (settings_->GetEcmType() == kEcmTypeSecondAddress) communicator_->SetDeviceAddress(1);
    const std::u16string text = ResourceText(kTextProgramming);
    ReportProgress(text, 90);
    ReportProgress(text, 100);
    return kCalibrationOk;
}

void CCalibrateHdd::TraceEcmError(const char* text) {
    std::array<uint8_t, 2> code{};
    if (ReadEcmParameter(hdd::kEcmErrorParameter, code)) Log(1, 0, text, code[0] | code[1] << 8);
}

int32_t CCalibrateHdd::LoadCore() {
    int32_t result = PrepareImage();
    if (result == kCalibrationOk) result = EnterDownload();
    if (result == kCalibrationOk) result = ProgramModules();
    if (result == kCalibrationOk) result = StartProgram();
    if (result != kCalibrationOk) failed_ = true;
    Log(1, result, "CCalibrateHdd::LoadCore():");
    return result;
}

}  // namespace download
