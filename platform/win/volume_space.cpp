/*
 * Turns the free block count of statvfs, given in f_frsize units, into bytes; a failed call leaves
 * freeBytes untouched.
 */
#include "win/volume_space.h"

#include <sys/statvfs.h>

namespace win {

bool freeVolumeBytes(const std::filesystem::path& folder, uint64_t& freeBytes) {
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0) return false;
    freeBytes = uint64_t(volume.f_bfree) * uint64_t(volume.f_frsize);
    return true;
}

}  // namespace win
