/*
 * Moves a value entity's bytes to and from its own addressable interface, puts them in host byte
 * order, and words and posts its diagnostics. The results of rawBytes and itemSize are what
 * hostOrdered takes, and it asks keepsHostOrder whether to reverse. Nothing is cached: item, order
 * and bounds are asked for on each call. Failures leave as exceptions, except in itemBound, which
 * turns them into false.
 */
#include "value_entity.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "kernel/msg.h"

namespace caldata {

namespace {

// The limit leaves out the terminating zero, hence the extra byte. vsnprintf returns the length
// the full text would have had, so it is capped: with limit 31 and a text of 40, n is 40 and 31
// characters are returned. A formatting error gives an empty text.
std::string formatted(std::size_t limit, const char* format, va_list args) {
    std::vector<char> text(limit + 1);
    const int n = std::vsnprintf(text.data(), text.size(), format, args);
    if (n < 0) return {};
    return std::string(text.data(), std::min<std::size_t>(std::size_t(n), limit));
}

}  // namespace

std::string boundedText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = formatted(300, format, args);
    va_end(args);
    return out;
}

std::string valueText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = formatted(31, format, args);
    va_end(args);
    return out;
}

// Takes the lock itself because other entities call it directly, without going through runValue.
double ValueCore::scaledFloat() {
    std::lock_guard hold(addressable().lock());
    return readScaled();
}

std::vector<uint8_t> ValueCore::rawBytes() {
    com::Variant raw;
    com::check(addressableInterface()->get_RawData(raw.out()));
    std::vector<uint8_t> bytes;
    com::check(com::variantToBytes(raw.get(), bytes));
    return bytes;
}

int32_t ValueCore::itemSize() {
    int32_t size = 0;
    com::check(addressableInterface()->get_Size(&size));
    return size;
}

void ValueCore::putRawBytes(const std::vector<uint8_t>& bytes) {
    com::Variant data;
    com::check(com::byteArrayVariant(bytes, data.out()));
    com::check(addressableInterface()->put_RawData(data.get()));
}

// Never returns null, so callers use the result without a test.
com::Ptr<IQzSymbolicData> ValueCore::valueItem() {
    com::Ptr<IQzSymbolicData> item = entityCore().GetSymbolicData();
    if (!item)
        kernel::raiseError(E_FAIL, iidOf<IQzCalValueEntity>(),
                           "No symbolic data is available for the entity.");
    return item;
}

bool ValueCore::keepsHostOrder() {
    int32_t itemOrder = 0;
    com::check(valueItem()->get_ByteOrder(&itemOrder));
    tagQzByteOrder serverOrder{};
    com::check(entityCore().server()->get_ByteOrder(&serverOrder));
    // The item's LSB bit wins even when its MSB bit is set too. The server counts only when the
    // item has neither bit, and must equal 2: item 0 with server 2 gives true, item 0 with server
    // 3 gives false.
    if (itemOrder & 2) return true;
    return !(itemOrder & 1) && int32_t(serverOrder) == 2;
}

std::vector<uint8_t> ValueCore::hostOrdered(std::vector<uint8_t> raw, int32_t size) {
    if (size < 0 || raw.size() < std::size_t(size))
        kernel::raiseError(E_FAIL, iidOf<IQzCalValueEntity>(),
                           "Unable to get the raw data for the current entity.");
    // Cut before reversing: {1, 2, 3} with size 2 becomes {2, 1}, whereas reversing first would
    // leave {3, 2}.
    raw.resize(std::size_t(size));
    if (!keepsHostOrder()) std::reverse(raw.begin(), raw.end());
    return raw;
}

bool ValueCore::itemBound(bool lower, double* bound) {
    try {
        // The qualified names bypass virtual dispatch; a plain call would reach ValueObject's
        // override, which answers with the value class's bound instead of the item's.
        return lower ? addressable().AddressableCore::GetLowerBound(bound)
                     : addressable().AddressableCore::GetUpperBound(bound);
    } catch (const com::ComError&) {
        // The failure ends here, so its error object is cleared from the thread and cannot be
        // taken for that of a later call.
        SetErrorInfo(0, nullptr);
        return false;
    }
}

com::Variant ValueCore::parameterName() {
    return com::Variant(std::u16string_view(entityCore().LoadParameterName()));
}

void ValueCore::post(int32_t identifier, MsgSeverityTypeEnum severity, const char* signature,
                     const std::string& text, std::initializer_list<Parameter> parameters) {
    com::Ptr<IQzMsgParams> params;
    if (parameters.size() != 0) {
        com::check(com::createInstance("Halvard.MsgParams", params));
        for (const Parameter& parameter : parameters)
            com::check(params->AddParameter(com::Bstr(parameter.first), parameter.second.get()));
    }
    PostDiagnosticMsg(identifier, entityCore().group(), signature, text.c_str(), severity,
                      MSGREQ_INFORMATION, params.get(), postingFile(), postingLine());
}

void ValueCore::refuseSize(int32_t size) {
    const std::string text = boundedText("The data size is not supported. size: %d", int(size));
    post(MSG_DIAG_EXCEEDDATASIZE, MSGSEV_ERROR, "HRESULT CEngineering::GetPhysicalBounds()", text);
    kernel::raiseError(E_INVALIDARG, iidOf<IQzCalValueEntity>(), "%s", text.c_str());
}

}  // namespace caldata
