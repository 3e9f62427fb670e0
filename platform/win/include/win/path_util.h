// Small helpers for Windows-style path texts as the ported code builds them: both '\' and
// '/' count as separators, and a drive prefix ("C:") is kept with the folder. They work on
// text only; toNativePath (win/install_root.h) turns the result into a path of this machine.
#pragma once

#include <string>
#include <string_view>

namespace win::path_util {

bool isSeparator(char c);

// dir + separator + name; the separator is the one dir already uses ('\' unless dir uses
// only '/'); no separator is added after an empty dir or one that ends with a separator.
std::string join(std::string_view dir, std::string_view name);

// The part after the last separator (the whole text when there is none).
std::string_view fileName(std::string_view path);

// The part before the last separator, without it ("" when there is none; "\" or "C:\"
// stays for a file at a root).
std::string_view directoryOf(std::string_view path);

// The file name's extension with its dot (".ini"), or "" when it has none.
std::string_view extension(std::string_view path);

// path with its extension replaced by newExtension (which carries its own dot).
std::string replaceExtension(std::string_view path, std::string_view newExtension);

}  // namespace win::path_util
