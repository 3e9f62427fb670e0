// Streams on memory and on files, IPersistFile, and the task allocator.
#include "com/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/text.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"

namespace {

using com::Ptr;

// Exercises IStream on memory and on files, IPersistFile on the file stream, and the task
// allocator. Two helpers carry most checks: readAll rewinds and reads to the end, which also
// leaves the stream position at the end, and write turns a short write into a failure. The tests
// depend on that position, so a write after readAll appends, and a copy after it needs a rewind
// first. File tests work in a temporary folder owned by the fixture.
std::string readAll(IStream* stream) {
    LARGE_INTEGER start;
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    std::string text;
    // The buffer is smaller than some of the texts, so reading takes several calls: ten bytes can
    // come as 7, then 3, then 0, and the zero count ends the loop.
    char buffer[7];
    uint32_t got = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got) text.append(buffer, got);
    return text;
}

HRESULT write(IStream* stream, std::string_view text) {
    uint32_t written = 0;
    HRESULT hr = stream->Write(text.data(), uint32_t(text.size()), &written);
    // A stream may report success and still write fewer bytes; that becomes E_FAIL. A failure code
    // from the stream is passed on unchanged, so tests can compare it.
    return SUCCEEDED(hr) && written != text.size() ? E_FAIL : hr;
}

TEST(MemoryStream, ReadsWritesSeeksAndGrows) {
    const uint8_t initial[] = {'a', 'b', 'c'};
    Ptr<IStream> stream = com::makeMemoryStream(initial);
    EXPECT_EQ(readAll(stream), "abc");

    LARGE_INTEGER move;
    // Position 5 is two bytes past the three that exist. The seek itself is legal, and the write
    // of "xy" then makes the length 7 with bytes 3 and 4 as zeros.
    move.QuadPart = 5;
    ULARGE_INTEGER position;
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, &position), S_OK);  // past the end
    EXPECT_EQ(position.QuadPart, 5u);
    ASSERT_EQ(write(stream, "xy"), S_OK);
    EXPECT_EQ(readAll(stream), std::string("abc\0\0xy", 7));  // the gap is zero-filled

    // Counted from the end: 7 - 2 = 5.
    move.QuadPart = -2;
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 5u);
    move.QuadPart = -10;
    // From position 5, a move of -10 would end at -5, before the start. The next line fails
    // because 7 is not one of the three seek origins.
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_CUR, &position), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Seek(move, 7, &position), STG_E_INVALIDFUNCTION);

    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.type, uint32_t(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, 7u);
    ULARGE_INTEGER size;
    // Shrinking to 2 drops the tail, zeros included.
    size.QuadPart = 2;
    ASSERT_EQ(stream->SetSize(size), S_OK);
    EXPECT_EQ(readAll(stream), "ab");
    EXPECT_EQ(stream->Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_TRUE(stream.as<ISequentialStream>());
}

TEST(MemoryStream, ClonesShareTheBytesButNotThePosition) {
    Ptr<IStream> stream = com::makeMemoryStream();
    write(stream, "hello");
    Ptr<IStream> clone;
    // The clone takes the current position, 5, so its "!" lands after "hello". The original stream
    // sees the byte because both work on the same data.
    ASSERT_EQ(stream->Clone(clone.put()), S_OK);
    EXPECT_EQ(write(clone, "!"), S_OK);  // the clone started at position 5
    EXPECT_EQ(readAll(stream), "hello!");

    Ptr<IStream> target = com::makeMemoryStream();
    LARGE_INTEGER start;
    // readAll left the position at the end, from where CopyTo would find nothing to copy.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULARGE_INTEGER all, read, written;
    // The request exceeds what is there: 100 are asked for, and 6 are read and written without an
    // error.
    all.QuadPart = 100;
    ASSERT_EQ(stream->CopyTo(target, all, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 6u);
    EXPECT_EQ(written.QuadPart, 6u);
    EXPECT_EQ(readAll(target), "hello!");
}

class FileStreamTest : public ::testing::Test {
  protected:
    std::u16string wide(const std::filesystem::path& p) { return base::utf8ToUtf16(p.string()); }
    // Declared before folder because members are initialized in declaration order and folder reads
    // temp.path().
    testsupport::TempFolder temp{"com-stream"};
    std::filesystem::path folder = temp.path();
};

TEST_F(FileStreamTest, OpensByStgmMode) {
    auto path = folder / "data.bin";
    Ptr<IStream> stream;
    // Neither reading nor read-write creates a missing file; that takes STGM_CREATE.
    EXPECT_EQ(com::createFileStream(path, STGM_READ, stream), STG_E_FILENOTFOUND);
    EXPECT_EQ(com::createFileStream(path, STGM_READWRITE, stream), STG_E_FILENOTFOUND);
    ASSERT_EQ(com::createFileStream(path, STGM_CREATE | STGM_READWRITE, stream), S_OK);
    // The explicit length of 10 keeps the embedded zero and the text after it: 4 + 2 + 1 + 3
    // bytes.
    ASSERT_EQ(write(stream, std::string("line\r\n\0end", 10)), S_OK);  // bytes pass unchanged
    EXPECT_EQ(readAll(stream), std::string("line\r\n\0end", 10));
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 10u);
    ASSERT_NE(stat.pwcsName, nullptr);
    EXPECT_EQ(std::u16string(stat.pwcsName), wide(path));
    // Stat allocates the name with the task allocator and leaves it to the caller to free.
    CoTaskMemFree(stat.pwcsName);
    // Lets go of the read-write stream before the same path is opened with writers denied.
    stream.reset();

    ASSERT_EQ(com::createFileStream(path, STGM_READ | STGM_SHARE_DENY_WRITE, stream), S_OK);
    EXPECT_EQ(write(stream, "x"), STG_E_ACCESSDENIED);
    EXPECT_EQ(readAll(stream).size(), 10u);
    Ptr<IStream> clone;
    // Unlike the memory stream, the file stream does not support cloning.
    EXPECT_EQ(stream->Clone(clone.put()), E_NOTIMPL);

    ASSERT_EQ(com::createFileStream(path, STGM_CREATE | STGM_WRITE, stream), S_OK);
    EXPECT_EQ(readAll(stream), "");  // truncated
}

TEST_F(FileStreamTest, PersistFileLoadsSavesAndNamesTheFile) {
    auto first = folder / "first.txt";
    std::ofstream(first) << "content";
    // Starts without a file. The stream and IPersistFile are two interfaces of one object, so what
    // Load opens is read through stream.
    Ptr<IStream> stream = com::makeFileStream();
    Ptr<IPersistFile> persist = stream.as<IPersistFile>();
    ASSERT_TRUE(persist);
    EXPECT_TRUE(stream.as<IPersist>());
    // A non-null starting value proves that GetCurFile sets the pointer to null even when it
    // reports S_FALSE for having no file.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(persist->GetCurFile(&name), S_FALSE);
    EXPECT_EQ(name, nullptr);

    ASSERT_EQ(persist->Load(wide(first).c_str(), STGM_READ), S_OK);
    EXPECT_EQ(readAll(stream), "content");
    ASSERT_EQ(persist->GetCurFile(&name), S_OK);
    EXPECT_EQ(std::u16string(name), wide(first));
    CoTaskMemFree(name);

    auto copy = folder / "copy.txt";
    // The read before this left the stream at its end, yet the copy holds the whole content, so
    // Save does not start from the current position.
    ASSERT_EQ(persist->Save(wide(copy).c_str(), 0), S_OK);
    EXPECT_EQ(testsupport::readFile(copy), "content");
    EXPECT_EQ(persist->Load(wide(folder / "missing.txt").c_str(), STGM_READ), STG_E_FILENOTFOUND);
    EXPECT_EQ(persist->Load(nullptr, STGM_READ), E_INVALIDARG);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
}

TEST(TaskMemory, AllocatesReallocatesAndFrees) {
    auto* p = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    // Four bytes include the terminator, so the string comparison after the reallocation has a
    // proper end.
    std::memcpy(p, "abc", 4);
    p = static_cast<char*>(CoTaskMemRealloc(p, 64));
    EXPECT_STREQ(p, "abc");
    CoTaskMemFree(p);
    // Freeing null is allowed and does nothing.
    CoTaskMemFree(nullptr);
}

}  // namespace
