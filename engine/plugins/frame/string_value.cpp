// Text and byte values, and the hex dump the trace shows for them.
#include <algorithm>
#include <cstring>

#include "frame/interface_exception.h"
#include "frame/value.h"
#include "sarabel/plugin_api.h"

namespace frame {
namespace {

constexpr int kBytesPerLine = 16;
constexpr int kHalfLine = 8;

bool printable(uint8_t c) {
    return c >= 0x20 && c < 0x7F;
}

// One dump line: 9 blanks, the bytes in hex (a blank more after the eighth, missing bytes
// as blanks so the character column stays), 3 blanks, the characters (a blank after the
// eighth), a line end.
void appendDumpLine(std::string& out, const uint8_t* bytes, int count) {
    out.append(9, ' ');
    for (int i = 0; i < kBytesPerLine; ++i) {
        if (i < count)
            out += formatText("%02X ", bytes[i]);
        else
            out.append(3, ' ');
        if (i == kHalfLine - 1) out += ' ';
    }
    out.append(3, ' ');
    for (int i = 0; i < count; ++i) {
        out += printable(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
        if (i == kHalfLine - 1) out += ' ';
    }
    out += '\n';
}

}  // namespace

CStringValue::CStringValue(const void* data, int32_t length) : CValue(VALUE_TYPE_STRING) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t count = 0;
    if (length == -1)
        count = bytes ? strnlen(reinterpret_cast<const char*>(bytes), kMaxTextLength) : 0;
    else if (length > 0)
        count = static_cast<size_t>(std::min(length, kBufferSize));
    if (bytes == nullptr) count = 0;
    if (count > 0) std::memcpy(buffer_.data(), bytes, count);
    length_ = static_cast<uint16_t>(count);
}

CStringValue::CStringValue(const CValue& other) : CValue(other.kind()) {
    if (other.kind() != VALUE_TYPE_STRING)
        throw CInterfaceException(sarabel::kErrorGeneral,
                                  "Exception (CStringValue::CStringValue): Invalid data type");
    length_ = static_cast<uint16_t>(std::clamp(other.length(), 0, kBufferSize));
    std::memcpy(buffer_.data(), other.data(), length_);
}

std::string CStringValue::asText() const {
    const char* chars = reinterpret_cast<const char*>(buffer_.data());
    return std::string(chars, strnlen(chars, length_));
}

const char* CStringValue::text() {
    if (length_ == 0) {
        text_ = "STRING : Length = 0";
        return text_.c_str();
    }
    text_ = formatText("STRING : Length = %d\n", length_);
    for (int at = 0; at < length_; at += kBytesPerLine)
        appendDumpLine(text_, buffer_.data() + at, std::min(kBytesPerLine, length_ - at));
    text_ += ' ';
    return text_.c_str();
}

}  // namespace frame
