// The detection-rule table file: text rows scrambled byte by byte with one XOR constant, so
// whatever writes the file (the data-file writer) uses the same constant; changing it changes
// the file format. It hides the rows from a casual look; it is not encryption.
#pragma once

#include <cstdint>

inline constexpr char kTvlDetectRuleFileName[] = "DetectRule.dat";
inline constexpr uint8_t kTvlDetectRuleXor = 0x5C;
// The longest field text a row may carry; a longer one makes the row unusable.
inline constexpr uint32_t kTvlDetectRuleFieldMax = 253;
