// Writing and reading configuration profile files.
#include "profile_file.h"

#include <cstdio>
#include <memory>

#include "base/byte_order.h"

namespace olmstave {
namespace {

// Saves and reloads the setup records and two little-endian words as one flat run of bytes without
// headers or lengths. Both directions go through profile 1 and then the second profile in
// kRecordIds order, so position alone identifies a record, and the buffer sizes must match between
// saving and loading.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool saveProfileFile(const std::filesystem::path& file, const SetupRecords& records,
                     const ProfileWords& words) {
    File f(std::fopen(file.c_str(), "w+b"));
    if (!f) return false;
    const uint8_t second = words.connectionManagement != 0 ? 2 : 1;
    bool ok = true;
    for (uint8_t profile : {uint8_t(1), second}) {
        for (uint8_t id : kRecordIds) {
            const std::vector<uint8_t>& r = records.record(profile, id);
            ok = ok && std::fwrite(r.data(), 1, r.size(), f.get()) == r.size();
        }
    }
    uint8_t tail[4];
    base::writeLe16(&tail[0], words.connectionManagement);
    base::writeLe16(&tail[2], words.switchingTime);
    ok = ok && std::fwrite(tail, 1, sizeof tail, f.get()) == sizeof tail;
    // release() keeps the deleter from closing the file a second time. fclose comes before the
    // test of ok, so it runs after a failed write too, and its own result catches buffered data
    // that could not be written out.
    return std::fclose(f.release()) == 0 && ok;
}

bool loadProfileFile(const std::filesystem::path& file, SetupRecords& records,
                     ProfileWords& words) {
    File f(std::fopen(file.c_str(), "rb"));
    if (!f) return false;
    for (uint8_t profile : {uint8_t(1), uint8_t(2)}) {
        for (uint8_t id : kRecordIds) {
            std::vector<uint8_t>& r = records.record(profile, id);
            const size_t got = std::fread(r.data(), 1, r.size(), f.get());
            // A file of 130 bytes fills record 0 with 120 and the start of record 1 with 10; both
            // are marked held, later ones are not.
            if (got == 0) return true;
            records.markHeld(profile, id);
            if (got < r.size()) return true;
        }
    }
    uint8_t word[2];
    if (std::fread(word, 1, 2, f.get()) != 2) return true;
    words.connectionManagement = base::readLe16(word);
    if (std::fread(word, 1, 2, f.get()) != 2) return true;
    words.switchingTime = base::readLe16(word);
    return true;
}

}  // namespace olmstave
