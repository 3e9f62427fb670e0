// What the logger, dictionary and text file stream tests share: a fresh folder per test
// (unique across parallel test processes), whole streams and files as bytes, and the text a
// failure raised.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "com/stream.h"
#include "kernel_fixtures.h"

namespace kernel::test {

class ScratchFolder {
  public:
    ScratchFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("kernel_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_suite()->name() + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Everything a stream holds, read from its start; the position is left at the end.
inline std::string streamContent(IStream* stream) {
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    std::string out;
    char buffer[4096];
    uint32_t got = 0;
    while (stream->Read(buffer, sizeof buffer, &got) == S_OK && got > 0) out.append(buffer, got);
    return out;
}

// The first (raise site) text of the error chain left on the thread, which is taken off.
inline std::string raisedText() {
    const std::string chain = takeThreadError().description;
    const std::string open = "<description>", close = "</description>";
    const size_t from = chain.find(open);
    if (from == std::string::npos) return "(no chain: " + chain + ")";
    const size_t to = chain.find(close, from);
    return chain.substr(from + open.size(), to - from - open.size());
}

}  // namespace kernel::test
