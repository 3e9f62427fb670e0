/*
 * Formats printf-style text into a string of whatever length it needs by measuring first and
 * writing second; an empty or failed result gives an empty string.
 */
#include "frame/interface_exception.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace frame {

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (size > 0) {
        std::vector<char> buffer(static_cast<size_t>(size) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<size_t>(size));
    }
    va_end(again);
    return text;
}

}  // namespace frame
