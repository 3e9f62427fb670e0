// Extraction never writes outside its folder: hostile names and symbolic links (stored in
// the archive or already present below the folder) fail the call before anything is written.
#include "entry_names.h"
#include "zip_fixtures.h"

namespace zipctl::test {
namespace {

// Both slashes separate steps, and empty and "." steps drop out, so "./dir//a.txt" becomes
// "dir/a.txt". A ".." step refuses the name even where it would stay inside, as in "dir/..", but
// dots within a longer step, as in "..a/b..", are ordinary characters. Names with a root or a
// drive are refused, as are names with nothing left, such as "./".
TEST(ZipEntryNames, SafeRelativePaths) {
    struct Case {
        const char* name;
        const char* relative;  // null: refused
    };
    const Case cases[] = {
        {"a.txt", "a.txt"},
        {"dir/sub/a.txt", "dir/sub/a.txt"},
        {"dir\\sub\\a.txt", "dir/sub/a.txt"},
        {"./dir//a.txt", "dir/a.txt"},
        {"dir/", "dir"},
        {"..a/b..", "..a/b.."},
        {"../a.txt", nullptr},
        {"dir/../../a.txt", nullptr},
        {"dir/..", nullptr},
        {"..\\a.txt", nullptr},
        {"/etc/passwd", nullptr},
        {"\\windows\\a", nullptr},
        {"C:a.txt", nullptr},
        {"c:\\a.txt", nullptr},
        {"", nullptr},
        {"./", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto relative = safeRelativePath(c.name);
        if (c.relative) {
            // ASSERT rather than EXPECT, as the next line dereferences the result.
            ASSERT_TRUE(relative);
            EXPECT_EQ(relative->string(), c.relative);
        } else {
            EXPECT_FALSE(relative);
        }
    }
}

TEST(ZipEntryNames, PatternsAndStoredNames) {
    // As in DOS, "*.*" also takes names without a dot.
    EXPECT_TRUE(entrySelected({"*.*"}, "dir/noextension"));
    // No patterns at all means every entry is selected.
    EXPECT_TRUE(entrySelected({}, "anything"));
    EXPECT_TRUE(entrySelected({"*.TXT"}, "dir/a.txt"));  // a bare pattern meets the name
    // A pattern with a separator is held against the whole path, with either slash; here "b*"
    // fails against "a.txt" although the folder matches.
    EXPECT_FALSE(entrySelected({"dir\\b*.txt"}, "dir/a.txt"));
    EXPECT_TRUE(entrySelected({".\\dir\\?.txt"}, "dir/a.txt"));
    // The pattern must cover the whole name; a matching start isn't enough.
    EXPECT_FALSE(entrySelected({"a.txt"}, "a.txt.bak"));
    // The first star can take "X" and the second "YbZ", which leaves the final "c". Without that
    // "c", as in the next line, no split works.
    EXPECT_TRUE(wildcardMatch("a*b*c", "aXbYbZc"));
    EXPECT_FALSE(wildcardMatch("a*b*c", "aXbYbZ"));

    EXPECT_EQ(entryNameFor("./logs\\", "a.txt", true), "logs/a.txt");
    // Drive and ".." steps are dropped, not resolved: "data\\..\\x" gives "data/x", not "x".
    EXPECT_EQ(entryNameFor("C:\\data\\..\\x\\", "a.txt", true), "data/x/a.txt");
    EXPECT_EQ(entryNameFor(".\\data\\", "a.txt", true), "data/a.txt");
    // With the last argument false the folder is left out and only the file name is stored.
    EXPECT_EQ(entryNameFor("/abs/dir/", "a.txt", false), "a.txt");
}

TEST_F(ZipControlTest, HostileEntriesFailBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        // Each archive starts with a harmless "good.txt", so an extractor that checked entries one
        // at a time would already have written a file when it met the bad one.
        std::vector<std::pair<std::string, std::string>> entries;
        std::set<std::string> symlinks;
    };
    const Case cases[] = {
        {"parent step", {{"good.txt", "g"}, {"../outside.txt", "x"}}, {}},
        {"deep parent step", {{"good.txt", "g"}, {"a/../../outside.txt", "x"}}, {}},
        {"backslash parent step", {{"good.txt", "g"}, {"..\\outside.txt", "x"}}, {}},
        {"absolute", {{"good.txt", "g"}, {(fs::path(path("outside.txt"))).string(), "x"}}, {}},
        {"drive", {{"good.txt", "g"}, {"C:outside.txt", "x"}}, {}},
        {"stored link", {{"good.txt", "g"}, {"link", "../"}, {"link/outside.txt", "x"}}, {"link"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what an earlier case may have left, so the later check that "dest" doesn't exist
        // speaks for this case alone.
        fs::remove_all(path("dest"));
        buildArchive(path("evil.zip"), c.entries, c.symlinks);
        ASSERT_EQ(control_->put_ZipFile(text(path("evil.zip"))), S_OK);
        ASSERT_EQ(control_->put_ExtractFolder(text(path("dest"))), S_OK);
        files({});
        // One sink serves all cases, so its records are emptied before each run.
        sink_->warnings.clear();
        sink_->announced.clear();
        EXPECT_EQ(unzip(), ZR_UNSAFE_NAME);
        ASSERT_EQ(sink_->warnings.size(), 1u);
        EXPECT_EQ(sink_->warnings[0].second, ZR_UNSAFE_NAME);
        // No file was announced, which shows that the names are checked before the first entry is
        // offered to the sink.
        EXPECT_TRUE(sink_->announced.empty());
        EXPECT_FALSE(fs::exists(path("outside.txt")));
        EXPECT_FALSE(fs::exists(path("dest")));
        // Flat extraction takes no chances either.
        ASSERT_EQ(control_->put_PreservePaths(VARIANT_FALSE), S_OK);
        EXPECT_EQ(unzip(), ZR_UNSAFE_NAME);
        // Puts the default back, so the next case again starts with paths preserved.
        ASSERT_EQ(control_->put_PreservePaths(VARIANT_TRUE), S_OK);
    }
    // A last sweep over everything below the test's root catches files that landed somewhere
    // unexpected. "C:outside.txt" taken as a relative name, for example, would show up under
    // "work", the current folder.
    std::set<std::string> left;
    for (const std::string& p : treeOf(root_))
        if (p.rfind("root", 0) != 0) left.insert(p);  // the install root is the fixture's
    EXPECT_EQ(left, (std::set<std::string>{"evil.zip", "work"}));
}

TEST_F(ZipControlTest, LinksAlreadyInTheFolderAreNeverFollowed) {
    fs::create_directories(path("dest"));
    fs::create_directories(path("elsewhere"));
    writeFile(path("elsewhere/victim.txt"), "keep");
    // Through this link "dir/new.txt" would land in "elsewhere", outside the extraction folder,
    // though its name is harmless.
    fs::create_directory_symlink(path("elsewhere"), path("dest/dir"));
    fs::create_symlink(path("elsewhere/victim.txt"), path("dest/victim.txt"));
    buildArchive(path("a.zip"), {{"dir/new.txt", "x"}});
    ASSERT_EQ(control_->put_ZipFile(text(path("a.zip"))), S_OK);
    ASSERT_EQ(control_->put_ExtractFolder(text(path("dest"))), S_OK);
    EXPECT_EQ(unzip(), ZR_UNSAFE_NAME);
    // Only the original file is there, so nothing was written through the folder link.
    EXPECT_EQ(treeOf(path("elsewhere")), std::set<std::string>{"victim.txt"});

    // A file over a link replaces the link; the file it pointed at stays as it was.
    buildArchive(path("a.zip"), {{"victim.txt", "replaced"}});
    // The archive was rebuilt at the same path, so the properties set above still apply.
    // Overwriting is on by default, which lets the entry take the existing name.
    EXPECT_EQ(unzip(), ZR_OK);
    EXPECT_EQ(readFile(path("elsewhere/victim.txt")), "keep");
    // is_symlink looks at the path itself without following it, so this tells a replaced link from
    // one that was written through.
    EXPECT_FALSE(fs::is_symlink(path("dest/victim.txt")));
    EXPECT_EQ(readFile(path("dest/victim.txt")), "replaced");
}

}  // namespace
}  // namespace zipctl::test
