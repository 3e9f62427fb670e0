// The text file stream: open modes, reads, writes and seeks at the file's edges, copies, saves,
// and the failures with their codes and texts.
#include "kernel/scrivel.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/task_memory.h"
#include "kernel_fixtures.h"
#include "scratch_folder.h"
#include "testsupport/stream_double.h"

namespace kernel {
namespace {

using test::raisedText;
using test::readFile;
using test::writeFile;

// Drives one text file object through its script, stream and persistence interfaces, which share a
// single open file, position, name and dirty state. A test normally loads a path in its own
// folder, reads, writes or seeks through stream_, and checks the result codes together with the
// bytes on disk. Failures are checked by text as well, and raisedText takes the error off the
// thread, so it has to follow the failing call before another failure replaces the record.
class ScrivelTest : public test::KernelTest {
  protected:
    ScrivelTest() {
        // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(com::createInstance("Halvard.Scrivel", file_), S_OK);
        stream_ = file_.as<IStream>();
        persist_ = file_.as<IPersistFile>();
    }

    HRESULT load(const std::filesystem::path& path, uint32_t mode) {
        return persist_->Load(com::Bstr(path.string()).get(), mode);
    }
    // The name comes back in task memory that the caller owns, so it is copied out before it is
    // freed.
    std::string curFile() {
        LPOLESTR name = nullptr;
        EXPECT_EQ(persist_->GetCurFile(&name), S_OK);
        const std::string out = com::Bstr(name).ansi();
        CoTaskMemFree(name);
        return out;
    }
    HRESULT seek(int64_t move, uint32_t origin, uint64_t* position = nullptr) {
        ULARGE_INTEGER at;
        const HRESULT hr = stream_->Seek(LARGE_INTEGER{move}, origin, &at);
        if (position) *position = at.QuadPart;
        return hr;
    }
    // Rewinds first and leaves the position at the end of the file, which later writes in a test
    // rely on.
    std::string readAll() {
        EXPECT_EQ(seek(0, STREAM_SEEK_SET), S_OK);
        std::string out;
        char buffer[700];
        uint32_t got = 0;
        // This stream reports the end as S_OK with zero bytes, so the count has to end the loop;
        // testing the result alone would never stop.
        while (stream_->Read(buffer, sizeof buffer, &got) == S_OK && got > 0)
            out.append(buffer, got);
        return out;
    }

    // Declared before the pointers, so it is destroyed after them and the file object is released
    // while its folder still exists.
    testsupport::TempFolder folder_{"kernel"};
    com::Ptr<IQzPersistFile> file_;
    com::Ptr<IStream> stream_;
    com::Ptr<IPersistFile> persist_;
};

TEST_F(ScrivelTest, ANewObjectHasNoFile) {
    EXPECT_EQ(persist_->IsDirty(), S_FALSE);
    EXPECT_EQ(curFile(), "*.txt");
    com::Bstr name;
    EXPECT_EQ(file_->get_CurrentFileName(name.out()), S_OK);
    EXPECT_EQ(name.ansi(), "*.txt");
    // Commit fails when no file is open, and later tests use it as a probe for exactly that.
    EXPECT_EQ(stream_->Commit(STGC_DEFAULT), E_FAIL);
    EXPECT_EQ(raisedText(), "Unable to flush the file");
    EXPECT_EQ(stream_->Revert(), E_FAIL);
    EXPECT_EQ(raisedText(), "Unable to repositions to the beginning of the file.");
    CLSID clsid{};
    EXPECT_EQ(persist_->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Scrivel);
}

// Runs every case on the same object, so each load also replaces the state left by the one before.
// STGM_READ is zero, which is why a mode made of share bits alone opens for reading.
TEST_F(ScrivelTest, LoadOpensByMode) {
    const auto missing = folder_ / "missing.txt";
    const auto existing = folder_ / "existing.txt";
    const auto readOnly = folder_ / "readonly.txt";
    struct Case {
        const char* name;
        std::filesystem::path path;
        uint32_t mode;
        HRESULT expected;
        std::string text;  // the raised text, or the content seen afterwards
        bool writes;       // a Write then succeeds
    } cases[] = {
        {"read, missing", missing, STGM_READ, E_FAIL,
         "Cannot open file " + missing.string() + ". Incorrect Path or File name.", false},
        {"read-write, missing", missing, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, E_FAIL,
         "Cannot open file " + missing.string() + ". Incorrect Path or File name.", false},
        {"write, read-only file", readOnly, STGM_WRITE, E_FAIL,
         "Cannot open file " + readOnly.string() +
             " for writing as file does not have write permission.",
         false},
        {"directory", folder_.path(), STGM_READ, E_FAIL,
         "An error occurred while opening the file, " + folder_.path().string() + ".", false},
        {"read, read-only file", readOnly, STGM_READ | STGM_SHARE_DENY_WRITE, S_OK, "locked",
         false},
        {"read-write keeps", existing, STGM_READWRITE, S_OK, "old content", true},
        {"share bits alone read", existing, STGM_SHARE_DENY_NONE, S_OK, "old content", false},
        {"create truncates", existing, STGM_CREATE | STGM_READWRITE, S_OK, "", true},
        {"write creates", missing, STGM_WRITE, S_OK, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(missing);
        // Rewritten for each case because successful ones change it: "read-write keeps" leaves
        // "old content+", which the next case would otherwise read.
        writeFile(existing, "old content");
        writeFile(readOnly, "locked");
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
        EXPECT_EQ(load(c.path, c.mode), c.expected);
        EXPECT_EQ(curFile(), c.path.string());  // stored even when the load fails
        if (FAILED(c.expected)) {
            // Read before the Commit below, whose own failure would put a new error on the thread.
            EXPECT_EQ(raisedText(), c.text);
            EXPECT_EQ(stream_->Commit(STGC_DEFAULT), E_FAIL);  // no file is open
            continue;
        }
        EXPECT_EQ(readAll(), c.text);
        uint32_t written = 0;
        // readAll left the position at the end, so this appends. On a file opened for reading the
        // refusal comes here, at the write, and not at the load.
        EXPECT_EQ(stream_->Write("+", 1, &written), c.writes ? S_OK : STG_E_WRITEFAULT);
        if (!c.writes) {
            EXPECT_EQ(raisedText(), "An error occurred while writing the file");
        }
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
    }
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

TEST_F(ScrivelTest, ContentPassesByteForByte) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += char(i);
    // Line ends in several orders and 0x1A are what a text mode translation would alter; with the
    // 256 values before them the content is 261 bytes.
    bytes += "\r\n\n\r\x1a";
    const auto path = folder_ / "bytes.bin";
    ASSERT_EQ(load(path, STGM_CREATE | STGM_READWRITE), S_OK);
    uint32_t written = 0;
    ASSERT_EQ(stream_->Write(bytes.data(), uint32_t(bytes.size()), &written), S_OK);
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(readAll(), bytes);
    // Read through the file system while the stream is still open, with no Commit or Save in
    // between.
    EXPECT_EQ(readFile(path), bytes);
}

TEST_F(ScrivelTest, ReadAtTheEndOfTheFile) {
    const auto path = folder_ / "ten.txt";
    writeFile(path, "0123456789");
    ASSERT_EQ(load(path, STGM_READ), S_OK);
    // The mask clears the high half: -4 becomes 0x00000000FFFFFFFC, whose low half is taken as
    // signed, giving position 10 - 4 = 6. A plain -4 has its high bits set and is refused.
    ASSERT_EQ(seek(-4 & 0xFFFFFFFF, STREAM_SEEK_END), S_OK);
    char buffer[10];
    uint32_t got = 99;
    // Asking for ten with four left is a success with a short count, so callers must use the count
    // and not the size they requested.
    EXPECT_EQ(stream_->Read(buffer, 10, &got), S_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(stream_->Read(buffer, 10, &got), S_OK);
    EXPECT_EQ(got, 0u);
    // The count pointer is optional.
    EXPECT_EQ(stream_->Read(buffer, 10, nullptr), S_OK);
}

TEST_F(ScrivelTest, SeekTakesThirtyTwoBitOffsets) {
    const auto path = folder_ / "ten.txt";
    writeFile(path, "0123456789");
    ASSERT_EQ(load(path, STGM_READ), S_OK);
    // The order matters, as all cases share one stream: "current" gets 5 by moving 2 from the 3
    // that "set" left.
    struct {
        const char* name;
        int64_t move;
        // The offsets work on the low 32 bits: 0xFFFFFFFF from the end is -1, so 10 - 1 = 9, while
        // 0xFFFFFFF0 from the start is -16 and the move itself fails. Both -1 and 1 << 32 have
        // bits in the high half and are refused before any move.
        uint32_t origin;
        HRESULT expected;
        uint64_t position;  // expected, or the high half cleared on a failed move
        const char* text;
    } cases[] = {
        {"set", 3, STREAM_SEEK_SET, S_OK, 3, nullptr},
        {"current", 2, STREAM_SEEK_CUR, S_OK, 5, nullptr},
        {"end", 0, STREAM_SEEK_END, S_OK, 10, nullptr},
        {"low half is signed", 0xFFFFFFFF, STREAM_SEEK_END, S_OK, 9, nullptr},
        {"past the end", 20, STREAM_SEEK_SET, S_OK, 20, nullptr},
        {"negative", -1, STREAM_SEEK_END, E_FAIL, 0xFFFFFFFFFFFFFFFF,
         "The seek size is too large for this implementation."},
        {"high bits", int64_t(1) << 32, STREAM_SEEK_SET, E_FAIL, 0xFFFFFFFFFFFFFFFF,
         "The seek size is too large for this implementation."},
        {"unknown origin", 0, 3, STG_E_INVALIDFUNCTION, 0xFFFFFFFFFFFFFFFF,
         "An error occurred in the seek method. Unknown origin."},
        {"before the start", 0xFFFFFFF0, STREAM_SEEK_SET, E_FAIL, 0xFFFFFFFF,
         "An error occurred while seeking"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to all ones to show what a failure writes: refused arguments leave it alone,
        // whereas a move that fails leaves 0x00000000FFFFFFFF.
        ULARGE_INTEGER at{0xFFFFFFFFFFFFFFFF};
        EXPECT_EQ(stream_->Seek(LARGE_INTEGER{c.move}, c.origin, &at), c.expected);
        EXPECT_EQ(at.QuadPart, c.position);
        if (c.text) {
            EXPECT_EQ(raisedText(), c.text);
        }
    }
}

// A target that records the chunks it is given.
class RecordingStream : public testsupport::StreamDouble<RecordingStream> {
  public:
    // One entry per Write call, in call order, so a test sees how the copy was split and not just
    // its total.
    std::vector<uint32_t> chunks;
    std::string bytes;

    // Takes each chunk whole and reports its full size, so a copy never has to deal with a short
    // write.
    HRESULT Write(const void* pv, uint32_t cb, uint32_t* written) override {
        chunks.push_back(cb);
        bytes.append(static_cast<const char*>(pv), cb);
        *written = cb;
        return S_OK;
    }

  protected:
    // Protected, so the object can't live on the stack or be deleted directly; it ends through its
    // reference count.
    ~RecordingStream() = default;
};

TEST_F(ScrivelTest, CopyToGoesInChunksToTheEndOfTheFile) {
    const auto path = folder_ / "3000.bin";
    std::string content;
    // The letters repeat every 26 bytes, which does not divide 1024, so chunks lost or swapped
    // would show in the comparison.
    for (int i = 0; i < 3000; ++i) content += char('a' + i % 26);
    writeFile(path, content);
    ASSERT_EQ(load(path, STGM_READ), S_OK);

    auto target = com::make<RecordingStream>();
    ULARGE_INTEGER read{}, written{};
    // Asking for more than the file holds is no error: 5000 requested gives 1024 + 1024 + 952 =
    // 3000, and only the counts tell the caller.
    EXPECT_EQ(stream_->CopyTo(target.get(), ULARGE_INTEGER{5000}, &read, &written), S_OK);
    EXPECT_THAT(target->chunks, ::testing::ElementsAre(1024u, 1024u, 952u));
    EXPECT_EQ(read.QuadPart, 3000u);
    EXPECT_EQ(written.QuadPart, 3000u);
    EXPECT_EQ(target->bytes, content);

    // CopyTo starts at the current position, so this copies bytes 100 to 1599 in chunks of 1024
    // and 476.
    ASSERT_EQ(seek(100, STREAM_SEEK_SET), S_OK);
    // Only the chunk sizes start afresh; bytes keeps growing and is not compared again.
    target->chunks.clear();
    EXPECT_EQ(stream_->CopyTo(target.get(), ULARGE_INTEGER{1500}, &read, nullptr), S_OK);
    EXPECT_THAT(target->chunks, ::testing::ElementsAre(1024u, 476u));
    EXPECT_EQ(stream_->CopyTo(target.get(), ULARGE_INTEGER{0}, &read, nullptr), S_OK);
    EXPECT_EQ(read.QuadPart, 0u);

    // Passing the largest count to mean "all the rest" is refused here, so a caller has to give a
    // real upper bound such as the 5000 above.
    EXPECT_EQ(stream_->CopyTo(target.get(), ULARGE_INTEGER{~uint64_t(0)}, &read, nullptr), E_FAIL);
    EXPECT_EQ(raisedText(),
              "The implementation does not support files larger than 4 gigabyte in size");
    EXPECT_EQ(stream_->CopyTo(nullptr, ULARGE_INTEGER{10}, &read, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(raisedText(), "A null pointer was provided as an argument");
}

TEST_F(ScrivelTest, WriteMakesDirtySaveToTheCurrentNameCleans) {
    const auto path = folder_ / "notes.txt";
    ASSERT_EQ(load(path, STGM_CREATE | STGM_READWRITE), S_OK);
    EXPECT_EQ(persist_->IsDirty(), S_FALSE);
    ASSERT_EQ(stream_->Write("abc", 3, nullptr), S_OK);
    // Asked through the script interface, while the other checks use IPersistFile: both see the
    // same dirty state.
    EXPECT_EQ(file_->IsDirty(), S_OK);
    EXPECT_EQ(persist_->Save(nullptr, 0), S_OK);
    EXPECT_EQ(persist_->IsDirty(), S_FALSE);

    ASSERT_EQ(stream_->Write("d", 1, nullptr), S_OK);
    // Giving the current name explicitly acts like the null name above and also clears the dirty
    // state.
    EXPECT_EQ(file_->Save(com::Bstr(path.string()), 0), S_OK);  // the current name
    EXPECT_EQ(persist_->IsDirty(), S_FALSE);
    EXPECT_EQ(readFile(path), "abcd");
}

TEST_F(ScrivelTest, SaveToAnotherNameCopiesIntoAnExistingFile) {
    const auto path = folder_ / "source.txt";
    const auto copy = folder_ / "copy.txt";
    std::string content(2500, 'x');
    // A tail unlike the rest makes a copy that loses its last part visible; the content is 2503
    // bytes.
    content += "end";
    ASSERT_EQ(load(path, STGM_CREATE | STGM_READWRITE), S_OK);
    ASSERT_EQ(stream_->Write(content.data(), uint32_t(content.size()), nullptr), S_OK);

    const com::Bstr other((folder_ / "absent.txt").string());
    // A non-zero second argument is turned down before the name matters: the same missing file
    // with 0 gives E_FAIL instead.
    EXPECT_EQ(file_->Save(other, 1), E_NOTIMPL);
    EXPECT_EQ(file_->Save(other, 0), E_FAIL);
    EXPECT_EQ(raisedText(), "An error occurred while opening the file, " + other.ansi());
    EXPECT_FALSE(std::filesystem::exists(folder_ / "absent.txt"));

    writeFile(copy, std::string(4000, 'o'));  // longer than the copy: no stale tail stays
    EXPECT_EQ(file_->Save(com::Bstr(copy.string()), 0), S_OK);
    // The whole file is copied even though the stream stood at its end after the write.
    EXPECT_EQ(readFile(copy), content);
    EXPECT_EQ(curFile(), path.string());
    // Saving elsewhere is only a copy: the object keeps its own file and still counts as unsaved.
    EXPECT_EQ(persist_->IsDirty(), S_OK);
}

TEST_F(ScrivelTest, DeleteOnReleaseThroughTheScriptInterfaceClosesTheFile) {
    const auto path = folder_ / "open.txt";
    ASSERT_EQ(file_->Load(com::Bstr(path.string()), STGM_CREATE), S_OK);
    EXPECT_EQ(stream_->Commit(STGC_DEFAULT), S_OK);
    // With this flag Load closes the open file instead of opening one. Commit changes from S_OK to
    // E_FAIL, yet the file stays on disk despite the flag's name.
    EXPECT_EQ(file_->Load(com::Bstr(u""), int32_t(STGM_DELETEONRELEASE)), S_OK);
    EXPECT_EQ(curFile(), path.string());  // the name stays
    EXPECT_EQ(stream_->Commit(STGC_DEFAULT), E_FAIL);
    EXPECT_TRUE(std::filesystem::exists(path));

    // No file open: reads and writes fail with error codes, nothing is reported as read.
    char buffer[4];
    // A non-zero start value shows that a failed read leaves the count untouched.
    uint32_t got = 77;
    EXPECT_EQ(stream_->Read(buffer, 4, &got), STG_E_READFAULT);
    EXPECT_EQ(raisedText(), "An error occurred while reading the file");
    EXPECT_EQ(got, 77u);
    EXPECT_EQ(stream_->Write(buffer, 4, nullptr), STG_E_WRITEFAULT);
    // The null buffer is checked before the missing file, hence a different code from the read
    // above.
    EXPECT_EQ(stream_->Read(nullptr, 4, &got), STG_E_INVALIDPOINTER);
    EXPECT_EQ(raisedText(), "A null pointer was provided as an argument");
}

TEST_F(ScrivelTest, FailuresCarryTheStreamInterfaceAndTheComponent) {
    EXPECT_EQ(stream_->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    // Taken once and kept, because taking it clears the thread and three of its fields are
    // checked.
    const test::ThreadError error = test::takeThreadError();
    EXPECT_EQ(error.guid, iidOf<IStream>());
    EXPECT_EQ(error.source, "Halvard.Scrivel.1");
    EXPECT_THAT(error.description,
                ::testing::HasSubstr("<description>CScrivelObj::Write</description>"));

    EXPECT_EQ(persist_->GetCurFile(nullptr), E_POINTER);
    // The GUID follows the interface the failing call was made on, not the object, so it differs
    // from the one above.
    EXPECT_EQ(test::takeThreadError().guid, iidOf<IPersistFile>());

    auto support = file_.as<ISupportErrorInfo>();
    for (const GUID& iid : {iidOf<IStream>(), iidOf<IPersistFile>(), iidOf<IQzPersistFile>()})
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(iid), S_OK);
    // Only interfaces whose failures leave error details are confirmed; IUnknown is not one of
    // them.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IUnknown>()), S_FALSE);

    // The list makes all five calls before the loop starts. The null pointers don't matter, as
    // these members answer E_NOTIMPL regardless of their arguments.
    for (HRESULT hr : {stream_->SetSize({}), stream_->Stat(nullptr, 0), stream_->Clone(nullptr),
                       stream_->LockRegion({}, {}, 0), persist_->SaveCompleted(nullptr)})
        EXPECT_EQ(hr, E_NOTIMPL);
}

}  // namespace
}  // namespace kernel
