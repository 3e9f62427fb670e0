// Replays a fuzz target's corpus as an ordinary test: every file named on the command line,
// and every file below every folder named there, is fed to the target's entry function once,
// in name order, under the build's own compiler and sanitizers. A fault in the target shows
// as a sanitizer report or a crash; the driver itself fails only when it found no input (an
// empty corpus would prove nothing) or cannot read one. As under `make fuzz`, no single
// allocation may ask for more than 1 GiB: a reader that reserves what an input merely declares
// fails here too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Read by AddressSanitizer at start-up, in the builds that have it.
extern "C" __attribute__((used)) const char* __asan_default_options() {
    return "max_allocation_size_mb=1024";
}
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

void collect(const std::filesystem::path& path, std::vector<std::filesystem::path>& files) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
        files.push_back(path);
        return;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec))
        if (entry.is_regular_file(ec))
            files.push_back(entry.path());
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i)
        collect(argv[i], files);
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "corpus replay: no input found\n");
        return 1;
    }
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "corpus replay: cannot read %s\n", file.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        std::fprintf(stderr, "corpus replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
        // A heap block of exactly the input's size, so a read past its end is caught; an
        // empty input still gets a valid pointer, as libFuzzer gives it.
        static const uint8_t none = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
    }
    std::printf("corpus replay: %zu inputs replayed\n", files.size());
    return 0;
}
