/*
 * Reads and writes an enumeration value that is stored either as a masked field of up to four
 * bytes or as a single bit inside another entity's raw data. Both float accessors first have
 * readKind work out from the symbolic item which form applies, then hand over to the matching enum
 * or bit routine. Writes under a mask and to a bit are read-modify-write, so the current bytes
 * must be readable before anything is stored. The text accessors translate between state text and
 * number through the entity, and move the number through the value interface's ScaledFloat.
 */
#include "enumeration_entity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "com/bstr.h"
#include "com/safearray.h"
#include "item_values.h"

namespace caldata {

namespace {

// Items of this ConfigFileType take the bit path; any other type is handled as a whole field with
// an optional mask.
constexpr uint8_t kBitType = 6;
constexpr const char* kNoCurrentValue = "Failed to get the current value to mask.";

// The whole part of `value` as the low 32 bits of a two's-complement number; what lies beyond
// the 64-bit range is held at its end and what is no number gives 0.
uint32_t wholeBits(double value) {
    if (std::isnan(value)) return 0;
    // As a double this limit rounds to 2^63, the first value too large for int64_t. Catching it
    // here keeps the cast at the end defined; the result is 0xFFFFFFFF, while the lower limit
    // gives 0.
    if (value >= 9223372036854775807.0) return uint32_t(INT64_MAX);
    if (value <= -9223372036854775808.0) return uint32_t(uint64_t(INT64_MIN));
    // Going through int64_t truncates toward zero and keeps the sign pattern: 2.9 gives 2 and -1.0
    // gives 0xFFFFFFFF.
    return uint32_t(uint64_t(int64_t(value)));
}

// The text is read as hexadecimal with or without a 0x prefix, so "10" means 16. Parsing stops at
// the first character that does not fit, and text without a hex digit gives 0.
uint32_t maskOf(const std::string& mask) {
    return uint32_t(std::strtoul(mask.c_str(), nullptr, 16));
}

// An enumeration field holds 1 to 4 bytes; others are refused before any byte is copied.
void checkFieldSize(int32_t size) {
    if (size < 1 || size > 4)
        kernel::raiseError(E_UNEXPECTED, valueIid(),
                           "An enumeration field holds 1 to 4 bytes, not %d.", int(size));
}

// The host's raw bytes, which must hold the byte of the bit; a failed read is raised with
// `readFailure` when given.
std::vector<uint8_t> hostBytes(IQzCalAddressableEntity* host, int32_t bitNumber,
                               const char* readFailure) {
    com::Variant raw;
    const HRESULT hr = host->get_RawData(raw.out());
    if (FAILED(hr) && readFailure)
        kernel::raiseChainedError("APPEND", hr, valueIid(), "%s", readFailure);
    com::check(hr);
    std::vector<uint8_t> bytes;
    com::check(com::variantToBytes(raw.get(), bytes));
    // The bytes delivered are checked on their own, since their count need not equal the size
    // hostOf tested. A negative bit number must already have been refused there: -1 / 8 is 0 and
    // would pass.
    if (std::size_t(bitNumber / 8) >= bytes.size())
        kernel::raiseError(E_INVALIDARG, valueIid(),
                           "Bit %d lies outside the raw data of its host entity.", int(bitNumber));
    return bytes;
}

}  // namespace

CEnumerationEntity::Kind CEnumerationEntity::readKind() {
    com::Ptr<IQzSymbolicData> item = valueItem();
    Kind kind;
    kind.bit = configFileType() == kBitType;
    if (kind.bit) {
        com::Variant number = attribute(item.get(), "bit_number");
        if (number.vt() == VT_EMPTY)
            kernel::raiseError(E_FAIL, valueIid(),
                               "Failed to get the bit_number info for bit types.");
        com::Variant converted;
        // The fixed locale 1033 makes a number held as text convert the same way whatever the
        // user's regional settings.
        com::check(VariantChangeTypeEx(converted.out(), &number.get(), 1033, 0, VT_I4));
        kind.bitNumber = converted.get().lVal;
        // For a bit, the item's address is taken as text and serves as the name by which hostOf
        // looks up the host entity.
        com::Variant where;
        com::check(item->get_Address(where.out()));
        com::Variant name;
        com::check(VariantChangeType(name.out(), &where.get(), 0, VT_BSTR));
        kind.host = com::Bstr::copyOf(name.get().bstrVal).str();
        return kind;
    }
    // Without a bitMask attribute the mask stays empty, which getEnumVal and putEnumVal take as
    // "use the whole field".
    com::Variant mask = attribute(item.get(), "bitMask");
    if (mask.vt() != VT_EMPTY) {
        com::Variant text;
        com::check(VariantChangeType(text.out(), &mask.get(), 0, VT_BSTR));
        kind.mask = com::Bstr::copyOf(text.get().bstrVal).ansi();
    }
    return kind;
}

double CEnumerationEntity::getEnumVal(const std::string& mask) {
    return kernel::guardRoutine("CEnumerationEntity::getEnumVal",
                                [&]() -> double {
        const int32_t size = itemSize();
        checkFieldSize(size);
        const std::vector<uint8_t> bytes = hostOrdered(rawBytes(), size);
        uint32_t value = 0;
        // The first byte is the least significant: 34 12 gives 0x1234, and a mask of "FF" then
        // leaves 0x34, or 52. The sum is unsigned, so four FF bytes read as 4294967295, not -1.
        for (std::size_t i = 0; i < bytes.size(); ++i) value |= uint32_t(bytes[i]) << (8 * i);
        if (!mask.empty()) value &= maskOf(mask);
        return double(value);
    });
}

com::Ptr<IQzCalAddressableEntity> CEnumerationEntity::hostOf(const std::u16string& host,
                                                              int32_t bitNumber, int32_t* size) {
    com::Ptr<IQzCalEntity> named = AddressableCore::GetNamedNode(host);
    auto addressable = named.as<IQzCalAddressableEntity>();
    if (!addressable)
        kernel::raiseError(E_POINTER, valueIid(), "The bit's host entity has no raw data.");
    com::check(addressable->get_Size(size));
    // A two-byte host accepts bits 0 to 15. The sign needs its own test because division truncates
    // toward zero, so -1 / 8 would count as byte 0.
    if (bitNumber < 0 || bitNumber / 8 >= *size)
        kernel::raiseError(E_INVALIDARG, valueIid(),
                           "Bit %d lies outside the %d bytes of its host entity.", int(bitNumber),
                           int(*size));
    return addressable;
}

double CEnumerationEntity::getBitVal(int32_t bitNumber, const std::u16string& host) {
    return kernel::guardRoutine("CEnumerationEntity::getBitVal",
                                [&]() -> double {
        int32_t size = 0;
        com::Ptr<IQzCalAddressableEntity> entity = hostOf(host, bitNumber, &size);
        const std::vector<uint8_t> bytes = hostBytes(entity.get(), bitNumber, nullptr);
        // Bits are numbered from the most significant end of the first byte: bit 0 is its 0x80,
        // and bit 10 is byte 1 shifted right by 5.
        return double((bytes[std::size_t(bitNumber / 8)] >> (7 - bitNumber % 8)) & 1);
    });
}

void CEnumerationEntity::putEnumVal(const std::string& mask, double value) {
    kernel::guardRoutine("CEnumerationEntity::putEnumVal", [&] {
        uint32_t raw = wholeBits(value);
        if (!mask.empty()) {
            double current = 0;
            try {
                // The qualified call goes past this class's own readScaled, whose result would
                // already lack the bits outside the mask that have to be preserved.
                current = IntegerCore::readScaled();
            } catch (const com::ComError& error) {
                kernel::reportCaughtError(error, __FILE__, __LINE__,
                                          "CEnumerationEntity::putEnumVal", GUID_NULL, false);
                kernel::raiseChainedError("APPEND", error.hr(), valueIid(), "%s",
                                          kNoCurrentValue);
            }
            // Bits outside the mask come from the current value: with mask "0F", current 0xA5 and
            // a new value of 3, the result is 0xA3.
            raw |= wholeBits(current) & ~maskOf(mask);
        }
        const int32_t size = itemSize();
        checkFieldSize(size);
        std::vector<uint8_t> bytes;
        // Bytes are laid out least significant first and reversed below if the field needs the
        // other order. Bits beyond the field size are dropped without an error, so 0x1234 in a
        // one-byte field stores 0x34.
        for (int32_t k = 0; k < size; ++k) bytes.push_back(uint8_t(raw >> (8 * k)));
        if (!keepsHostOrder()) std::reverse(bytes.begin(), bytes.end());
        putRawBytes(bytes);
    });
}

void CEnumerationEntity::putBitVal(int32_t bitNumber, const std::u16string& host, double value) {
    kernel::guardRoutine("CEnumerationEntity::putBitVal", [&] {
        // A bit holds 0 or 1; anything else would spill into its neighbours.
        if (value != 0 && value != 1)
            kernel::raiseError(E_INVALIDARG, valueIid(), "A bit takes only the values 0 and 1.");
        int32_t size = 0;
        com::Ptr<IQzCalAddressableEntity> entity = hostOf(host, bitNumber, &size);
        std::vector<uint8_t> bytes = hostBytes(entity.get(), bitNumber, kNoCurrentValue);
        const std::size_t at = std::size_t(bitNumber / 8);
        const int shift = 7 - bitNumber % 8;
        // Clears the one bit, then sets it from the value. Writing 1 to bit 10 uses shift 5 in
        // byte 1, turning 0x41 into 0x61.
        bytes[at] = uint8_t((bytes[at] & ~(1u << shift)) | (uint32_t(value) << shift));
        // The host is written back whole at its declared size, so surplus bytes are cut and
        // missing ones filled with zero. The changed byte survives because hostOf has checked that
        // it lies within that size.
        bytes.resize(std::size_t(size));
        com::Variant data;
        com::check(com::byteArrayVariant(bytes, data.out()));
        com::check(entity->put_RawData(data.get()));
    });
}

double CEnumerationEntity::readScaled() {
    const Kind kind = readKind();
    return kind.bit ? getBitVal(kind.bitNumber, kind.host) : getEnumVal(kind.mask);
}

HRESULT CEnumerationEntity::get_ScaledFloat(double* value) {
    return runValue("CEnumerationEntity::get_ScaledFloat", CLSID_QzCalEnumeration,
                    [&]() -> HRESULT {
        if (!value) return E_POINTER;
        *value = readScaled();
        return S_OK;
    });
}

HRESULT CEnumerationEntity::put_ScaledFloat(double value) {
    return runValue("CEnumerationEntity::put_ScaledFloat", CLSID_QzCalEnumeration,
                    [&]() -> HRESULT {
        const Kind kind = readKind();
        if (kind.bit) putBitVal(kind.bitNumber, kind.host, value);
        else putEnumVal(kind.mask, value);
        return S_OK;
    });
}

HRESULT CEnumerationEntity::put_ScaledValue(BSTR value) {
    return runValue("CEnumerationEntity::put_ScaledValue", CLSID_QzCalEnumeration,
                    [&]() -> HRESULT {
        int32_t state = 0;
        const HRESULT found = entity()->GetNonAddrColumn(value, 0, &state);
        // Only this code is treated as text that matches no state, which posts a diagnostic
        // message; other failures are chained to the caller without one.
        if (found == E_INVALIDARG) {
            // Drops the error object the lookup may have left on the thread, so that it is not
            // taken for part of the error raised below.
            SetErrorInfo(0, nullptr);
            std::string text = "Could not match enumeration value: " +
                               com::Bstr::copyOf(value).ansi();
            // The limit covers the 35-character prefix too, leaving 65 bytes for the rejected
            // text.
            if (text.size() > 100) text.resize(100);
            post(MSG_DIAG_INVALIDENUM, MSGSEV_ERROR, "STDMETHODIMP CInt::put_ScaledValue()",
                 text);
            kernel::raiseError(E_INVALIDARG, valueIid(), "Invalid enumeration value.");
        }
        if (FAILED(found))
            kernel::raiseChainedError("APPEND", found, valueIid(), "Invalid enumeration value.");
        if (const HRESULT hr = valueInterface()->put_ScaledFloat(double(state)); FAILED(hr))
            kernel::raiseChainedError("APPEND", hr, valueIid(), "Failed to put the scaled float.");
        return S_OK;
    });
}

HRESULT CEnumerationEntity::get_ScaledValue(BSTR* value) {
    return runValue("CEnumerationEntity::get_ScaledValue", CLSID_QzCalEnumeration,
                    [&]() -> HRESULT {
        if (!value) kernel::raiseError(E_POINTER, valueIid(), "Input pointer to BSTR is null");
        *value = nullptr;
        double number = 0;
        com::check(valueInterface()->get_ScaledFloat(&number));
        // The number becomes a signed 32-bit state, so 4294967295 is looked up as -1 and a
        // fraction is cut off.
        return entity()->GetNonAddrText(int32_t(wholeBits(number)), 1, value);
    });
}

}  // namespace caldata
