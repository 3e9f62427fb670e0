// The text of a module's resource.
#include "resource_text.h"

#include <algorithm>

#include "base/text.h"
#include "win/resource.h"

namespace metadata {

// Finds a resource in a module file and turns its bytes, up to the first zero, into a UTF-16
// string.
com::Bstr LoadResourceText(const std::filesystem::path& moduleFile, std::string_view name,
                           std::string_view type) {
    const auto bytes = win::findResource(moduleFile, type, name);
    if (!bytes) return com::Bstr();
    // Without a zero byte, end is the end of the data and the whole resource is text.
    const auto end = std::find(bytes->begin(), bytes->end(), uint8_t(0));
    const std::string_view ansi(reinterpret_cast<const char*>(bytes->data()),
                                std::size_t(end - bytes->begin()));
    return com::Bstr(base::ansiToUtf16(ansi));
}

}  // namespace metadata
