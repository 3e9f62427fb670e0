// Version texts "major.minor", read as atoi reads numbers. A number beyond the range of int
// is held at that range instead of being undefined, then kept to 16 bits as the field is.
#include "commlib/version.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

int readNumber(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        if (n <= INT_MAX) n = n * 10 + (*text - '0');
        ++text;
    }
    if (n > INT_MAX) n = negative ? -(long long)INT_MIN : INT_MAX;
    return int(negative ? -n : n);
}

}  // namespace

tvlVersion::tvlVersion(const char* text) {
    if (text == nullptr) return;
    major = uint16_t(readNumber(text));
    const char* dot = std::strchr(text, '.');
    if (dot != nullptr) minor = uint16_t(readNumber(dot + 1));
}
