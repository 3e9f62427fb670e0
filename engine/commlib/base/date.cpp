// Dates as the text files write them and as the error reports print them.
#include "commlib/date.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};

// A decimal field as atol reads it (blanks, a sign, digits up to the first other character),
// held within the range of a 32-bit number instead of overflowing.
long readField(const char* p) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (n < 0x7FFFFFFFL) n = n * 10 + (*p - '0');
    return negative ? -n : n;
}

}  // namespace

tvlDate::tvlDate(const char* text) {
    if (text == nullptr) return;
    char work[80];
    std::strncpy(work, text, sizeof work - 1);
    work[sizeof work - 1] = '\0';

    // Leading zeros and white space of each field become blanks, so "08" reads as 8.
    bool fieldStart = true;
    for (char* p = work; *p != '\0'; ++p) {
        if (*p == '/') {
            fieldStart = true;
        } else if (fieldStart && (*p == '0' || std::isspace(static_cast<unsigned char>(*p)))) {
            *p = ' ';
        } else {
            fieldStart = false;
        }
    }

    long fields[3] = {};
    const char* p = work;
    for (int i = 0; i < 3; ++i) {
        fields[i] = readField(p);
        const char* slash = std::strchr(p, '/');
        if (i < 2) {
            if (slash == nullptr) return;  // the text ends before the year
            p = slash + 1;
        }
    }
    long y = fields[2];
    if (y < 100) y = y + 1900 < 1970 ? y + 2000 : y + 1900;
    month = uint16_t(fields[0]);
    day = uint16_t(fields[1]);
    year = uint16_t(y);
    valid = 1;
}

tvlString tvlDate::asText() const {
    tvlString result;
    if (!valid) {
        result.assign("(invalid)", tvlString::npos);
        return result;
    }
    const char* name = month >= 1 && month <= 12 ? kMonths[month - 1] : "(invalid)";
    char text[48];
    std::snprintf(text, sizeof text, "%s %ld, %ld", name, long(day), long(year));
    result.assign(text, tvlString::npos);
    return result;
}
