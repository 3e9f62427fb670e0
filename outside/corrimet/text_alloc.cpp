// Texts of the C heap shared with the callers, and text tests.
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "corrimet/corrimet.h"

namespace {

// Allocates, joins, frees and compares zero-terminated texts on the C heap. Joining and comparing
// go through this helper, so null behaves as an empty text there, while copying refuses null.
std::string_view orEmpty(const char* text) {
    return text ? std::string_view(text) : "";
}

}  // namespace

extern "C" int32_t AllocCopy(char** dest, const char* source) {
    if (dest == nullptr || source == nullptr) return 0;
    // strdup allocates with malloc, which is what lets callers use free() or DeAlloc.
    char* copy = strdup(source);
    if (copy == nullptr) return 0;
    *dest = copy;
    return 1;
}

// The result is built apart and the old *dest is not freed, so first may be the current *dest; the
// caller must then keep that pointer to free it.
extern "C" int32_t AllocCat(char** dest, const char* first, const char* second) {
    if (dest == nullptr) return 0;
    std::string_view a = orEmpty(first), b = orEmpty(second);
    // One byte more for the terminator: two empty parts still give a valid one-byte text.
    char* text = static_cast<char*>(std::malloc(a.size() + b.size() + 1));
    if (text == nullptr) return 0;
    std::memcpy(text, a.data(), a.size());
    std::memcpy(text + a.size(), b.data(), b.size());
    text[a.size() + b.size()] = '\0';
    *dest = text;
    return 1;
}

extern "C" void DeAlloc(char* text) {
    std::free(text);
}

extern "C" int32_t IsPSZEmptyOrNULL(const char* text) {
    return text == nullptr || text[0] == '\0' ? 1 : 0;
}

extern "C" int32_t IsPSZEqual(const char* first, const char* second) {
    return base::ansiEqualNoCase(orEmpty(first), orEmpty(second)) ? 1 : 0;
}

extern "C" int32_t IsPSZEqualCase(const char* first, const char* second) {
    return orEmpty(first) == orEmpty(second) ? 1 : 0;
}
