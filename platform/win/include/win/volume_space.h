// The free space of the volume that holds a folder, as the platform's disk-free query gives it.
#pragma once

#include <cstdint>
#include <filesystem>

namespace win {

// All free bytes of the volume holding `folder`, also the blocks kept back for the system's
// administrator (not only those open to the caller); false when the volume cannot be queried
// (a missing folder, for instance).
bool freeVolumeBytes(const std::filesystem::path& folder, uint64_t& freeBytes);

}  // namespace win
