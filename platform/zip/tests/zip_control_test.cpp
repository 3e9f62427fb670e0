// The zip control through its COM interface: round trips to a folder and to memory with a
// password, what the events let a sink decide, the disk request, and the result codes of
// the failures a caller meets.
#include "zip_fixtures.h"

namespace zipctl::test {
namespace {

// The same CLSID that creates an object must fail the ProgID lookup, which shows that the class is
// registered and just the ProgID is absent.
TEST_F(ZipControlTest, IsFoundByItsClsidAndHasNoProgId) {
    com::Ptr<IZipControl> other;
    EXPECT_EQ(com::createInstance(CLSID_ZipControl, other), S_OK);
    EXPECT_NE(other.get(), control_.get());  // a new object per creation
    LPOLESTR progId = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(CLSID_ZipControl, &progId), REGDB_E_CLASSNOTREG);
}

// One archive goes through the whole test: packed with a password, refused without it and with a
// wrong one, then unpacked. The control keeps its properties between calls, so each phase sets
// just what changes.
TEST_F(ZipControlTest, PasswordRoundTripToAFolderKeepsPathsAndBytes) {
    // The explicit length of 9 is needed because a string built from the bare literal would end at
    // its leading zero byte. The NUL, 0xFF and CR LF would show up any text conversion on the way.
    const std::string binary("\x00\x01\xff zip\r\n", 9);
    writeFile(path("work/report.txt"), "report body");
    writeFile(path("work/logs/a.log"), binary);
    writeFile(path("work/logs/b.log"), std::string(100000, 'x'));
    writeFile(path("work/logs/c.txt"), "not taken");
    ASSERT_EQ(control_->put_ZipFile(text(path("out/archive.zip"))), S_OK);
    fs::create_directories(path("out"));
    ASSERT_EQ(control_->put_Password(com::Bstr("s3cret")), S_OK);
    // The second pattern mixes both separators and has its extension in capitals, so it matches
    // a.log and b.log just if separators are treated alike and case is ignored. c.txt must stay
    // out.
    files({"./report.txt", "./logs\\*.LOG"});
    ASSERT_EQ(zip(), ZR_OK);
    EXPECT_EQ(listing(), (std::vector<std::string>{"report.txt", "logs/a.log", "logs/b.log"}));

    // Without the password nothing is written, not even a part of a file.
    ASSERT_EQ(control_->put_Password(com::Bstr("")), S_OK);
    ASSERT_EQ(control_->put_ExtractFolder(text(path("dest"))), S_OK);
    files({"*.*"});
    EXPECT_EQ(unzip(), ZR_PASSWORD);
    EXPECT_EQ(treeOf(path("dest")), std::set<std::string>{});
    // A wrong password gives the same code as a missing one: libzip has two error numbers for
    // them, and the control's table joins them.
    ASSERT_EQ(control_->put_Password(com::Bstr("wrong")), S_OK);
    EXPECT_EQ(unzip(), ZR_PASSWORD);
    EXPECT_EQ(treeOf(path("dest")), std::set<std::string>{});

    ASSERT_EQ(control_->put_Password(com::Bstr("s3cret")), S_OK);
    // Drops whatever the refused runs announced, so that the comparison below covers the next run
    // alone.
    sink_->announced.clear();
    ASSERT_EQ(unzip(), ZR_OK);
    EXPECT_EQ(sink_->announced,
              (std::vector<std::string>{"report.txt", "logs/a.log", "logs/b.log"}));
    EXPECT_EQ(treeOf(path("dest")),
              (std::set<std::string>{"report.txt", "logs", "logs/a.log", "logs/b.log"}));
    EXPECT_EQ(readFile(path("dest/report.txt")), "report body");
    EXPECT_EQ(readFile(path("dest/logs/a.log")), binary);
    EXPECT_EQ(readFile(path("dest/logs/b.log")), std::string(100000, 'x'));

    com::Ptr<IZipContents> contents;
    int32_t result = -1;
    ASSERT_EQ(control_->ListContents(contents.put(), &result), S_OK);
    com::Ptr<IZipContentItem> item;
    ASSERT_EQ(contents->get_Item(1, item.put()), S_OK);
    VARIANT_BOOL encrypted = VARIANT_FALSE;
    EXPECT_EQ(item->get_Encrypted(&encrypted), S_OK);
    EXPECT_EQ(encrypted, VARIANT_TRUE);
    // The archive has three entries, so 4 and 0 are the nearest indexes outside the range on
    // either side.
    EXPECT_EQ(contents->get_Item(4, item.put()), DISP_E_BADINDEX);
    EXPECT_EQ(contents->get_Item(0, item.put()), DISP_E_BADINDEX);
}

TEST_F(ZipControlTest, SinkSendsFilesToMemoryOrSkipsThem) {
    writeFile(path("work/one.txt"), "first");
    writeFile(path("work/two.txt"), "second");
    writeFile(path("work/three.txt"), "third");
    ASSERT_EQ(control_->put_ZipFile(text(path("a.zip"))), S_OK);
    // Storing replaces the default deflate, so this round trip covers the other compression
    // method.
    ASSERT_EQ(control_->put_CompressionMethod(ZIP_METHOD_STORE), S_OK);
    files({"one.txt", "two.txt", "three.txt"});
    ASSERT_EQ(zip(), ZR_OK);

    sink_->toMemory = {"one.txt"};
    sink_->skip = {"three.txt"};
    ASSERT_EQ(control_->put_ExtractFolder(text(path("dest"))), S_OK);
    // An empty list takes every entry, which leaves the choice to the sink: one.txt goes to
    // memory, two.txt to disk, and three.txt must appear in neither place.
    files({});
    ASSERT_EQ(unzip(), ZR_OK);
    EXPECT_EQ(sink_->memory, (std::map<std::string, std::string>{{"one.txt", "first"}}));
    EXPECT_EQ(treeOf(path("dest")), std::set<std::string>{"two.txt"});

    // Everything to memory: no extraction folder is needed.
    sink_->toMemory = {"one.txt", "two.txt", "three.txt"};
    sink_->skip.clear();
    sink_->memory.clear();
    ASSERT_EQ(control_->put_ExtractFolder(com::Bstr("")), S_OK);
    // The pattern leaves out one.txt although the sink would send it to memory: the list is
    // applied before the sink's answer counts. The expected map is sorted by name, so it says
    // nothing about the order of the events.
    files({"t*.txt"});
    ASSERT_EQ(unzip(), ZR_OK);
    EXPECT_EQ(sink_->memory,
              (std::map<std::string, std::string>{{"three.txt", "third"}, {"two.txt", "second"}}));
    // With no file sent to memory, the same job now needs the folder that was emptied above.
    sink_->toMemory.clear();
    EXPECT_EQ(unzip(), ZR_NO_EXTRACT_FOLDER);
}

TEST_F(ZipControlTest, SpanningAsksForTheDiskAndStopsWithoutIt) {
    writeFile(path("work/a.txt"), "a");
    ASSERT_EQ(control_->put_ZipFile(text(path("span.zip"))), S_OK);
    // Stored as 1, not VARIANT_TRUE, which is -1: a non-zero value is enough to switch the flag
    // on.
    ASSERT_EQ(control_->put_Spanning(1), S_OK);
    files({"a.txt"});

    sink_->diskAnswer = VARIANT_FALSE;
    EXPECT_EQ(zip(), ZR_DISK_NOT_INSERTED);
    // The refusal has to come before the archive is created.
    EXPECT_FALSE(fs::exists(path("span.zip")));
    sink_->diskAnswer = VARIANT_TRUE;
    EXPECT_EQ(zip(), ZR_OK);
    // Both calls asked, the refused one included, and each asked for disk 1.
    EXPECT_EQ(sink_->disks, (std::vector<int32_t>{1, 1}));

    ASSERT_EQ(control_->put_ExtractFolder(text(path("dest"))), S_OK);
    sink_->diskAnswer = VARIANT_FALSE;
    // The archive exists by now, so this result comes from the sink's answer and not from a failed
    // open.
    EXPECT_EQ(unzip(), ZR_DISK_NOT_INSERTED);
    EXPECT_FALSE(fs::exists(path("dest/a.txt")));

    // Nobody listening is nobody inserting the disk.
    point_->Unadvise(cookie_);
    EXPECT_EQ(unzip(), ZR_DISK_NOT_INSERTED);
    // Connects the sink again and renews cookie_, leaving the fixture as the test found it.
    EXPECT_EQ(point_->Advise(sink_->controllingUnknown(), &cookie_), S_OK);
}

// The options set in one phase stay on for the next, so the order of the phases matters: the
// temporary folder and the dropped paths still apply when self.zip is written.
TEST_F(ZipControlTest, OptionsOfZipAndUnzip) {
    writeFile(path("work/sub/a.txt"), "new");
    ASSERT_EQ(control_->put_ZipFile(text(path("o.zip"))), S_OK);

    // Without preserved paths only the name is stored; with DeleteAfter the source goes once
    // the archive is written; with a temporary folder the archive is built there.
    fs::create_directories(path("tmp"));
    ASSERT_EQ(control_->put_PreservePaths(VARIANT_FALSE), S_OK);
    ASSERT_EQ(control_->put_DeleteAfter(VARIANT_TRUE), S_OK);
    ASSERT_EQ(control_->put_UseTempFolder(VARIANT_TRUE), S_OK);
    ASSERT_EQ(control_->put_TempFolder(text(path("tmp"))), S_OK);
    files({"sub/a.txt"});
    ASSERT_EQ(zip(), ZR_OK);
    // The list also filters the listing. "sub/a.txt" has a folder and would be matched against the
    // whole entry name "a.txt", so it has to go first.
    files({});
    EXPECT_EQ(listing(), std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(fs::exists(path("work/sub/a.txt")));
    // The archive was moved out of the temporary folder and nothing was left behind.
    EXPECT_EQ(treeOf(path("tmp")), std::set<std::string>{});

    // Without Overwrite an existing file stays and is reported.
    writeFile(path("dest/a.txt"), "old");
    ASSERT_EQ(control_->put_ExtractFolder(text(path("dest"))), S_OK);
    ASSERT_EQ(control_->put_Overwrite(VARIANT_FALSE), S_OK);
    files({});
    // A file that is kept counts as a warning, so the call as a whole still succeeds.
    EXPECT_EQ(unzip(), ZR_OK);
    EXPECT_EQ(readFile(path("dest/a.txt")), "old");
    EXPECT_EQ(sink_->warnings,
              (std::vector<std::pair<std::string, int32_t>>{{"a.txt", ZR_FILE_EXISTS}}));
    ASSERT_EQ(control_->put_Overwrite(VARIANT_TRUE), S_OK);
    EXPECT_EQ(unzip(), ZR_OK);
    EXPECT_EQ(readFile(path("dest/a.txt")), "new");

    // A wildcard over the archive's own folder leaves the archive out, so DeleteAfter never
    // deletes it.
    writeFile(path("work/b.txt"), "b");
    ASSERT_EQ(control_->put_ZipFile(text(path("work/self.zip"))), S_OK);
    // The first run must create self.zip with deletion off. Only then does the second run, with
    // deletion on, find the archive among the files that the wildcard covers.
    ASSERT_EQ(control_->put_DeleteAfter(VARIANT_FALSE), S_OK);
    files({"*.*"});
    ASSERT_EQ(zip(), ZR_OK);
    ASSERT_EQ(control_->put_DeleteAfter(VARIANT_TRUE), S_OK);
    ASSERT_EQ(zip(), ZR_OK);
    EXPECT_TRUE(fs::exists(path("work/self.zip")));
    EXPECT_FALSE(fs::exists(path("work/b.txt")));
    files({});
    // b.txt was added twice but is listed once, because an entry of the same name is replaced.
    EXPECT_EQ(listing(), std::vector<std::string>{"b.txt"});
}

TEST_F(ZipControlTest, PropertiesKeepWhatTheyAreGiven) {
    int32_t value = -1;
    EXPECT_EQ(control_->get_CompressionLevel(&value), S_OK);
    // 6 is the level of a new control.
    EXPECT_EQ(value, 6);
    EXPECT_EQ(control_->put_CompressionLevel(10), E_INVALIDARG);
    EXPECT_EQ(control_->put_CompressionLevel(-1), E_INVALIDARG);
    EXPECT_EQ(control_->put_CompressionLevel(0), S_OK);
    EXPECT_EQ(control_->put_CompressionMethod(12), E_INVALIDARG);
    EXPECT_EQ(control_->get_CompressionMethod(&value), S_OK);
    // The refused 12 left the earlier method in place.
    EXPECT_EQ(value, ZIP_METHOD_DEFLATE);
    EXPECT_EQ(control_->put_Options(0x18014), S_OK);
    EXPECT_EQ(control_->get_Options(&value), S_OK);
    EXPECT_EQ(value, 0x18014);
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(control_->put_Spanning(1), S_OK);
    EXPECT_EQ(control_->get_Spanning(&flag), S_OK);
    // The flag reads back as the 1 that was put, not turned into VARIANT_TRUE.
    EXPECT_EQ(flag, 1);

    // The text mixes CR LF with bare LF and holds an empty line. The list read back below has CR
    // LF throughout, no empty entry, and no trace of the refused empty one.
    EXPECT_EQ(control_->put_FilesToProcess(com::Bstr("a.txt\r\nb\\*.log\n\nc")), S_OK);
    EXPECT_EQ(control_->AddFileToProcess(com::Bstr("d")), S_OK);
    EXPECT_EQ(control_->AddFileToProcess(com::Bstr("")), E_INVALIDARG);
    com::Bstr list;
    EXPECT_EQ(control_->get_FilesToProcess(list.out()), S_OK);
    EXPECT_EQ(list.ansi(), "a.txt\r\nb\\*.log\r\nc\r\nd");
    EXPECT_EQ(control_->get_ZipFile(nullptr), E_POINTER);
}

TEST_F(ZipControlTest, FailuresGiveTheirResultCodes) {
    writeFile(path("work/a.txt"), "a");
    writeFile(path("notzip.zip"), "this is not an archive");
    struct Case {
        const char* what;
        std::string archive;
        std::vector<std::string> files;
        bool zipping;
        int32_t result;
    };
    // Three cases name the same x.zip, so one check after the loop shows that none of them left an
    // archive. In the case with gone.txt, a.txt is readable, yet the one missing file fails the
    // whole call.
    const Case cases[] = {
        {"no archive name", "", {"a.txt"}, true, ZR_NO_ARCHIVE_NAME},
        {"missing named file", path("x.zip").string(), {"a.txt", "gone.txt"}, true, ZR_READ_FILE},
        {"nothing matched", path("x.zip").string(), {"*.none"}, true, ZR_NOTHING_TO_DO},
        {"nothing listed", path("x.zip").string(), {}, true, ZR_NOTHING_TO_DO},
        {"add to a non-archive", path("notzip.zip").string(), {"a.txt"}, true, ZR_NOT_AN_ARCHIVE},
        {"missing archive", path("missing.zip").string(), {}, false, ZR_OPEN_ARCHIVE},
        {"not an archive", path("notzip.zip").string(), {}, false, ZR_NOT_AN_ARCHIVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(control_->put_ZipFile(com::Bstr::fromUtf8(c.archive)), S_OK);
        // The control keeps its list and AddFileToProcess appends, so without this each case would
        // also get the files of the cases before it.
        ASSERT_EQ(control_->put_FilesToProcess(com::Bstr(u"")), S_OK);
        for (const std::string& f : c.files)
            ASSERT_EQ(control_->AddFileToProcess(com::Bstr::fromUtf8(f)), S_OK);
        EXPECT_EQ(c.zipping ? zip() : unzip(), c.result);
        com::Bstr why;
        EXPECT_EQ(control_->ResultText(c.result, why.out()), S_OK);
        EXPECT_NE(why.ansi(), "Unknown result code.");
    }
    EXPECT_FALSE(fs::exists(path("x.zip")));
    // The failed attempt to add to this file must not change it.
    EXPECT_EQ(readFile(path("notzip.zip")), "this is not an archive");
    // The sink collected warnings over all the cases: a missing named file is reported, while a
    // wildcard that matches nothing is not.
    EXPECT_EQ(sink_->warnings,
              (std::vector<std::pair<std::string, int32_t>>{{"gone.txt", ZR_READ_FILE}}));
    com::Bstr unknown;
    EXPECT_EQ(control_->ResultText(999, unknown.out()), S_OK);
    EXPECT_EQ(unknown.ansi(), "Unknown result code.");
}

}  // namespace
}  // namespace zipctl::test
