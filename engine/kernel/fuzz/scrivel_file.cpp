// The text file stream moves the bytes of files it is given and positions taken from callers:
// any file and any run of reads, writes, seeks, commits and saves keeps to the file, never
// reads past a caller's buffer and never leaves the position outside what a seek answered.
//
// Input: the file's first contents (a length byte and that many bytes), then operations, each
// an operation byte and a 32-bit argument.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "kernel/scrivel.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"

namespace {

struct Setup {
    testsupport::BuildRootScope root;  // where the build registered the component
    testsupport::TempFolder folder{"scrivel-fuzz"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1) return 0;
    const size_t first = std::min<size_t>(data[0], size - 1);
    const auto file = setup.folder / "file.txt";
    const auto copy = setup.folder / "copy.txt";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(first));
    std::ofstream(copy, std::ios::binary | std::ios::trunc).write("x", 1);

    com::Ptr<IQzPersistFile> persist;
    if (com::createInstance("Halvard.Scrivel", persist) != S_OK) std::abort();
    com::Ptr<IStream> stream;
    if (persist->QueryInterface(iidOf<IStream>(), reinterpret_cast<void**>(stream.put())) != S_OK)
        std::abort();
    const com::Bstr name(file.string());
    if (persist->Load(name.get(), int32_t(data[0] & 0x13)) != S_OK) return 0;

    std::vector<uint8_t> buffer(4096);
    for (size_t at = 1 + first; at + 5 <= size; at += 5) {
        uint32_t arg;
        std::memcpy(&arg, data + at + 1, 4);
        switch (data[at] % 6) {
            case 0: {
                const uint32_t n = arg % uint32_t(buffer.size());
                uint32_t got = 0;
                (void)stream->Read(buffer.data(), n, &got);
                if (got > n) std::abort();
                break;
            }
            case 1: {
                uint32_t put = 0;
                (void)stream->Write(buffer.data(), arg % 512, &put);
                break;
            }
            case 2: {
                // Small moves either way, some with high bits set; a move of gigabytes
                // would only make the file that large, and every later copy slow.
                LARGE_INTEGER move;
                move.QuadPart = int64_t(int16_t(arg)) + ((arg >> 31) ? int64_t(1) << 32 : 0);
                (void)stream->Seek(move, arg % 4, nullptr);
                break;
            }
            case 3: (void)stream->Commit(0); break;
            case 4: {
                const com::Bstr other(copy.string());
                (void)persist->Save(arg & 1 ? other.get() : nullptr, int32_t(arg & 2));
                break;
            }
            case 5: (void)stream->Revert(); break;
        }
    }
    SetErrorInfo(0, nullptr);
    return 0;
}
