// How Compress hands a file pattern to the zip control: the control resolves a pattern without a
// drive against the current folder, so such a pattern gets "." in front, and "./" unless its
// folder already starts with a separator. A pattern with a drive ("C:\data\a.txt") is unchanged.
//   report.txt -> ./report.txt   logs\a.txt -> ./logs\a.txt   \data\a.txt -> .\data\a.txt
// Extraction hands its specs over unchanged.
#pragma once

#include <string>
#include <string_view>

namespace squeezel {

std::u16string normaliseFileSpec(std::u16string_view pattern);

}  // namespace squeezel
