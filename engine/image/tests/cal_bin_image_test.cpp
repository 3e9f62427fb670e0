// The calibration image component through COM: choosing the format by configuration or file,
// reading files of each level with their progress and failures, file information without a
// load, writing (and a write that fails without harming the file), the header records, the
// symbolic tree and the merged IDispatch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "com/activation.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "image/bin_image.h"
#include "image/cal_bin_image_messages.h"
#include "image/header_records.h"
#include "image_fixtures.h"
#include "kernel/assign_msg_group.h"
#include "level_files.h"
#include "symtree/symbolic_data.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "util/file_checksum.h"

namespace image::test {
namespace {

using kernel::testsupport::MessageRecorder;
using kernel::testsupport::SeenMessage;

const char16_t kWend2[] = u"<Configuration><Wend_Level>Wend2</Wend_Level></Configuration>";
const char16_t kWend38[] = u"<Configuration><Wend_Level>Wend38</Wend_Level></Configuration>";
// Unlike the others this one carries a compatibility header: put_Configuration answers E_POINTER
// for a level 4.5 text without it.
const char16_t kWend45[] =
    u"<Configuration><Wend_Level>Wend45</Wend_Level><compatibility_header><module_name>ECM"
    u"</module_name></compatibility_header></Configuration>";

// The identifiers of the messages that arrived up to and including `last`.
std::vector<int32_t> messagesUpTo(MessageRecorder& recorder, int32_t last) {
    // Each round asks for one message more than the last snapshot held: after three seen, n
    // becomes 3 and ++n makes it 4. The loop ends only through the return, so `last` must be a
    // message that the tested call is bound to post.
    for (std::size_t n = 1;; ++n) {
        const std::vector<SeenMessage> seen = recorder.waitFor(n);
        std::vector<int32_t> ids;
        for (const SeenMessage& m : seen) ids.push_back(m.identifier);
        if (std::find(ids.begin(), ids.end(), last) != ids.end()) return ids;
        n = seen.size();
    }
}

// A property read by name through IDispatch.
HRESULT getProperty(IDispatch* object, const char16_t* name, com::Variant& result) {
    // GetIDsOfNames takes an array of non-const names, though the name is input only; the casts
    // satisfy the signature.
    LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<const OLECHAR*>(name))};
    DISPID id = 0;
    const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0x0409, &id);
    // An unknown name is reported with its own code, and Invoke is not called with a meaningless
    // identifier.
    if (FAILED(hr)) return hr;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return object->Invoke(id, IID_NULL, 0x0409, DISPATCH_PROPERTYGET, &none, result.out(), nullptr,
                          nullptr);
}

// Relies on the numbering of the messages: progress identifiers start at MSG_PROG_LOAD_HDR_REC and
// everything below is dropped. Order and repeats are kept, since the tests compare the whole
// sequence.
std::vector<int32_t> progressOnly(const std::vector<int32_t>& ids) {
    std::vector<int32_t> out;
    for (int32_t id : ids)
        if (id >= MSG_PROG_LOAD_HDR_REC) out.push_back(id);
    return out;
}

// One component seen through four of its interfaces. The helpers read through these members, so a
// test that turns to another image must reassign file_, headers_ and blocks_ together, or the
// helpers mix two images.
class ImageComponent : public ImageTest {
  protected:
    // EXPECT_EQ rather than ASSERT_EQ, because the fatal assertions return from the function and
    // cannot be used in a constructor.
    ImageComponent() {
        EXPECT_EQ(com::createInstance("Halvard.QzCalBinImage", file_), S_OK);
        headers_ = file_.as<IQzHeaderRecords>();
        symbolic_ = file_.as<IQzSymbolicInit>();
        blocks_ = file_.as<IQzBinImage>();
    }

    std::string write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = folder_ / name;
        // Binary mode keeps the line ends of the text byte for byte, and the temporary stream is
        // closed at the end of this statement, before the path is handed to a reader.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    HRESULT read(const std::string& path) { return file_->ReadFile(com::Bstr(path)); }
    // Overwriting is allowed by default; a test of the refusal passes 0.
    HRESULT writeTo(const std::string& path, int32_t overwrite = 1) {
        return file_->WriteFile(com::Bstr(path), overwrite);
    }
    std::vector<std::string> headerRecords() {
        int32_t count = 0;
        EXPECT_EQ(headers_->get_CalHeaderCount(&count), S_OK);
        std::vector<std::string> out;
        // Indexes run from 0 to count - 1, and the text comes back in a fresh string on each turn.
        for (int32_t i = 0; i < count; ++i) {
            com::Bstr text;
            EXPECT_EQ(headers_->GetCalHeader(i, text.out()), S_OK);
            out.push_back(text.ansi());
        }
        return out;
    }
    std::vector<Block> layout() {
        int32_t count = 0;
        EXPECT_EQ(blocks_->get_ImageCount(&count), S_OK);
        std::vector<Block> out;
        for (int32_t i = 0; i < count; ++i) {
            QzBinImageData data;
            EXPECT_EQ(blocks_->GetImageDataByIndex(i, &data), S_OK);
            out.push_back({uint32_t(data.lAddress), bytesOf(data.vtData)});
            // The bytes have been copied into `out`; the array received is the caller's to free,
            // once for each block.
            VariantClear(&data.vtData);
        }
        return out;
    }
    // Declared before the interface pointers, so it is destroyed after them and the component is
    // released first.
    testsupport::TempFolder folder_{"calbinimage"};
    com::Ptr<IQzFile> file_;
    com::Ptr<IQzHeaderRecords> headers_;
    com::Ptr<IQzSymbolicInit> symbolic_;
    com::Ptr<IQzBinImage> blocks_;
};

TEST_F(ImageComponent, ChoosesItsFormatOnceFromTheConfiguration) {
    com::Bstr text;
    // No format exists until a configuration or a file chooses one, and the getter has nothing to
    // ask.
    EXPECT_EQ(file_->get_Configuration(text.out()), E_FAIL);
    EXPECT_EQ(threadFailure().chain.front(), "m_CalBinImageImpl is NULL");

    EXPECT_EQ(file_->put_Configuration(com::Bstr(u"")), E_INVALIDARG);
    // The chain starts with the message, followed by the member that it passed through.
    EXPECT_EQ(threadFailure().chain,
              (std::vector<std::string>{"Invalid Pointer.", "QzCalBinImage::put_Configuration"}));
    // An unknown level creates no format and does not block the next attempt, as the following
    // put_Configuration shows.
    EXPECT_EQ(file_->put_Configuration(
                  com::Bstr(u"<Configuration><Wend_Level>Wend39</Wend_Level></Configuration>")),
              E_FAIL);
    EXPECT_EQ(threadFailure().chain.front(), "Unable to create implementation class.");

    ASSERT_EQ(file_->put_Configuration(com::Bstr(kWend2)), S_OK);
    // Succeeds although the level differs: the text is stored, but the format object is not
    // exchanged.
    ASSERT_EQ(file_->put_Configuration(com::Bstr(kWend38)), S_OK);
    // Still the level 2.0 object: it keeps the text given and hangs nothing into a tree.
    ASSERT_EQ(file_->get_Configuration(text.out()), S_OK);
    EXPECT_EQ(text.view(), kWend38);
    com::Ptr<IQzSymbolicTree> tree;
    ASSERT_EQ(com::createInstance("Halvard.SymbolicTree", tree), S_OK);
    // This is how the test tells the formats apart: a level 3.8 image can be attached to a tree, a
    // level 2.0 image cannot.
    EXPECT_EQ(symbolic_->AttachToTree(tree, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(threadFailure().chain.front(), "Not implemented");
}

TEST_F(ImageComponent, ReadsFilesOfEachLevelWithTheirProgress) {
    struct Case {
        const char* level;
        std::string text;
        std::vector<int32_t> progress;
    } const cases[] = {
        {"2.0", joined(kGolden, "\r\n"), {54, 55, 61, 56, 50, 51, 57}},
        {"4.5", golden45(), {54, 55, 61, 56, 50, 51, 57}},
        {"3.8", golden38(), {54, 55, 61, 56, 54, 50, 51, 57}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // A fresh image for each case, because the first file read fixes the level for good.
        com::Ptr<IQzFile> image;
        ASSERT_EQ(com::createInstance("Halvard.QzCalBinImage", image), S_OK);
        const std::string path = write(std::string("file") + c.level, c.text);
        MessageRecorder recorder;
        ASSERT_EQ(image->ReadFile(com::Bstr(path)), S_OK);
        // Waits for the completion message before comparing, because messages may still be
        // arriving when ReadFile has returned.
        EXPECT_EQ(progressOnly(messagesUpTo(recorder, MSG_PROG_COMPLETE_LOAD)), c.progress);
        int32_t address = 0;
        // After a load the current block is the first one, with no selection made.
        ASSERT_EQ(image.as<IQzBinImage>()->get_ImageAddress(&address), S_OK);
        EXPECT_EQ(address, 0x0100);
    }
}

TEST_F(ImageComponent, RefusesMissingAndDamagedFiles) {
    struct Case {
        const char* name;
        std::string path;
        HRESULT hr;
        int32_t message;
    };
    std::string damaged = golden38();
    // One letter is exchanged and the length stays the same, so the file keeps its structure and
    // only the checksum no longer matches. This relies on the level 3.8 text containing "ECM".
    damaged[damaged.find("ECM")] = 'F';
    const Case cases[] = {
        {"missing", (folder_ / "missing.cal").string(), STG_E_FILENOTFOUND,
         MSG_DIAG_FILE_NOT_FOUND},
        {"wrong checksum", write("damaged.cal", damaged), STG_E_INVALIDHEADER,
         MSG_DIAG_FILE_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder recorder;
        // The code returned and the message posted are separate reports of one failure, and each
        // cause has its own pair.
        EXPECT_EQ(read(c.path), c.hr);
        waitForMessage(recorder, c.message);
    }
    // Once the level is fixed, a file of another level does not load.
    ASSERT_EQ(read(write("file20.cal", joined(kGolden, "\r\n"))), S_OK);
    EXPECT_EQ(read(write("file38.cal", golden38())), E_UNEXPECTED);
}

TEST_F(ImageComponent, FailsWithTheReasonWhenTheCompatibilityHeaderIsNoXml) {
    std::vector<std::string> unclosed = kHeader45;
    // Without its last line the header's XML is not closed.
    unclosed.pop_back();
    MessageRecorder recorder;
    EXPECT_EQ(read(write("unclosed.cal", file45(unclosed, kDataRecords))), E_FAIL);
    // Three entries: the parser's reason, the format's function that raised it, and the
    // component's member that the caller used. The reason has to stay in front as it passes
    // through the layers.
    EXPECT_EQ(threadFailure().chain,
              (std::vector<std::string>{"Unable to read the XML file.",
                                        "CCalBinImageWend45Impl::throwIXMLDOMParseError",
                                        "QzCalBinImage::ReadFile"}));
    waitForMessage(recorder, MSG_DIAG_FILE_FORMAT);
}

TEST_F(ImageComponent, DescribesFilesWithoutLoadingThem) {
    const std::string path38 = write("file38.cal", golden38());
    const std::string path20 = write("file20.cal", joined(kGolden, "\r\n"));
    ASSERT_EQ(read(path38), S_OK);
    std::filesystem::remove(path38);  // the loaded file's information is kept

    com::Bstr text;
    // The file is gone, so this answer can come only from what was kept at the load.
    ASSERT_EQ(file_->ReadFileDescription(com::Bstr(path38), text.out()), S_OK);
    EXPECT_EQ(text.ansi(), "Test file");
    // Another path than the loaded one is read from disk, although its level differs from that of
    // the loaded image.
    ASSERT_EQ(file_->ReadFileDescription(com::Bstr(path20), text.out()), S_OK);
    EXPECT_EQ(text.ansi(), "Wend2 Calibration File");
    ASSERT_EQ(file_->ReadFileVersion(com::Bstr(path20), text.out()), S_OK);
    EXPECT_EQ(text.ansi(), "2.0");
    // Still the version of the loaded level 3.8 file: asking about other files has not replaced
    // its information.
    ASSERT_EQ(file_->get_FileVersion(text.out()), S_OK);
    EXPECT_EQ(text.ansi(), "01020304");
    EXPECT_EQ(file_->ReadFileVersion(com::Bstr(path20), nullptr), E_POINTER);

    const std::string path45 = write("file45.cal", golden45());
    ASSERT_EQ(file_->ReadFileVersion(com::Bstr(path45), text.out()), S_OK);
    EXPECT_EQ(text.ansi(), "01.02.03.04");
    EXPECT_EQ(file_->VerifyFile(com::Bstr(path45), com::Bstr(u"01.02.03.04")), S_OK);
    EXPECT_EQ(file_->VerifyFile(com::Bstr(path45), com::Bstr(u"0")), E_FAIL);
    EXPECT_EQ(threadFailure().chain.front(), "Location version older.");
    EXPECT_EQ(file_->VerifyFile(com::Bstr(path45), com::Bstr(u"9")), E_FAIL);
    EXPECT_EQ(threadFailure().chain.front(), "Location version newer.");
}

TEST_F(ImageComponent, RefusesWritesThatWouldLoseAFile) {
    const std::string target = write("target.cal", golden38());
    // Overwriting is allowed here, so the refusal is due to the empty image alone.
    EXPECT_EQ(writeTo(target), E_FAIL);
    EXPECT_EQ(threadFailure().chain.front(), "The calibration image list is empty.");

    ASSERT_EQ(file_->put_Configuration(com::Bstr(kWend45)), S_OK);
    ASSERT_EQ(blocks_->AddImageData(0x100, record(0x100, counting(8))), S_OK);
    // The image now has a block, which leaves the existing target as the only obstacle.
    EXPECT_EQ(writeTo(target, 0), E_FAIL);
    EXPECT_EQ(threadFailure().chain.front(), "Cannot overwrite existing file.");

    // A level 4.5 image that knows no compatibility header fails once the temporary file is
    // open: the target stays as it was and no temporary file is left.
    com::Ptr<IQzFile> empty;
    ASSERT_EQ(com::createInstance("Halvard.QzCalBinImage", empty), S_OK);
    // Fails for the missing header but leaves the level 4.5 format in place. The write below
    // therefore gets past the early checks and breaks off in the middle.
    EXPECT_EQ(empty->put_Configuration(
                  com::Bstr(u"<Configuration><Wend_Level>Wend45</Wend_Level></Configuration>")),
              E_POINTER);
    ASSERT_EQ(empty.as<IQzBinImage>()->AddImageData(0x100, record(0x100, counting(8))), S_OK);
    MessageRecorder recorder;
    // Overwriting is permitted, so only the detour through a temporary file keeps the target whole
    // when the write fails.
    EXPECT_EQ(empty->WriteFile(com::Bstr(target), 1), E_FAIL);
    EXPECT_EQ(threadFailure().chain.front(), "Unable to write calibration file.");
    EXPECT_EQ(waitForMessage(recorder, MSG_DIAG_WRITE_CAL_ERROR).text,
              "Unable to write calibration file.");
    EXPECT_EQ(testsupport::readFile(target), golden38());
    // Lists the whole folder instead of looking for one name, so a leftover temporary file is
    // noticed whatever it is called.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"target.cal"});
}

TEST_F(ImageComponent, ReadsWhatItWroteAtEachLevel) {
    struct Case {
        const char* level;
        std::string text;
        // Where the checksum is kept depends on the level, so each case names the mode that its
        // written file is checked with.
        int mode;
    } const cases[] = {
        {"2.0", joined(kGolden, "\r\n"), util::kCheckHexHeader},
        {"3.8", golden38(), util::kCheckFirstLine},
        {"4.5", golden45(), util::kCheckFirstLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        com::Ptr<IQzFile> image;
        ASSERT_EQ(com::createInstance("Halvard.QzCalBinImage", image), S_OK);
        ASSERT_EQ(image->ReadFile(com::Bstr(write(std::string("in") + c.level, c.text))), S_OK);
        // layout() and headerRecords() read through the members, so these are turned to the image
        // of this case. symbolic_ still belongs to the fixture's first image and is not used here.
        file_ = image;
        headers_ = image.as<IQzHeaderRecords>();
        blocks_ = image.as<IQzBinImage>();
        // Adds something the input lacks: an address above 0xFFFF and a length that leaves a
        // remainder of 6 bytes when cut into pieces of 16 or 32.
        ASSERT_EQ(blocks_->AddImageData(0x30000, record(0x30000, counting(70))), S_OK);
        // Taken after the block is added and before the write, so the state compared is the one
        // that was written.
        const std::vector<Block> before = layout();
        const std::vector<std::string> headers = headerRecords();

        const std::string out = (folder_ / (std::string("out") + c.level)).string();
        ASSERT_EQ(image->WriteFile(com::Bstr(out), 0), S_OK);
        // Writing must not alter the image's own header records.
        EXPECT_EQ(headerRecords(), headers);
        EXPECT_TRUE(util::CheckFileChecksumFile(out, c.mode, 1));

        // A second image, so the comparison rests on the content of the file and not on what the
        // writer still holds in memory.
        com::Ptr<IQzFile> again;
        ASSERT_EQ(com::createInstance("Halvard.QzCalBinImage", again), S_OK);
        ASSERT_EQ(again->ReadFile(com::Bstr(out)), S_OK);
        file_ = again;
        headers_ = again.as<IQzHeaderRecords>();
        blocks_ = again.as<IQzBinImage>();
        EXPECT_EQ(layout(), before);
        EXPECT_EQ(headerRecords(), headers);
    }
}

// Files in folders named outside ASCII, handed over as wide text as a client gives them:
// accented letters and letters that Windows-1252 lacks are read, written and read back.
TEST_F(ImageComponent, ReadsAndWritesFilesInFoldersNamedOutsideAscii) {
    // The first literal is split after \x9C because 'b' is a hex digit and would be read as part
    // of the escape.
    const char* const folders[] = {
        "\xC3\x9C" "bungen",                                                  // Übungen
        "\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8",  // Загрузки
    };
    for (const char* name : folders) {
        SCOPED_TRACE(name);
        // Relies on std::filesystem using UTF-8 for narrow strings: the name goes in as UTF-8
        // bytes, and string() below is passed on to fromUtf8.
        const std::filesystem::path folder = folder_.path() / name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "in.cal", std::ios::binary) << golden38();
        com::Ptr<IQzFile> image;
        ASSERT_EQ(com::createInstance("Halvard.QzCalBinImage", image), S_OK);
        ASSERT_EQ(image->ReadFile(com::Bstr::fromUtf8((folder / "in.cal").string())), S_OK);
        ASSERT_EQ(image->WriteFile(com::Bstr::fromUtf8((folder / "out.cal").string()), 0), S_OK);
        // Checked through the path object, so a file that had been written under a mangled name
        // would not be found here.
        EXPECT_TRUE(util::CheckFileChecksumFile(folder / "out.cal", util::kCheckFirstLine, 1));
        com::Ptr<IQzFile> again;
        ASSERT_EQ(com::createInstance("Halvard.QzCalBinImage", again), S_OK);
        EXPECT_EQ(again->ReadFile(com::Bstr::fromUtf8((folder / "out.cal").string())), S_OK);
    }
    // Two names the code page spells alike ("???.cal") are two files: the loaded one's
    // information is not given for the other.
    const std::filesystem::path home = folder_.path() / "\xD0\x94\xD0\xBE\xD0\xBC.cal";   // Дом
    const std::filesystem::path smoke = folder_.path() / "\xD0\x94\xD1\x8B\xD0\xBC.cal";  // Дым
    std::ofstream(home, std::ios::binary) << golden38();
    std::ofstream(smoke, std::ios::binary) << joined(kGolden, "\r\n");
    // Loads the level 3.8 file; its description would be the answer if the two paths were compared
    // after conversion to the code page.
    ASSERT_EQ(file_->ReadFile(com::Bstr::fromUtf8(home.string())), S_OK);
    com::Bstr text;
    // The level 2.0 text proves that the second file was opened and the kept information was not
    // used.
    ASSERT_EQ(file_->ReadFileDescription(com::Bstr::fromUtf8(smoke.string()), text.out()), S_OK);
    EXPECT_EQ(text.ansi(), "Wend2 Calibration File");
}

// A level 4.5 header of 1,500 characters: written (its file checksum stamped over every
// line) and read back whole.
TEST_F(ImageComponent, WritesAndReadsBackALongCompatibilityHeader) {
    std::string elements;
    // An element with a one-digit number has 8 + 90 + 9 = 107 characters, one with two digits 109.
    // Ten of the first and four of the second make 1506, so the loop stops after item_13.
    for (int i = 0; elements.size() < 1500; ++i)
        elements += "<item_" + std::to_string(i) + ">" + std::string(90, 'v') + "</item_" +
                    std::to_string(i) + ">";
    const std::string configuration = "<Configuration><Wend_Level>Wend45</Wend_Level>"
                                      "<compatibility_header>" +
                                      elements + "</compatibility_header></Configuration>";
    ASSERT_EQ(file_->put_Configuration(com::Bstr(configuration)), S_OK);
    // An image without blocks is refused by WriteFile, so one small block is needed.
    ASSERT_EQ(blocks_->AddImageData(0x100, record(0x100, counting(8))), S_OK);
    const std::string out = (folder_ / "long.cal").string();
    ASSERT_EQ(writeTo(out), S_OK);
    EXPECT_TRUE(util::CheckFileChecksumFile(out, util::kCheckFirstLine, 1));

    com::Ptr<IQzFile> again;
    ASSERT_EQ(com::createInstance("Halvard.QzCalBinImage", again), S_OK);
    ASSERT_EQ(again->ReadFile(com::Bstr(out)), S_OK);
    com::Bstr text;
    ASSERT_EQ(again->get_Configuration(text.out()), S_OK);
    // Compared character for character: a break, a blank or a lost piece where the long header was
    // divided into lines would show here.
    EXPECT_EQ(text.ansi(), configuration);
}

TEST_F(ImageComponent, AppendsCheckedHeaderRecordsAtLevelsThatKeepThem) {
    // Before a level is chosen there is no format to take the record.
    EXPECT_EQ(headers_->AppendCalHeader(com::Bstr(kCalHeader)), E_POINTER);

    ASSERT_EQ(read(write("in.cal", golden38())), S_OK);
    // Removes the records that came with the file, so the list below holds only what is appended
    // here.
    ASSERT_EQ(headers_->ClearCalHeaders(), S_OK);
    ASSERT_EQ(headers_->AppendCalHeader(com::Bstr(kCalHeader)), S_OK);
    EXPECT_EQ(headerRecords(), std::vector<std::string>{kCalHeader});
    std::string wrongDigits = kCalHeader;
    // Only the two last digits change, so the record keeps its length and form and fails on these
    // digits alone.
    wrongDigits.replace(wrongDigits.size() - 2, 2, "EC");
    EXPECT_EQ(headers_->AppendCalHeader(com::Bstr(wrongDigits)), E_INVALIDARG);
    MessageRecorder recorder;
    // An Intel HEX end record whose own checksum is right (01 + FF = 100 hex). It is still refused
    // as a header record, with the bad-checksum message.
    EXPECT_EQ(headers_->AppendCalHeader(com::Bstr(u":00000001FF")), E_INVALIDARG);
    waitForMessage(recorder, MSG_DIAG_BAD_CHKSUM);
    EXPECT_EQ(headers_->AppendCalHeader(com::Bstr(u"")), E_INVALIDARG);
    // None of the three refused records was added.
    EXPECT_EQ(headerRecords(), std::vector<std::string>{kCalHeader});

    com::Bstr text;
    // One record is present, so 0 is the only valid index; -1 and 1 test both sides of it.
    EXPECT_EQ(headers_->GetCalHeader(-1, text.out()), E_INVALIDARG);
    EXPECT_EQ(headers_->GetCalHeader(1, text.out()), E_INVALIDARG);
    EXPECT_EQ(headers_->GetCalHeader(0, nullptr), E_POINTER);
    EXPECT_EQ(symbolic_->TransformDescriptor(nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);

    com::Ptr<IQzFile> image45;
    // A level 4.5 image refuses even the record that level 3.8 accepted; the message gives the
    // reason, the code says only E_NOTIMPL.
    ASSERT_EQ(com::createInstance("Halvard.QzCalBinImage", image45), S_OK);
    ASSERT_EQ(image45->put_Configuration(com::Bstr(kWend45)), S_OK);
    EXPECT_EQ(image45.as<IQzHeaderRecords>()->AppendCalHeader(com::Bstr(kCalHeader)), E_NOTIMPL);
    EXPECT_EQ(waitForMessage(recorder, MSG_DIAG_FILE_FORMAT).text,
              "Attempt to add cal header record is denied. Not Allowed for Wend4.5");
}

TEST_F(ImageComponent, WritesAFreshMasterRecordInFrontOfTheHeaders) {
    ASSERT_EQ(read(write("in.cal", golden38())), S_OK);
    ASSERT_EQ(headers_->ClearCalHeaders(), S_OK);
    // The same record three times: equal records are not folded into one.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(headers_->AppendCalHeader(com::Bstr(kCalHeader)), S_OK);
    const std::string out = (folder_ / "out.cal").string();
    ASSERT_EQ(writeTo(out), S_OK);
    const std::string written = testsupport::readFile(out);
    // Fixes the place as well as the text: the master record follows the section line directly,
    // and the first appended header comes right after it.
    EXPECT_NE(written.find("[Data Records]\r\n:040000FF03000000FA\r\n" + kCalHeader),
              std::string::npos);
    // The master record belongs to the file alone; the image's own list still has the three that
    // were appended.
    EXPECT_EQ(headerRecords().size(), 3u);
}

TEST_F(ImageComponent, HangsTheFileHeaderIntoATreeUnderCalHeaders) {
    struct Case {
        const char* level;
        std::string text;
        const char16_t* path;
        const char* value;
    } const cases[] = {
        {"3.8", golden38(), u"CalHeaders.CalibrationVersion", "01020304"},
        {"4.5", golden45(), u"CalHeaders.calibration_version", "01.02.03.04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        com::Ptr<IQzFile> image;
        ASSERT_EQ(com::createInstance("Halvard.QzCalBinImage", image), S_OK);
        ASSERT_EQ(image->ReadFile(com::Bstr(write(c.level, c.text))), S_OK);
        com::Ptr<IQzSymbolicTree> tree;
        ASSERT_EQ(com::createInstance("Halvard.SymbolicTree", tree), S_OK);
        // The file must be loaded first, since the items are made from its header.
        ASSERT_EQ(image.as<IQzSymbolicInit>()->AttachToTree(tree, com::Bstr(u""), nullptr), S_OK);
        EXPECT_EQ(treeItemValue(tree, c.path), c.value);
    }
    // symbolic_ is the fixture's own image, which this test never configured or loaded; a null
    // tree gives E_FAIL there.
    EXPECT_EQ(symbolic_->AttachToTree(nullptr, nullptr, nullptr), E_FAIL);
}

TEST_F(ImageComponent, AnswersItsFileMembersByName) {
    com::Variant extensions;
    // Answered without a configuration or a file.
    ASSERT_EQ(file_->get_FileExtensions(extensions.ptr()), S_OK);
    ASSERT_EQ(extensions.get().vt, VT_ARRAY | VT_VARIANT);
    int32_t index = 0;
    com::Variant star;
    // SafeArrayGetElement copies the element, so `star` owns its string apart from the array.
    ASSERT_EQ(SafeArrayGetElement(extensions.get().parray, &index, star.ptr()), S_OK);
    EXPECT_EQ(com::Bstr::copyOf(star.get().bstrVal).ansi(), "*");
    int32_t upper = -1;
    ASSERT_EQ(SafeArrayGetUBound(extensions.get().parray, 1, &upper), S_OK);
    // Index 0 was readable and the upper bound is 0, so "*" is the only entry.
    EXPECT_EQ(upper, 0);

    com::Ptr<IDispatch> dispatch = file_.as<IDispatch>();
    struct Case {
        const char16_t* name;
        int32_t value;
    } const properties[] = {
        {u"CanRead", -1}, {u"CanWrite", -1}, {u"Group", -1}, {u"CalHeaderCount", 0}};
    for (const Case& c : properties) {
        com::Variant result;
        ASSERT_EQ(getProperty(dispatch, c.name, result), S_OK) << com::Bstr(c.name).ansi();
        EXPECT_EQ(result.get().lVal, c.value);
    }
    com::Variant description;
    ASSERT_EQ(getProperty(dispatch, u"Description", description), S_OK);
    // SysStringLen gives 0 for a null BSTR too, so either form of an empty description passes.
    EXPECT_EQ(SysStringLen(description.get().bstrVal), 0u);
    com::Variant version;
    ASSERT_EQ(getProperty(dispatch, u"Version", version), S_OK);
    EXPECT_EQ(com::bstrToAnsi(version.get().bstrVal), "1.0.0.0");

    LPOLESTR name = const_cast<LPOLESTR>(u"ImageCount");
    DISPID id = 0;
    // The merged IDispatch covers the file and header record members, as CalHeaderCount above
    // shows, but not the block list: ImageCount has to be reached through IQzBinImage.
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // S_FALSE is the regular answer for an interface without rich error information, so the second
    // check is no failure of the call.
    EXPECT_EQ(file_.as<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(iidOf<IQzFile>()), S_OK);
    EXPECT_EQ(file_.as<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(iidOf<IQzAssignMsgGroup>()),
              S_FALSE);
}

}  // namespace
}  // namespace image::test
