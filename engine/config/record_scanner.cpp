// RecordScanner; see record_scanner.h.
#include "record_scanner.h"

#include <cstdlib>
#include <type_traits>

namespace config {
namespace {

// The number a whole field spells in `base`, as strtoull / strtoll read it.
template <class T>
bool wholeNumber(std::string_view field, int base, T& out) {
    // The copy supplies the terminating null that strtoll and strtoull need, since a field is a
    // view into the middle of the record. The conversion is 64 bits wide and then cut to T:
    // hexadecimal 1FFFFFFFF becomes FFFFFFFF.
    const std::string text(field);
    char* end = nullptr;
    if constexpr (std::is_signed_v<T>) {
        const long long value = std::strtoll(text.c_str(), &end, base);
        out = static_cast<T>(value);
    } else {
        const unsigned long long value = std::strtoull(text.c_str(), &end, base);
        out = static_cast<T>(value);
    }
    // Nothing read (no digit), or something after the number before the comma.
    return end != text.c_str() && *end == '\0';
}

}  // namespace

// A record ending in a comma still has one more, empty field: "a," yields "a", then "", and only
// then stops. An overlong field is consumed before false is returned; the caller's accept(false)
// ends the scan.
bool RecordScanner::next(std::string_view& field) {
    if (stopped_) return false;
    const std::size_t comma = record_.find(',', pos_);
    const std::size_t end = comma == std::string_view::npos ? record_.size() : comma;
    field = record_.substr(pos_, end - pos_);
    if (comma == std::string_view::npos) {
        // The last field: a later one cannot follow.
        pos_ = record_.size();
        stopped_ = true;
    } else {
        pos_ = comma + 1;
    }
    return field.size() <= kMaxField;
}

// Every reader returns through here, so count_ grows only on success, and one failure makes all
// later reads fail.
bool RecordScanner::accept(bool read) {
    if (read) {
        ++count_;
    } else {
        stopped_ = true;
    }
    return read;
}

bool RecordScanner::text(std::string& out) {
    std::string_view field;
    if (!next(field) || field.empty()) return accept(false);
    out.assign(field);
    return accept(true);
}

bool RecordScanner::hex(uint32_t& out) {
    std::string_view field;
    uint32_t value = 0;
    if (!next(field) || !wholeNumber(field, 16, value)) return accept(false);
    out = value;
    return accept(true);
}

bool RecordScanner::decimal(int32_t& out) {
    std::string_view field;
    int32_t value = 0;
    if (!next(field) || !wholeNumber(field, 10, value)) return accept(false);
    out = value;
    return accept(true);
}

bool RecordScanner::character(char& out) {
    std::string_view field;
    if (!next(field) || field.size() != 1) return accept(false);
    out = field[0];
    return accept(true);
}

// Commas are kept: after one field of "5,a,b" this gives "a,b". If the earlier reads already took
// the last field, the scan has stopped and this fails.
bool RecordScanner::rest(std::string& out) {
    if (stopped_) return accept(false);
    const std::string_view field = record_.substr(pos_);
    pos_ = record_.size();
    if (field.empty() || field.size() > kMaxField) return accept(false);
    out.assign(field);
    stopped_ = true;
    return accept(true);
}

}  // namespace config
