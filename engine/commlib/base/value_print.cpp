// The printed form of a value: optionally its type name, then the value by its type. The
// room counts characters; the buffer holds the room and a terminator.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "commlib/ref_count.h"
#include "commlib/value.h"
#include "value_bytes.h"

using namespace commlib_detail;

namespace {

// Appends to the buffer while room lasts; the text is cut to the room.
class Writer {
  public:
    Writer(char* buffer, size_t room) : buffer_(buffer), room_(room) { buffer_[0] = '\0'; }

    size_t room() const { return room_; }
    void take(size_t written) {  // characters that another function wrote at end()
        pos_ += written;
        room_ -= written;
    }
    char* end() { return buffer_ + pos_; }

    void append(const char* text) { append(text, std::strlen(text)); }
    void append(const char* text, size_t length) {
        const size_t n = length < room_ ? length : room_;
        std::memcpy(buffer_ + pos_, text, n);
        take(n);
        buffer_[pos_] = '\0';
    }
    void format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[400];  // the longest double in %lf form, and more
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (n > 0) append(text, size_t(n) < sizeof text ? size_t(n) : sizeof text - 1);
    }

  private:
    char* buffer_;
    size_t room_;
    size_t pos_ = 0;
};

}  // namespace

void tvlValue::print(char* buffer, uint16_t length, uint16_t flags) const {
    if (buffer == nullptr) return;
    Writer out(buffer, length ? length : 0xFFFF);

    if ((flags & 2) && out.room() > 20) {
        type_.print(out.end(), uint16_t(out.room()));
        out.take(std::strlen(out.end()));
        if (flags & 1) out.append(" ");
    }
    if (!(flags & 1)) return;

    BufferGuard guard(*this);
    const TVLDataType t = type_.type;
    if (t == TVL_BINARY) {
        // Four characters of room per byte; the brace opens with the first byte. The closing
        // brace follows only when that count of the room leaves some, so a form cut at a
        // byte ends without it.
        const unsigned char* data = asBinary();
        size_t room = out.room();
        for (uint16_t i = 0; data != nullptr && i < type_.size && room > 3; ++i, room -= 4)
            out.format("%s%02hX", i == 0 ? "{" : ",", static_cast<unsigned short>(data[i]));
        if (room > 0) out.append("}");
    } else if (t == TVL_TEXT) {
        if (out.room() > 0) out.append("'");
        out.append(asText());
        if (out.room() > 0) out.append("'");
    } else if (type_.isInteger()) {
        const auto bits = static_cast<unsigned long>(uint32_t(asInt32()));
        if (flags & 4)
            out.format("0x%lX", bits);
        else if (flags & 8)
            out.format("0x%lx", bits);
        else if (flags & 16)
            out.format("0%lo", bits);
        else if (type_.isSigned())
            out.format("%ld", asInt32());
        else
            out.format("%lu", asUint32());
    } else if (type_.isReal()) {
        out.format("%lf", asDouble(0));
    } else if (t == TVL_RELTIME) {
        tvlRelTime r;
        const unsigned char* data = asBinary();
        r.seconds = int32_t(loadLe(data, 4));
        r.milliseconds = int16_t(loadLe(data + 4, 2));
        out.format("(%ld,%03ld)", long(r.seconds), long(r.milliseconds));
    } else if (t == TVL_POINTER) {
        out.format("%08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(asPointer())));
    } else {
        out.append("<none>");
    }
}
