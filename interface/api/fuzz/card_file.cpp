// Structured binary files come with the firmware from outside: any file is read record by
// record, and loaded into a card's window, or refused with the reader's result, never
// writing outside the window.
//
// Input: byte 0 bit 0 turns verification on; the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "card/sbf_file.h"
#include "testsupport/temp_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const testsupport::TempFolder folder("sbf-fuzz");
    if (size < 1) return 0;
    const bool verify = data[0] & 1;
    const auto path = folder / "card.sbf";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));

    kavolib::card::SbfReader reader;
    if (reader.open(path)) {
        kavolib::card::SbfRecord record;
        for (int records = 0; records < 4096; ++records) {
            if (reader.read(record, 0x1000, verify) != 0) break;
            if (record.data.size() > 0x1000) std::abort();
            if (record.type == kavolib::card::kSbfEnd) break;
        }
    }

    // A window of 4 KiB at card address 0x8000, guarded on both sides.
    constexpr uint32_t kWindow = 0x1000, kGuard = 64;
    std::vector<uint8_t> memory(kWindow + 2 * kGuard, 0xA5);
    (void)kavolib::card::loadDirect(path, memory.data() + kGuard, kWindow, 0x8000, 0, 0x400,
                                    verify);
    for (uint32_t i = 0; i < kGuard; ++i)
        if (memory[i] != 0xA5 || memory[kGuard + kWindow + i] != 0xA5) std::abort();
    return 0;
}
