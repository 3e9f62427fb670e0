// How the installer names an installed interface: the label of its tree item (also used in
// the conflict message) and the detail lines below it. Type names come from Corrimet.
// Texts are cut to kLabelRoom - 1 characters, the room of the tree's label buffer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hollen/dev_info.h"

namespace ferrow {

inline constexpr std::size_t kLabelRoom = 256;

// False (and no label) without an entry.
bool FormatInterfaceLabel(const TDevInfo* entry, std::string& label);
std::vector<std::string> InterfaceDetailLines(const TDevInfo& entry);

// The text cut to the label room.
std::string fitLabel(std::string text);

}  // namespace ferrow
