// LoadResourceText: the text of a resource built into a module (win/resource.h), as the
// component reads its product database.
//
// The resource's bytes are taken up to the first zero byte (the text is zero-terminated) and
// widened from the ANSI code page (Windows-1252). A module file without the resource, or one
// that cannot be read, gives a null text; that is no error (the parse that follows fails).
#pragma once

#include <filesystem>
#include <string_view>

#include "com/bstr.h"

namespace metadata {

com::Bstr LoadResourceText(const std::filesystem::path& moduleFile, std::string_view name,
                           std::string_view type);

}  // namespace metadata
