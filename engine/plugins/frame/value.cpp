// Integer and floating values and their trace texts.
#include "frame/value.h"

#include <cstring>

#include "frame/interface_exception.h"
#include "sarabel/plugin_api.h"

namespace frame {
namespace {

// Each label is padded to the same width so the values line up in the trace. An unknown kind gets
// UNDEF, never a null pointer.
const char* kindPrefix(int32_t kind) {
    switch (kind) {
        case VALUE_TYPE_CHAR:
            return "CHAR   : ";
        case VALUE_TYPE_UCHAR:
            return "UCHAR  : ";
        case VALUE_TYPE_SHORT:
            return "SHORT  : ";
        case VALUE_TYPE_USHORT:
            return "USHORT : ";
        case VALUE_TYPE_LONG:
            return "LONG   : ";
        case VALUE_TYPE_ULONG:
            return "ULONG  : ";
        default:
            return "UNDEF  : ";
    }
}

// Relies on the integer kinds lying together from CHAR to ULONG; another kind placed between them
// would be taken as an integer.
bool isLongKind(int32_t kind) {
    return kind >= VALUE_TYPE_CHAR && kind <= VALUE_TYPE_ULONG;
}
bool isDoubleKind(int32_t kind) {
    return kind == VALUE_TYPE_FLOAT || kind == VALUE_TYPE_DOUBLE;
}

}  // namespace

// Keeps the text up to the first " : " and masks the rest, so a ULONG shows as "ULONG  : ****".
// Without a label only the stars remain.
std::string CValue::hiddenText() {
    std::string shown = text();
    size_t label = shown.find(" : ");
    return shown.substr(0, label == std::string::npos ? 0 : label + 3) + "****";
}

CLongValue::CLongValue(int32_t kind, uint32_t value) : CValue(kind) {
    // Stores the lowest byte first whatever the machine's order: 0x11223344 becomes 44 33 22 11.
    // The value is not narrowed to the kind.
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<uint8_t>(value >> (8 * i));
}

CLongValue::CLongValue(const CValue& other) : CValue(other.kind()) {
    // The kind is checked before the copy, because another kind's data need not hold a four-byte
    // integer.
    if (!isLongKind(other.kind()))
        throw CInterfaceException(sarabel::kErrorGeneral,
                                  "Exception (CLongValue::CLongValue): Invalid data type");
    std::memcpy(bytes_.data(), other.data(), bytes_.size());
}

uint32_t CLongValue::value() const {
    // Each byte is widened to unsigned before shifting; as a plain int, a top byte of 0x80 or more
    // would shift into the sign bit.
    return uint32_t(bytes_[0]) | uint32_t(bytes_[1]) << 8 | uint32_t(bytes_[2]) << 16 |
           uint32_t(bytes_[3]) << 24;
}

const char* CLongValue::text() {
    uint32_t v = value();
    text_ = std::string(kindPrefix(kind_)) +
            formatText("Signed: %d; Unsigned : %u; Hex : 0x%08X", static_cast<int32_t>(v), v, v);
    // The pointer refers to text_, so it lasts only until the next text() call or the end of the
    // object.
    return text_.c_str();
}

CDoubleValue::CDoubleValue(int32_t kind, double value)
    : CValue(kind), value_(value), single_(static_cast<float>(value)) {}

CDoubleValue::CDoubleValue(const CValue& other) : CValue(other.kind()), value_(0), single_(0) {
    if (!isDoubleKind(other.kind()))
        throw CInterfaceException(sarabel::kErrorGeneral,
                                  "Exception (CDoubleValue::CDoubleValue): Invalid data type");
    // Both floating kinds hold a full double in their data, so eight bytes are copied for FLOAT
    // too, and the single-precision form is derived again.
    std::memcpy(&value_, other.data(), sizeof value_);
    single_ = static_cast<float>(value_);
}

const char* CDoubleValue::text() {
    text_ = std::string(kind_ == VALUE_TYPE_FLOAT ? "FLOAT  : " : "DOUBLE : ") +
            formatText("%15.5G", value_);
    return text_.c_str();
}

}  // namespace frame
