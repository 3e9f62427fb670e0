// Configuration profile files (".pro"): the 16 WLAN setup record buffers and the two words of
// the connection management, 2008 bytes:
//
//   0      profile 1, records 0 (120 bytes), 1, 2, 3, 4, 7, 8, 9 (126 bytes each)
//   1002   profile 2, the same records (profile 1's again when connection management is off)
//   2004   u16 connection-management word (0 or 1), little-endian
//   2006   u16 switching-time word, seconds
//
// The keys stand in the records in clear, as the interface takes them.
#pragma once

#include <cstdint>
#include <filesystem>

#include "manager_state.h"

namespace olmstave {

inline constexpr size_t kProfileFileSize = 2008;
inline constexpr const char* kProfileFilter = "Olmstave Profile|*.pro||";
inline constexpr const char* kProfileExtension = "pro";

struct ProfileWords {
    uint16_t connectionManagement = 0;
    uint16_t switchingTime = 0;
};

// Creates or truncates the file and writes the records (profile 1 twice when `words` says
// connection management is off); false when the file cannot be written.
bool saveProfileFile(const std::filesystem::path& file, const SetupRecords& records,
                     const ProfileWords& words);
// Reads the file in its order into the buffers and the words; a short file fills only what it
// holds (each buffer it reaches is marked held), the rest keeps its content. False when the
// file cannot be opened.
bool loadProfileFile(const std::filesystem::path& file, SetupRecords& records,
                     ProfileWords& words);

}  // namespace olmstave
