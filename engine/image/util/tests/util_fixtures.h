// What the utility tests share: streams over text, the text a stream holds, and a scratch
// folder per test for the file checks.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "com/stream.h"

namespace util::test {

inline com::Ptr<IStream> streamOf(std::string_view text) {
    return com::makeMemoryStream({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Rewinds first, because a check or a stamp leaves the stream wherever it stopped, and leaves it
// at the end afterwards. Only the bytes reported in got are appended, so short reads are fine.
inline std::string textOf(IStream* stream) {
    stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    std::string out;
    char chunk[256];
    uint32_t got = 0;
    while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0) out.append(chunk, got);
    return out;
}

// The path joins the process id and the name of the running test, so test processes running side
// by side don't share a folder. It must be made inside a test, where current_test_info() is not
// null, and just once per test: a second one would wipe the first one's files.
class ScratchFolder {
  public:
    ScratchFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("image_util_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path write(const std::string& name, std::string_view text) const {
        const std::filesystem::path file = path_ / name;
        // Binary mode keeps "\r\n" as written. The temporary stream closes at the end of this
        // statement, so the file is complete before its path is returned.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    const std::filesystem::path& path() const { return path_; }
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    std::filesystem::path path_;
};

}  // namespace util::test
