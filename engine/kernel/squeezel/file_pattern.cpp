#include "file_pattern.h"

namespace squeezel {

std::u16string normaliseFileSpec(std::u16string_view pattern) {
    // The drive is the first two characters when the second is a colon (as the Windows path
    // split reads it); the folder runs to the last separator.
    if (pattern.size() >= 2 && pattern[1] == u':') return std::u16string(pattern);
    const size_t cut = pattern.find_last_of(u"/\\");
    const bool rooted = cut != std::u16string_view::npos && (pattern[0] == u'/' || pattern[0] == u'\\');
    std::u16string out = rooted ? u"." : u"./";
    out.append(pattern);
    return out;
}

}  // namespace squeezel
