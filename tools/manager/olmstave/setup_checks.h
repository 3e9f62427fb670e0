// What the Basic and the Advanced Setup pages check alike: the network name (SSID) rule and
// its handling in an edit, the administrator check, and the random WEP key of the Basic Setup.
//
// Texts are ANSI (Windows-1252), one byte per character, as every record byte is one
// character; the "§" of the rule is the byte A7.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "manager_context.h"
#include "ui/windows.h"

namespace olmstave {

inline constexpr size_t kMaxSsidLength = 32;
inline constexpr size_t kRandomKeyLength = 13;
// Where a profile's network name starts in its record 8, and its key in its record 9.
inline constexpr size_t kSsidAt = 3;
inline constexpr size_t kKeyAt = 7;

// True when every character is an ASCII letter or digit, a blank or one of # @ ! § $ % ( ) = ?
// _ - +; an empty text only with `allowEmpty`. On failure `position` is the place of the first
// offending character (0 for an empty text).
bool IsValidSsid(std::string_view text, int32_t& position, bool allowEmpty);

// The SSID edit's check: true when its text passes. Otherwise string 22 is shown (caption 1,
// error icon), the offending character is deleted (none for an empty text) and the whole
// text is selected in the focused edit.
bool checkSsidEdit(ManagerContext& context, const ui::Window& page, ui::Control& edit,
                   bool allowEmpty);

// The administrator check through Hollen: the new value of the "rights missing" flag. When the
// check says no, string 173 is shown (caption 1, information icon); when Hollen cannot be
// bound the flag keeps `missing`.
bool administratorRightsMissing(ManagerContext& context, const ui::Window& page, bool missing);

// A key of 13 characters drawn evenly from the 60 characters 0x28-0x39, B-Z and b-r, from the
// system's random source.
std::string MakeRandomKey();

}  // namespace olmstave
