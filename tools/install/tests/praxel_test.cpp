// Praxel on a temp install root: the search-path cleaners, the tester's start batch file,
// numbered backups, the product keys, the leftover files, tree deletion and the file search
// inside the root, and the access grant with its "forceguest" guard.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "praxel/praxel.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"
#include "win/install_root.h"
#include "win/registry.h"
#include "win/system_version.h"

namespace praxel_test {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Runs the exported cleanup, search and access functions against a temporary install root and
// checks both the return code and what is left behind. Folders of the root stand for the drives,
// so a test prepares files by native path and passes the function a Windows path such as C:\old.
// The search path lives in the registry or, once a test has set an older system version, in
// autoexec.bat. Many tests repeat a call to show that a finished job reports 0, and keep files
// nearby that must survive.
constexpr const char* kEnvironment =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr const char* kLsa = "System\\CurrentControlSet\\Control\\LSA";

// The aliases further down give this one fixture several suite names, so related tests are grouped
// without classes of their own.
class PraxelTest : public ::testing::Test {
  protected:
    // The folder c below the root is drive C:, so drive("old") and C:\old name the same place.
    fs::path drive(const std::string& relative) const { return root_ / "c" / relative; }

    void setPath(const std::string& value, uint32_t type = win::REG_EXPAND_SZ) {
        win::RegKey key;
        ASSERT_EQ(win::RegKey::create(win::RegHive::LocalMachine, kEnvironment, key), 0u);
        ASSERT_EQ(key.setString("Path", value, type), 0u);
    }
    // Returns the type and the raw bytes of the value. The terminating NUL is part of the data, so
    // expected strings are built with an explicit length or an added NUL.
    std::pair<uint32_t, std::string> path() const {
        win::RegKey key;
        EXPECT_EQ(win::RegKey::open(win::RegHive::LocalMachine, kEnvironment, key), 0u);
        uint32_t type = 0;
        std::vector<uint8_t> data;
        EXPECT_EQ(key.queryValue("Path", type, data), 0u);
        return {type, std::string(data.begin(), data.end())};
    }
    // Version 4.10 on the Windows 9x platform makes CleanPATH work on autoexec.bat instead of the
    // registry. It has to be set before the call under test.
    static void useWindows98() {
        win::OsVersionInfoEx version;
        version.platformId = win::kVerPlatformWin32Windows;
        version.majorVersion = 4;
        version.minorVersion = 10;
        ASSERT_EQ(win::setSystemVersion(version), 0u);
    }

    testsupport::TempRoot tempRoot_{"prx"};
    // Initialised from tempRoot_, so it must stay declared after it.
    const fs::path root_ = tempRoot_.path();
};

using PraxelPath = PraxelTest;

TEST_F(PraxelPath, TheMachinePathLosesItsRuntimeHostEntriesAndKeepsItsType) {
    // Of the four pieces, the host entry is dropped and the empty one goes with it, leaving
    // C:\Y;C:\Z: 9 characters and the NUL make the 10 compared below.
    setPath("C:\\X\\SARABEL\\BIN;C:\\Y;;C:\\Z");
    EXPECT_EQ(CleanPATH(), 1);
    EXPECT_EQ(path(),
              std::make_pair(uint32_t(win::REG_EXPAND_SZ), std::string("C:\\Y;C:\\Z\0", 10)));

    // Nothing to drop: untouched, also the empty piece and a bare "\SARABEL\BIN".
    setPath("\\SARABEL\\BIN;;C:\\sarabel\\binx", win::REG_SZ);
    EXPECT_EQ(CleanPATH(), 0);
    // The 30 bytes are the 29 characters of the value and its NUL, so the empty piece is still
    // there: it is removed only when a host entry is dropped too.
    EXPECT_EQ(path().second, std::string("\\SARABEL\\BIN;;C:\\sarabel\\binx\0", 30));
}

TEST_F(PraxelPath, APathValueTooLongOrMissingFailsUntouched) {
    EXPECT_EQ(CleanPATH(), -1);  // no Environment key
    // The value starts with an entry that would be dropped, so only its length of more than 5000
    // characters can explain the failure. The -1 must come before anything is written.
    const std::string longValue = "C:\\X\\SARABEL\\BIN;" + std::string(5000, 'a');
    setPath(longValue);
    EXPECT_EQ(CleanPATH(), -1);
    EXPECT_EQ(path().second, longValue + '\0');
}

TEST_F(PraxelPath, OldSystemsEditOnlyUpperCaseSetPathLinesOfAutoexec) {
    useWindows98();
    const std::string longLine = "SET PATH=C:\\L\\SARABEL\\BIN;" + std::string(5000, 'x') + "\r\n";
    // Only the third line and the last one may change. The lower-case line is skipped, and the
    // overlong line is copied as it is despite its host entry. The indented line comes out as SET
    // PATH=C:\Y, without the blanks around it and the equals sign, and the last line, which has no
    // line end, gets an LF.
    const std::string before =
        "@echo off\r\nset PATH=C:\\A\\SARABEL\\BIN\r\n"
        "  SET PATH = C:\\X\\Sarabel\\Bin;C:\\Y  \r\n" +
        longLine + "SET PATH=C:\\Q;C:\\R\\SARABEL\\BIN";
    writeFile(drive("autoexec.bat"), before);
    EXPECT_EQ(CleanPATH(), 1);
    EXPECT_EQ(readFile(drive("autoexec.bat")),
              "@echo off\r\nset PATH=C:\\A\\SARABEL\\BIN\r\nSET PATH=C:\\Y\r\n" + longLine +
                  "SET PATH=C:\\Q\n");
    // The backup holds the complete file as it was before the edit.
    EXPECT_EQ(readFile(drive("autoexec.001")), before);
    EXPECT_FALSE(fs::exists(drive("autoex.tmp")));

    // Nothing left to drop: no change, no backup, no work file.
    EXPECT_EQ(CleanPATH(), 0);
    EXPECT_FALSE(fs::exists(drive("autoexec.002")));
    EXPECT_FALSE(fs::exists(drive("autoex.tmp")));
    fs::remove(drive("autoexec.bat"));
    EXPECT_EQ(CleanPATH(), -1);
}

TEST_F(PraxelPath, BackupsTakeTheFirstFreeNumberAndReuse999WhenAllAreTaken) {
    useWindows98();
    const std::string batch = "SET PATH=C:\\X\\SARABEL\\BIN\n";
    // Each backup contains its own number, so an overwritten one would show. With 001 to 005
    // taken, the next backup must be 006.
    for (const char* n : {"001", "002", "003", "004", "005"})
        writeFile(drive(std::string("autoexec.") + n), n);
    writeFile(drive("autoexec.bat"), batch);
    EXPECT_EQ(CleanPATH(), 1);
    EXPECT_EQ(readFile(drive("autoexec.006")), batch);
    EXPECT_EQ(readFile(drive("autoexec.005")), "005");

    for (int n = 1; n <= 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "autoexec.%03d", n);
        writeFile(drive(name), "old");
    }
    // The first run removed the host entry from the batch file, so it is written again; otherwise
    // there would be nothing to change and no backup.
    writeFile(drive("autoexec.bat"), batch);
    EXPECT_EQ(CleanPATH(), 1);
    EXPECT_EQ(readFile(drive("autoexec.999")), batch);
    // Only number 999 is given up when all are taken; its neighbour keeps the old text.
    EXPECT_EQ(readFile(drive("autoexec.998")), "old");
}

TEST_F(PraxelPath, TheTesterStartFileGetsTheHostFolderInItsFirstSetPathLine) {
    const fs::path start = drive("VaskFelwick_base/VFelwickstart.bat");
    // Here the lower-case "set PATH" lines count and the upper-case one is left alone, the reverse
    // of autoexec.bat. The first such line gets the new folder in front and loses its empty piece.
    // Later ones only lose old host entries, so the last line shrinks to C:\D.
    writeFile(start,
              "rem start\r\nset PATH=C:\\A;;C:\\B\r\nSET PATH=C:\\U\\SARABEL\\BIN\r\n"
              "set PATH=C:\\C\r\nset PATH=C:\\Old\\SARABEL\\BIN;C:\\D\r\n");
    EXPECT_EQ(SetFelwickPATH("D:\\Tools"), 1);
    EXPECT_EQ(readFile(start),
              "rem start\r\nset PATH=D:\\Tools\\sarabel\\bin;C:\\A;C:\\B\r\n"
              "SET PATH=C:\\U\\SARABEL\\BIN\r\nset PATH=C:\\C\r\n"
              "set PATH=C:\\D\r\n");
    EXPECT_TRUE(fs::exists(drive("VaskFelwick_base/VFelwickstart.001")));
    EXPECT_FALSE(fs::exists(drive("VaskFelwick_base/Oldstart.tmp")));

    // An old host entry on the first line is replaced by the new folder.
    writeFile(start, "set PATH=C:\\Old\\SARABEL\\BIN;C:\\A\n");
    EXPECT_EQ(SetFelwickPATH("D:\\Tools"), 1);
    EXPECT_EQ(readFile(start), "set PATH=D:\\Tools\\sarabel\\bin;C:\\A\n");

    writeFile(start, "SET PATH=C:\\A\n");
    // With no lower-case line to edit, the result is 0 and the file stays as it is; -1 is kept for
    // a missing folder argument or a missing file.
    EXPECT_EQ(SetFelwickPATH("D:\\Tools"), 0);
    EXPECT_EQ(readFile(start), "SET PATH=C:\\A\n");
    EXPECT_EQ(SetFelwickPATH(nullptr), -1);
    EXPECT_EQ(SetFelwickPATH(""), -1);
    fs::remove(start);
    EXPECT_EQ(SetFelwickPATH("D:\\Tools"), -1);
}

using PraxelCleanup = PraxelTest;

TEST_F(PraxelCleanup, TheSixProductKeysAreDeletedWithEverythingBelowThem) {
    EXPECT_EQ(CleanRegistry(), 0);  // no maker key
    win::RegKey key;
    for (const char* product :
         {"Sarabel", "Corvane", "Pardex", "Pardex7", "VaskHemvale", "VaskHemvaleMCD", "Keep"}) {
        // The value sits two levels below the product key, so the deletion has to work through
        // subkeys that are not empty.
        ASSERT_EQ(win::RegKey::create(win::RegHive::LocalMachine,
                                      std::string("SOFTWARE\\Brenlow\\") + product + "\\a\\b", key),
                  0u);
        ASSERT_EQ(key.setDword("v", 1), 0u);
    }
    // Seven keys were created but only six are on the list; Keep must survive with its subkeys.
    EXPECT_EQ(CleanRegistry(), 6);
    // 2 is the Windows error for a file or key that was not found.
    EXPECT_EQ(win::RegKey::open(win::RegHive::LocalMachine, "SOFTWARE\\Brenlow\\Pardex7", key), 2u);
    EXPECT_EQ(win::RegKey::open(win::RegHive::LocalMachine, "SOFTWARE\\Brenlow\\Keep\\a\\b", key),
              0u);
    EXPECT_EQ(CleanRegistry(), 0);
}

TEST_F(PraxelCleanup, LeftoverFilesOfTheWindowsDirectoryAreMovedAside) {
    const fs::path windows = win::windowsDirectory();
    writeFile(windows / "kavolib.dll", "api");
    writeFile(windows / "KAVOHW.INI", "hw");
    writeFile(windows / "other.dll", "x");
    // The result counts the files moved. Each keeps its stem and takes a number as its extension,
    // so kavolib.dll becomes kavolib.001, and other.dll is not touched.
    EXPECT_EQ(CleanWinDir(), 2);
    EXPECT_EQ(readFile(windows / "kavolib.001"), "api");
    EXPECT_EQ(readFile(windows / "KAVOHW.001"), "hw");
    EXPECT_FALSE(fs::exists(windows / "kavolib.dll"));
    EXPECT_TRUE(fs::exists(windows / "other.dll"));
    EXPECT_EQ(CleanWinDir(), 0);
}

using PraxelTree = PraxelTest;

TEST_F(PraxelTree, DeletionIsRefusedForDrivesTheWindowsDirectoryAndAnythingOutsideTheRoot) {
    testsupport::TempFolder outside{"prxout"};
    writeFile(outside / "keep.txt", "x");
    writeFile(drive("data/file.txt"), "x");
    writeFile(win::windowsDirectory() / "system32/keep.dll", "x");
    const std::string windows = win::windowsDirectory().string();
    const std::string rootText = root_.string();
    // Windows and native spellings are mixed because both reach the function. In C:\data\..\..\..
    // the first step back returns to the drive, the second to the root and the third leaves it.
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"an empty path", ""},
        {"the drive", "C:\\"},
        {"the drive without separator", "C:"},
        {"the drive folder as a native path", (root_ / "c").string()},
        {"the Windows directory", windows},
        {"the Windows directory with a trailing separator", windows + "/"},
        {"a folder holding the Windows directory", rootText},
        {"a path out of the drive", "C:\\data\\..\\..\\.."},
        {"a path outside the root", outside.path().string()},
        {"a relative path", "data"},
        {"a missing folder", "C:\\nothing"},
        {"a file", "C:\\data\\file.txt"},
    };
    for (const auto& [what, path] : refused) {
        SCOPED_TRACE(what);
        EXPECT_EQ(DelDirCompl(path.c_str()), 0);
    }
    EXPECT_EQ(DelDirCompl(nullptr), 0);
    // A return of 0 alone would not rule out a partial deletion, so one file in each threatened
    // place is checked as well.
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::exists(drive("data/file.txt")));
    EXPECT_TRUE(fs::exists(win::windowsDirectory() / "system32/keep.dll"));
}

TEST_F(PraxelTree, ATreeIsDeletedWithoutFollowingItsLinks) {
    testsupport::TempFolder outside{"prxout"};
    writeFile(outside / "keep.txt", "x");
    writeFile(drive("data/target/inside.txt"), "x");
    writeFile(drive("old/a/b/file.txt"), "x");
    writeFile(drive("old/top.txt"), "x");
    // One link leads out of the root, one to a folder inside it that is not being deleted, and the
    // third is itself passed as the path to delete.
    fs::create_directory_symlink(outside.path(), drive("old/a/outside"));
    fs::create_directory_symlink(drive("data/target"), drive("old/linked"));
    fs::create_directory_symlink(drive("data"), drive("link_to_data"));

    EXPECT_EQ(DelDirCompl("C:\\link_to_data"), 0);  // the path itself a link
    // The doubled separator at the end of the path must not prevent the deletion.
    EXPECT_NE(DelDirCompl("C:\\old\\\\"), 0);
    // symlink_status looks at the name itself without following a link, so a leftover link would
    // be noticed too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(drive("old"))));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::exists(drive("data/target/inside.txt")));
}

TEST_F(PraxelTree, TheSearchListsEveryFolderOfTheFixedDrivesThatHoldsTheFile) {
    writeFile(drive("abc/tool.exe"), "x");
    writeFile(drive("defgh/TOOL.EXE"), "x");
    writeFile(drive("abc/sub/tool.exe"), "x");
    writeFile(root_ / "d/tool.exe", "x");
    writeFile(win::windowsDirectory() / "tool.exe", "x");  // not on a drive
    // If links were followed, C:\zlink would appear in the result as a further folder.
    fs::create_directory_symlink(drive("abc"), drive("zlink"));

    struct Case {
        int32_t size;
        const char* expected;
    };
    // Folders are added whole and the NUL needs room too: C:\abc takes 7 bytes, so size 7 holds it
    // and size 6 gives an empty string, though the result is still 1. At size 10, C:\abc\sub does
    // not fit, and the list ends there even though ;D: would have filled the buffer exactly.
    for (const Case& c : {Case{200, "C:\\abc;C:\\abc\\sub;C:\\defgh;D:"}, Case{10, "C:\\abc"},
                          Case{6, ""}, Case{7, "C:\\abc"}}) {
        SCOPED_TRACE(c.size);
        // Filling the buffer with a visible character shows that the function terminates the text
        // itself.
        std::vector<char> destination(std::size_t(c.size), '#');
        EXPECT_EQ(SearchGlobal("tool.exe", destination.data(), c.size), 1);
        EXPECT_STREQ(destination.data(), c.expected);
    }
    char destination[32] = "#";
    EXPECT_EQ(SearchGlobal("none.exe", destination, 32), 0);
    EXPECT_STREQ(destination, "");
    // Only a plain file name is accepted; a name with a folder part or an empty one finds nothing.
    for (const char* bad : {"..\\tool.exe", "abc/tool.exe", ""})
        EXPECT_EQ(SearchGlobal(bad, destination, 32), 0);
    EXPECT_EQ(SearchGlobal(nullptr, destination, 32), 0);
}

// Folder and file names with accented letters: the client names the file in the code page,
// and the folders found come back in it, as text that names them again.
TEST_F(PraxelTree, TheSearchFindsAndGivesNamesWithAccentedLetters) {
    // The same folder name in UTF-8 for the disk and in the code page for the client. The literals
    // are split because the b of "bungen" would otherwise be read as another hex digit of the
    // escape.
    const std::string folderOnDisk = "\xC3\x9C" "bungen", folderText = "\xDC" "bungen";
    writeFile(drive(folderOnDisk + "/k\xC3\xA4l.exe"), "x");  // "Übungen/käl.exe"
    char destination[64] = "#";
    // The client's name also differs in case, so the upper-case 0xC4 has to match the lower-case
    // letter stored on disk as two bytes.
    ASSERT_EQ(SearchGlobal("K\xC4L.EXE", destination, sizeof destination), 1);
    EXPECT_EQ(std::string(destination), "C:\\" + folderText);
    EXPECT_TRUE(fs::is_regular_file(win::toNativePath(std::string(destination) + "\\k\xE4l.exe")));
}

using PraxelAccess = PraxelTest;

// 99 means that the key or the value could not be read, which keeps an absent setting apart from a
// stored 0.
uint32_t forceGuest() {
    win::RegKey key;
    uint32_t value = 99;
    if (win::RegKey::open(win::RegHive::LocalMachine, kLsa, key) == 0)
        key.queryDword("forceguest", value);
    return value;
}

// Keeps only the group and other bits, and reads them from the name itself without following a
// link.
fs::perms granted(const fs::path& path) {
    return fs::symlink_status(path).permissions() & (fs::perms::group_all | fs::perms::others_all);
}

TEST_F(PraxelAccess, AGrantOpensFilesBelowTheRootAndRestoresForceGuest) {
    win::RegKey lsa;
    ASSERT_EQ(win::RegKey::create(win::RegHive::LocalMachine, kLsa, lsa), 0u);
    ASSERT_EQ(lsa.setDword("forceguest", 1), 0u);
    writeFile(drive("app/bin/tool.exe"), "x");
    writeFile(drive("app/data.ini"), "x");
    writeFile(drive("solo.txt"), "x");
    // Taking away all group and other rights first means that any seen later must come from the
    // grant.
    for (const char* file : {"app", "app/bin", "app/bin/tool.exe", "app/data.ini", "solo.txt"})
        fs::permissions(drive(file), fs::perms::owner_all);
    const fs::perms all = fs::perms::group_all | fs::perms::others_all;

    EXPECT_EQ(AddAuthenticatedUserAccessToFileObject("C:\\solo.txt", 0), 0);
    EXPECT_EQ(granted(drive("solo.txt")), all);
    EXPECT_EQ(forceGuest(), 1u);

    // With the last argument 1 the grant also reaches the folders and files below; the first
    // argument 1 marks a file object.
    EXPECT_EQ(AddAuthenticatedUserAccessToObject(1, "C:\\app", 1), 0);
    for (const char* file : {"app", "app/bin", "app/bin/tool.exe", "app/data.ini"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(granted(drive(file)), all);
    }
    EXPECT_EQ(forceGuest(), 1u);
}

TEST_F(PraxelAccess, NamesOutsideTheRootOtherObjectsAndLinksAreRefused) {
    testsupport::TempFolder outside{"prxout"};
    writeFile(outside / "secret", "x");
    fs::permissions(outside / "secret", fs::perms::owner_all);
    writeFile(drive("dir/file"), "x");
    fs::permissions(drive("dir"), fs::perms::owner_all);
    fs::permissions(drive("dir/file"), fs::perms::owner_all);
    fs::create_symlink(outside / "secret", drive("link"));

    // 87 is the Windows error for an invalid parameter. This call has to come first, because the
    // later ones leave a forceguest value behind and the check for 99 would then fail.
    EXPECT_EQ(AddAuthenticatedUserAccessToFileObject(nullptr, 1), 87);
    EXPECT_EQ(forceGuest(), 99u);  // the LSA key was not even created

    EXPECT_EQ(AddAuthenticatedUserAccessToFileObject((outside / "secret").c_str(), 0), 1);
    // The link lies inside the root but its target does not, and the target's rights are checked
    // at the end.
    EXPECT_EQ(AddAuthenticatedUserAccessToFileObject("C:\\link", 0), 1);
    EXPECT_EQ(AddAuthenticatedUserAccessToFileObject("C:\\..\\..\\..", 1), 1);
    EXPECT_EQ(AddAuthenticatedUserAccessToFileObject("C:\\missing", 0), 1);
    EXPECT_EQ(AddAuthenticatedUserAccessToFileObject("", 0), 1);
    EXPECT_EQ(AddAuthenticatedUserAccessToObject(4, "C:\\dir", 1), 1);  // a registry key
    // The files started with owner rights only, so an empty result shows that none of the refused
    // calls changed them on the way.
    EXPECT_EQ(granted(outside / "secret"), fs::perms::none);
    EXPECT_EQ(granted(drive("dir")), fs::perms::none);
    EXPECT_EQ(forceGuest(), 0u);  // absent before: saved as 0, 0 again after
}

}  // namespace
}  // namespace praxel_test
