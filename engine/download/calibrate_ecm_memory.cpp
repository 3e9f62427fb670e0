// CCalibrateEcm: memory parameters, the module's state and variant, the download key.
#include <algorithm>
#include <array>

#include "calibrate_ecm.h"
#include "calibrate_ecm_texts.h"
#include "calibration_result_code.h"
#include "communicator.h"
#include "download/calibration_settings.h"
#include "util/crc_kermit.h"

namespace download {
namespace {

// ECM types whose modules use their own state bytes and take the download key without its CRC.
bool ownStateEcmType(uint16_t ecmType) {
    // Used for two decisions, the state test in ReadEcmState and the checksum in WriteDownloadKey,
    // so adding a type here changes both.
    return ecmType == 5 || ecmType == 6 || ecmType == 20 || ecmType == 22 || ecmType == 61;
}

uint16_t swapEcmWord(uint16_t word) {
    // The shift works on a wider int and the cast drops the excess: 0x600D becomes 0x600D60, then
    // 0x0D60.
    return uint16_t(word << 8 | word >> 8);
}

// A word as the memory holds it in host order (low byte first).
uint16_t ecmWordOf(const uint8_t* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}

}  // namespace

std::optional<EcmParameter> CCalibrateEcm::ReadEcmParameter(uint16_t id,
                                                            std::span<uint8_t> buffer) {
    const EcmParameter* row = FindEcmParameter(id);
    if (!row || buffer.size() < row->size) return std::nullopt;
    // A copy, so that the resolved address goes to the caller and the shared table row stays
    // unchanged.
    EcmParameter read = *row;
    uint16_t dataKind = kReadByAddress;
    if (row->mode == kEcmAddressByName || row->mode == kEcmAddressAbsolute) {
        dataKind = row->mode == kEcmAddressByName ? kReadByName : kReadByAddress;
        read.resolvedAddress = row->address;
    } else {
        // The defaults serve the 32-bit pointer mode; the two 16-bit modes replace them, and any
        // other mode is refused before the module is asked.
        uint16_t pointerKind = kReadByNameTableAddress;
        uint16_t pointerLength = 4;
        if (row->mode == kEcmAddressPointer16) {
            pointerKind = kReadByAddress;
            pointerLength = 2;
        } else if (row->mode == kEcmAddressNamePointer16) {
            pointerKind = kReadByName;
            pointerLength = 2;
        } else if (row->mode != kEcmAddressPointer32) {
            return std::nullopt;
        }
        // Zeroed because a 16-bit pointer fills only the first two bytes and all four are combined
        // below.
        std::array<uint8_t, 4> pointer{};
        if (communicator_->MemoryRequest(pointerKind, row->address, pointer.data(),
                                         pointerLength) != pointerLength)
            return std::nullopt;
        // Low byte first: the bytes 34 12 give 0x1234, and an offset of 0x10 then resolves to
        // 0x1244.
        const uint32_t base = uint32_t(pointer[0]) | uint32_t(pointer[1]) << 8 |
                              uint32_t(pointer[2]) << 16 | uint32_t(pointer[3]) << 24;
        read.resolvedAddress = base + uint32_t(row->offset);
    }
    // Exactly the row's size is requested, even if the buffer is larger. After a short answer the
    // buffer's contents must not be used.
    if (communicator_->MemoryRequest(dataKind, read.resolvedAddress, buffer.data(), row->size) !=
        row->size)
        return std::nullopt;
    return read;
}

uint32_t CCalibrateEcm::ReadEcmState() {
    ecmIdWord_ = 0;
    const std::u16string text = ResourceText(kTextCheckingEcm);
    ReportProgress(text, 0);
    std::array<uint8_t, 2> state{};
    std::array<uint8_t, 2> id{};
    std::array<uint8_t, 2> status{};
    // All three reads are attempted even if one fails. For the status word only the success of the
    // read matters; its value is not used.
    const bool stateRead = ReadEcmParameter(kEcmStateByte, state).has_value();
    ReportProgress(text, 33);
    const bool idRead = ReadEcmParameter(kEcmIdWord, id).has_value();
    ReportProgress(text, 66);
    const bool statusRead = ReadEcmParameter(kEcmStatusWord, status).has_value();
    uint32_t holdsApplication = 0;
    // The word is not brought into one order here, so the test below accepts the good word both
    // ways round.
    const uint16_t word = ecmWordOf(id.data());
    if (stateRead && idRead && statusRead && (word == kEcmIdGood || word == kEcmIdGoodSwapped)) {
        // Only the first state byte counts. 0xEE marks an application for both groups of types,
        // 0xC0 for neither, and 0x10 only for the own-state types.
        const uint8_t byte = state[0];
        // Those types mark an application with any byte outside their boot range.
        if (ownStateEcmType(settings_->GetEcmType()))
            holdsApplication = byte < 0xB0 || byte > 0xDF;
        else
            holdsApplication = byte == 0xEE || byte == 0xAA;
    }
    ReportProgress(text, 100);
    return holdsApplication;
}

// Both failures set failed_ and leave ecmVariant_ at its former value, so it is meaningful only
// after a 0.
int32_t CCalibrateEcm::ReadEcmVariant() {
    std::array<uint8_t, 2> id{};
    if (!ReadEcmParameter(kEcmIdWord, id)) {
        failed_ = true;
        return kEcmNotAnswering;
    }
    const uint16_t word = ecmWordOf(id.data());
    // Without native order, the bytes 60 0D are first read as 0x0D60 and swapped to 0x600D, the
    // good word.
    ecmIdWord_ = nativeIdOrder_ ? word : swapEcmWord(word);
    switch (ecmIdWord_) {
        case kEcmIdBootA:
        case kEcmIdBootB:
            ecmVariant_ = 2;
            prepared_ = 0;
            return kCalibrationOk;
        case kEcmIdErased:
            ecmVariant_ = 0;
            prepared_ = 0;
            return kCalibrationOk;
        case kEcmIdGood:
            // prepared_ is left alone for a good module, whereas the boot and erased cases reset
            // it.
            ecmVariant_ = 1;
            return kCalibrationOk;
        default:
            failed_ = true;
            return kEcmStateRefused;
    }
}

int32_t CCalibrateEcm::WriteDownloadKey(uint16_t key, bool sameOrder) {
    // The word is sent low byte first: key 0x1234 goes out as 34 12 in the same order, otherwise
    // as 12 34.
    const uint16_t keyWord = sameOrder ? key : swapEcmWord(key);
    std::array<uint8_t, 2> keyBytes = {uint8_t(keyWord), uint8_t(keyWord >> 8)};
    // Taken over the key bytes as they are sent, after any swap, so the order must be settled
    // first. The CRC itself is then ordered the same way.
    const uint16_t crc = util::CrcKermit16(keyBytes.data(), keyBytes.size());
    const uint16_t crcWord = sameOrder ? crc : swapEcmWord(crc);
    std::array<uint8_t, 2> crcBytes = {uint8_t(crcWord), uint8_t(crcWord >> 8)};
    // The key is written to the address the identification word is read from. Both rows must stay
    // in the parameter table, as their addresses are used directly.
    const EcmParameter* keyRow = FindEcmParameter(kEcmIdWord);
    const EcmParameter* crcRow = FindEcmParameter(kEcmKeyChecksum);
    const int32_t protocol = settings_->GetDataLinkProtocol();
    const bool withChecksum = protocol != kProtocolJ1939 && protocol != kProtocolUsb &&
                              !ownStateEcmType(settings_->GetEcmType());
    const bool keyWritten =
        communicator_->MemoryRequest(kWriteByName, keyRow->address, keyBytes.data(), 2) == 2;
    // Without a checksum the key write is the whole job, and the accept command is not sent.
    if (!withChecksum) {
        if (keyWritten) return kCalibrationOk;
        failed_ = true;
        return kEcmNotAnswering;
    }
    const bool crcWritten =
        communicator_->MemoryRequest(kWriteByName, crcRow->address, crcBytes.data(), 2) == 2;
    // A short write shows in failed_ alone: the command is still sent and its own code returned,
    // so callers must look at both.
    if (!keyWritten || !crcWritten) failed_ = true;
    return communicator_->Command(kCommandAcceptDownloadKey);
}

}  // namespace download
