// The compression component over the zip control: round trips to a folder and to memory with
// a password, how specs reach the control, the argument and state errors, and the object
// without a control.
#include <unistd.h>

#include "squeezel_fixtures.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"
#include "win/install_root.h"

namespace kernel {
namespace {

using com::Bstr;

// Makes zip archives with the compression component, extracts them again, and checks the result
// codes against the archive entries and files that really appear on disk. Most tests build their
// input with compressed, which uses a separate component object, and then work on a new one whose
// archive name, location and password must be set before Extract. One object serves several calls
// in a row, so settings made early in a test still hold later. SqueezelAlone repeats the setup in
// an install root where a test registers just the libraries it wants.
class Squeezel : public test::SqueezelTest {
  protected:
    // An archive of `files` (name, content) made through the component.
    void compressed(const std::string& archive,
                    const std::vector<std::pair<std::string, std::string>>& files,
                    const char* password = "") {
        // A separate object, so its password and specs can't carry over into the one a test
        // examines.
        com::Ptr<IQzCompression> compress = newCompress();
        // A failing ASSERT leaves only this helper; the calling test runs on without its archive.
        ASSERT_EQ(compress->put_ArchiveName(text(archive)), S_OK);
        ASSERT_EQ(compress->put_Password(Bstr(password)), S_OK);
        for (const auto& [name, content] : files) {
            // Names such as logs/day.log need their folder before the file can be written.
            std::filesystem::create_directories(at(name).parent_path());
            test::writeFile(at(name), content);
            // The order of the specs becomes the order of the archive's entries, which the tests
            // compare.
            ASSERT_EQ(compress->AddFileSpec(Bstr(name.c_str())), S_OK);
        }
        ASSERT_EQ(compress->Compress(), S_OK);
    }
};

TEST_F(Squeezel, PasswordRoundTripThroughAFolder) {
    compressed("a.zip", {{"report.txt", "report"}, {"logs/day.log", std::string("\0\1\2", 3)}},
               "pw");
    EXPECT_EQ(entriesOf(at("a.zip")), (std::vector<std::string>{"report.txt", "logs/day.log"}));

    com::Ptr<IQzCompression> compress = newCompress();
    ASSERT_EQ(compress->put_ArchiveName(text("a.zip")), S_OK);
    ASSERT_EQ(compress->put_ExtractLocation(text("out")), S_OK);
    // Starts as success, so the check after the wrong password proves that a failure overwrites
    // it.
    ExtractResultEnum result = ExtractSuccess;
    ASSERT_EQ(compress->put_Password(Bstr("wrong")), S_OK);
    EXPECT_EQ(compress->Extract(&result), E_FAIL);
    EXPECT_EQ(result, ExtractUnknownError);
    EXPECT_FALSE(std::filesystem::exists(at("out/report.txt")));

    // Only the password changes: the same object can be used again after a failed extraction.
    ASSERT_EQ(compress->put_Password(Bstr("pw")), S_OK);
    ASSERT_EQ(compress->Extract(&result), S_OK);
    EXPECT_EQ(result, ExtractSuccess);
    EXPECT_EQ(test::readFile(at("out/report.txt")), "report");
    // The length is given because the content starts with a zero byte, which would end an ordinary
    // C string at once.
    EXPECT_EQ(test::readFile(at("out/logs/day.log")), std::string("\0\1\2", 3));
    // Each entry is listed once, so the failed attempt added nothing.
    EXPECT_EQ(extractedFiles(compress), (std::vector<std::string>{"report.txt", "logs/day.log"}));
    EXPECT_TRUE(std::filesystem::exists(at("a.zip")));

    // One file by name; with FileCleanup the archive goes after a successful extraction.
    std::filesystem::remove_all(at("out"));
    // A non-zero value such as 5 is read back as VARIANT_TRUE, so callers can't expect their own
    // number to return.
    ASSERT_EQ(compress->put_FileCleanup(5), S_OK);
    VARIANT_BOOL cleanup = VARIANT_FALSE;
    ASSERT_EQ(compress->get_FileCleanup(&cleanup), S_OK);
    EXPECT_EQ(cleanup, VARIANT_TRUE);
    ASSERT_EQ(compress->ExtractSingleFile(Bstr("logs/day.log"), &result), S_OK);
    // Only the requested entry is written, together with the folder in its stored path.
    EXPECT_EQ(treeOf(at("out")), (std::set<std::string>{"logs", "logs/day.log"}));
    // The list describes the latest extraction; the two names from the earlier run are gone.
    EXPECT_EQ(extractedFiles(compress), std::vector<std::string>{"logs/day.log"});
    EXPECT_FALSE(std::filesystem::exists(at("a.zip")));
}

TEST_F(Squeezel, ExtractToMemoryTakesAnArchiveOfOneFile) {
    // Eight bytes with 0xFF and an embedded zero, to show that the data travels as raw bytes and
    // not as text.
    compressed("one.zip", {{"only.bin", std::string("\xff\x00memory", 8)}}, "pw");
    compressed("two.zip", {{"x.txt", "x"}, {"y.txt", "y"}});

    com::Ptr<IQzCompression> compress = newCompress();
    VARIANT memory;
    // Has to be initialised before it is passed on, since VariantClear later acts on whatever type
    // it holds.
    VariantInit(&memory);
    EXPECT_EQ(compress->get_MemoryFile(&memory), E_FAIL);  // ExtractToMemory is off
    ASSERT_EQ(compress->put_ExtractToMemory(7), S_OK);
    VARIANT_BOOL on = VARIANT_FALSE;
    ASSERT_EQ(compress->get_ExtractToMemory(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);

    ASSERT_EQ(compress->put_ArchiveName(text("one.zip")), S_OK);
    ASSERT_EQ(compress->put_ExtractLocation(text("out")), S_OK);
    ASSERT_EQ(compress->put_Password(Bstr("pw")), S_OK);
    ExtractResultEnum result = ExtractUnknownError;
    ASSERT_EQ(compress->Extract(&result), S_OK);
    EXPECT_EQ(result, ExtractSuccess);
    // A location is set, yet in memory mode no file is written there.
    EXPECT_FALSE(std::filesystem::exists(at("out/only.bin")));
    // Once from the listing, once from the control's event.
    EXPECT_EQ(extractedFiles(compress), (std::vector<std::string>{"only.bin", "only.bin"}));
    ASSERT_EQ(compress->get_MemoryFile(&memory), S_OK);
    EXPECT_EQ(bytesOf(memory), std::string("\xff\x00memory", 8));
    // Frees the returned data before the same variant is filled again further down.
    VariantClear(&memory);

    ASSERT_EQ(compress->put_ArchiveName(text("two.zip")), S_OK);
    EXPECT_EQ(compress->Extract(&result), E_FAIL);
    EXPECT_EQ(result, ExtractUnknownError);
    ASSERT_EQ(compress->get_MemoryFile(&memory), S_OK);  // the last data delivered stays
    EXPECT_EQ(bytesOf(memory), std::string("\xff\x00memory", 8));
    VariantClear(&memory);
    // A null pointer gives E_FAIL here, unlike the other getters, which answer E_POINTER.
    EXPECT_EQ(compress->get_MemoryFile(nullptr), E_FAIL);
}

TEST_F(Squeezel, SpecsReachTheControlNormalised) {
    // a.txt goes as ./a.txt, \data\c.txt as .\data\c.txt (both below the current folder),
    // C:\<folder>\b.txt unchanged (below the install root's drive C).
    const std::string drive = "squeezel_" + std::to_string(::getpid());
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder on the shared drive.
    const std::filesystem::path driveFolder = win::toNativePath("C:\\" + drive);
    std::filesystem::create_directories(driveFolder);
    test::writeFile(driveFolder / "b.txt", "b");
    test::writeFile(at("a.txt"), "a");
    std::filesystem::create_directories(at("data"));
    test::writeFile(at("data/c.txt"), "c");

    com::Ptr<IQzCompression> compress = newCompress();
    ASSERT_EQ(compress->put_ArchiveName(text("n.zip")), S_OK);
    for (const std::string& pattern :
         std::vector<std::string>{"a.txt", "C:\\" + drive + "\\b.txt", "\\data\\c.txt"})
        ASSERT_EQ(compress->AddFileSpec(Bstr(pattern.c_str())), S_OK);
    // The result is kept and checked only after the folder is removed, because a failing ASSERT
    // would leave the test with the folder still there.
    const HRESULT hr = compress->Compress();
    std::filesystem::remove_all(driveFolder);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(entriesOf(at("n.zip")),
              (std::vector<std::string>{"a.txt", drive + "/b.txt", "data/c.txt"}));

    // The pattern list is kept, as given, and can be replaced.
    SAFEARRAY* specs = nullptr;
    ASSERT_EQ(compress->get_FileSpecs(&specs), S_OK);
    // Still the pattern as the caller wrote it, so the normalised form goes only to the control.
    EXPECT_EQ(stringsOf(specs)[2], "\\data\\c.txt");
    std::vector<Bstr> replacement{Bstr("x.txt"), Bstr("y.txt")};
    // The array starts at index 1, so the component must go by the array's own bounds; code that
    // assumed 0 would miss y.txt.
    SAFEARRAY* given = SafeArrayCreateVector(VT_BSTR, 1, 2);
    for (int32_t i = 1; i <= 2; ++i)
        SafeArrayPutElement(given, &i, replacement[size_t(i - 1)].get());
    ASSERT_EQ(compress->put_FileSpecs(given), S_OK);
    // SafeArrayPutElement copied the strings, and the array is destroyed before the list is read
    // back, so the component must hold its own copy.
    SafeArrayDestroy(given);
    ASSERT_EQ(compress->get_FileSpecs(&specs), S_OK);
    EXPECT_EQ(stringsOf(specs), (std::vector<std::string>{"x.txt", "y.txt"}));
    EXPECT_EQ(compress->put_FileSpecs(nullptr), E_POINTER);
}

TEST_F(Squeezel, ArgumentsAndStateErrors) {
    compressed("two.zip", {{"x.txt", "x"}, {"y.txt", "y"}});
    compressed("one.zip", {{"z.txt", "z"}});
    com::Ptr<IQzCompression> compress = newCompress();
    ExtractResultEnum result = ExtractSuccess;

    int32_t factor = 0;
    ASSERT_EQ(compress->get_CompressionFactor(&factor), S_OK);
    // The default factor is 6. The calls below accept 0 and refuse -1 and 10.
    EXPECT_EQ(factor, 6);
    EXPECT_EQ(compress->put_CompressionFactor(10), E_FAIL);
    EXPECT_EQ(compress->put_CompressionFactor(-1), E_FAIL);
    EXPECT_EQ(compress->put_CompressionFactor(0), S_OK);
    // Starts at a value other than zip, so the check shows that the getter wrote it.
    CompressionAlgorithmEnum algorithm = CompressionAlgorithmEnum(5);
    EXPECT_EQ(compress->get_Algorithm(&algorithm), S_OK);
    EXPECT_EQ(algorithm, zip);
    EXPECT_EQ(compress->put_Algorithm(zip), S_OK);
    EXPECT_EQ(compress->put_Algorithm(CompressionAlgorithmEnum(1)), E_FAIL);
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(compress->get_SpanDisk(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(compress->get_FileCleanup(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);

    // Nothing to compress, or nowhere to put it.
    EXPECT_EQ(compress->Compress(), E_FAIL);
    // A spec alone is not enough: Compress still fails because no archive name is set.
    EXPECT_EQ(compress->AddFileSpec(Bstr("x.txt")), S_OK);
    EXPECT_EQ(compress->Compress(), E_FAIL);
    EXPECT_EQ(compress->CompressSingleFile(Bstr("x.txt")), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(at("x.zip")));

    // Extraction needs an archive and a location; without specs it takes "*.*".
    SAFEARRAY* none = SafeArrayCreateVector(VT_BSTR, 0, 0);
    // An empty array clears the list. Without this the x.txt added above would still be there, and
    // the extraction below is expected to give both files.
    EXPECT_EQ(compress->put_FileSpecs(none), S_OK);
    SafeArrayDestroy(none);
    ASSERT_EQ(compress->put_ArchiveName(text("two.zip")), S_OK);
    // The archive is named but the location is not, and that alone makes it fail.
    EXPECT_EQ(compress->Extract(&result), E_FAIL);
    EXPECT_EQ(result, ExtractUnknownError);
    ASSERT_EQ(compress->put_ExtractLocation(text("out")), S_OK);
    ASSERT_EQ(compress->Extract(&result), S_OK);
    EXPECT_EQ(treeOf(at("out")), (std::set<std::string>{"x.txt", "y.txt"}));

    // The exported name only for an archive of one file.
    Bstr name("untouched");
    // Points at the string that name owns. For an archive of two files the call succeeds and
    // leaves the pointer as it was, so S_OK alone does not mean a name was returned.
    BSTR raw = name.get();
    EXPECT_EQ(compress->GetExportedFileName(&raw), S_OK);
    EXPECT_EQ(raw, name.get());
    ASSERT_EQ(compress->put_ArchiveName(text("one.zip")), S_OK);
    Bstr exported;
    EXPECT_EQ(compress->GetExportedFileName(exported.out()), S_OK);
    EXPECT_EQ(exported.ansi(), "z.txt");
    // Setting a name does not look for the file; a missing archive shows up only at Extract.
    ASSERT_EQ(compress->put_ArchiveName(text("missing.zip")), S_OK);
    EXPECT_EQ(compress->Extract(&result), E_FAIL);

    // Missing pointers.
    EXPECT_EQ(compress->AddFileSpec(nullptr), E_POINTER);
    EXPECT_EQ(compress->Extract(nullptr), E_POINTER);
    EXPECT_EQ(compress->CompressSingleFile(nullptr), E_POINTER);
    EXPECT_EQ(compress->ExtractSingleFile(nullptr, &result), E_POINTER);
    EXPECT_EQ(compress->get_ExtractedFiles(nullptr), E_POINTER);
    EXPECT_EQ(compress->get_ExtractToMemory(nullptr), E_POINTER);
    EXPECT_EQ(compress->GetExportedFileName(nullptr), E_POINTER);
}

TEST_F(Squeezel, CallsByNameReachTheSameMembers) {
    com::Ptr<IQzCompression> compress = newCompress();
    com::Ptr<IDispatch> dispatch = compress.as<IDispatch>();
    ASSERT_EQ(compress->AddFileSpec(Bstr("a.txt")), S_OK);
    ASSERT_EQ(compress->AddFileSpec(Bstr("b.txt")), S_OK);
    DISPPARAMS none{};
    com::Variant got;
    // Member 9 returns the spec list and member 11 below the compression factor. Callers that use
    // IDispatch depend on these numbers, so they must stay fixed.
    ASSERT_EQ(
        dispatch->Invoke(9, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, got.out(), nullptr, nullptr),
        S_OK);
    ASSERT_EQ(got.vt(), VT_ARRAY | VT_BSTR);
    // The variant goes on owning its array, so the strings are read from a copy.
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(got.get().parray, &copy), S_OK);
    EXPECT_EQ(stringsOf(copy), (std::vector<std::string>{"a.txt", "b.txt"}));
    ASSERT_EQ(
        dispatch->Invoke(11, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, got.out(), nullptr, nullptr),
        S_OK);
    // The default factor, the same 6 that the direct getter returns.
    EXPECT_EQ(got.get().lVal, 6);
}

// A fresh install root where only the component is registered: no zip control, no message
// classes.
class SqueezelAlone : public Squeezel {
  protected:
    // Built after the base fixture and destroyed before it, so the fresh root is in place for the
    // whole test body.
    testsupport::TempRoot root_{"squeezel-alone"};
};

TEST_F(SqueezelAlone, WithoutTheControlOnlyTheOwnMembersWork) {
    // Registration must come before newCompress, which can only create what the current root
    // knows.
    ASSERT_EQ(testsupport::registerComponent("libsqueezel.so"), S_OK);
    com::Ptr<IQzCompression> compress = newCompress();
    ASSERT_TRUE(compress);
    Bstr name;
    // The archive name, the factor and both operations depend on the control, and each reports
    // E_UNEXPECTED without it. The members checked afterwards keep their state in the component
    // and still work.
    EXPECT_EQ(compress->get_ArchiveName(name.out()), E_UNEXPECTED);
    EXPECT_EQ(compress->Compress(), E_UNEXPECTED);
    ExtractResultEnum result = ExtractSuccess;
    EXPECT_EQ(compress->Extract(&result), E_UNEXPECTED);
    EXPECT_EQ(compress->put_CompressionFactor(3), E_UNEXPECTED);
    EXPECT_EQ(compress->AddFileSpec(Bstr("a.txt")), S_OK);
    EXPECT_EQ(compress->put_ExtractToMemory(VARIANT_TRUE), S_OK);
    VARIANT_BOOL on = VARIANT_FALSE;
    EXPECT_EQ(compress->get_ExtractToMemory(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);
    EXPECT_TRUE(extractedFiles(compress).empty());
}

TEST_F(SqueezelAlone, ADiskPromptWithoutMessageClassesIsNotInserted) {
    ASSERT_EQ(testsupport::registerComponent("libsqueezel.so"), S_OK);
    // This time the control is present and only the message classes are absent, so the failure
    // below comes from the prompt.
    ASSERT_EQ(testsupport::registerComponent("libkavo_zip.so"), S_OK);
    test::writeFile(at("a.txt"), "a");
    com::Ptr<IQzCompression> compress = newCompress();
    ASSERT_EQ(compress->put_ArchiveName(text("span.zip")), S_OK);
    ASSERT_EQ(compress->put_SpanDisk(VARIANT_TRUE), S_OK);
    VARIANT_BOOL spanning = VARIANT_FALSE;
    ASSERT_EQ(compress->get_SpanDisk(&spanning), S_OK);
    EXPECT_EQ(spanning, VARIANT_TRUE);
    // With spanning on, the control asks for a disk. The question can't be put without message
    // classes and counts as not inserted, so the call fails.
    EXPECT_EQ(compress->CompressSingleFile(Bstr("a.txt")), E_FAIL);
    // The failed call leaves no partial archive behind.
    EXPECT_FALSE(std::filesystem::exists(at("span.zip")));
}

}  // namespace
}  // namespace kernel
