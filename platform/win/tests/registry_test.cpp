/*
 * Checks the registry through its API, through the hive file on disk and through a second process,
 * the registry tool. Values set with RegKey are read back through the same handle, from a freshly
 * parsed copy of the file, or by the tool, whose exit code and output are compared. Other tests
 * write the hive file by hand to see how damaged input is treated. The last ones let several
 * processes write at once and check that batches and the file lock lose no change. All tests share
 * the install root: the tool finds the same hive through the inherited environment.
 */
#include "win/registry.h"

#include "temp_root.h"
#include "testsupport/child_process.h"
#include "win/error.h"
#include "win/install_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace win;
namespace fs = std::filesystem;

// The registry tool (it inherits $KAVO_ROOT) with its arguments.
std::vector<std::string> toolCommand(const std::vector<std::string>& args) {
    std::vector<std::string> all{testsupport::buildProgram("win_registry_tool").string()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// Runs the tool to its end; exit code and what it printed.
std::pair<int, std::string> runTool(const std::vector<std::string>& args) {
    const testsupport::ProgramRun run = testsupport::runProgram(toolCommand(args));
    return {run.exitCode, run.output};
}

// The length comes from the view, so NULs inside a std::string built with an explicit length are
// kept, while a plain literal such as "abc" gives three bytes and no terminator.
std::vector<uint8_t> registryBytes(std::string_view s) { return {s.begin(), s.end()}; }

// Whether process pid waits for a file lock (a "->" line of /proc/locks names it).
bool waitsForAFileLock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, arrow, kind, mode, access;
        pid_t owner = 0;
        // A waiting entry has the arrow as its second field, which moves the pid to sixth place.
        // Entries of lock holders have no arrow, so their fields are shifted and the arrow test
        // rejects them.
        if (fields >> number >> arrow >> kind >> mode >> access >> owner && arrow == "->" &&
            owner == pid)
            return true;
    }
    return false;
}

class Registry : public win_test::TempRootTest {
protected:
    fs::path hiveFile() const { return registryDirectory() / "HKLM.reg"; }

    // Makes this process parse the hive file afresh: a copy of it under a new install root
    // has a new path, so nothing cached applies.
    void reloadFromFile() {
        fs::path next = root_ / "reloaded";
        // Works once per test: on a second call the copy would already exist, and copy_file
        // throws.
        fs::create_directories(next / "registry");
        fs::copy_file(hiveFile(), next / "registry" / "HKLM.reg");
        // Switched last, because hiveFile() has to name the old file while it is being copied.
        setInstallRoot(next);
    }
};

TEST_F(Registry, TypedValuesRoundTripThroughTheFile) {
    struct Case {
        std::string name;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    // Several entries don't fit their type: a string without a terminator, one with a NUL inside,
    // a two-byte dword. Type and bytes must come back exactly as set, with no repair. The explicit
    // lengths count the NULs, for example 7 for "a\0b c\0\0". Quotes, brackets, line breaks and a
    // byte above ASCII test the file's escaping in both names and data.
    const std::vector<Case> cases = {
        {"", REG_SZ, registryBytes(std::string("default\0", 8))},
        {"Text", REG_SZ, registryBytes(std::string("quote\" back\\ bracket] nl\n tab\t\xE4\0", 32))},
        {"Expand", REG_EXPAND_SZ, registryBytes(std::string("%WINDIR%\\x\0", 11))},
        {"Count", REG_DWORD, {0x2a, 0x00, 0x00, 0x80}},
        {"Blob", REG_BINARY, {0x00, 0x0a, 0x22, 0x5c, 0xff}},
        {"EmptyBlob", REG_BINARY, {}},
        {"List", REG_MULTI_SZ, registryBytes(std::string("a\0b c\0\0", 7))},
        {"EmptyList", REG_MULTI_SZ, {0}},
        {"Qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"SzWithoutNul", REG_SZ, registryBytes("abc")},
        {"SzInnerNul", REG_SZ, registryBytes(std::string("a\0b\0", 4))},
        {"ShortDword", REG_DWORD, {1, 2}},
        {"weird \"name\" = [x]\n;", REG_NONE, {}},
        {"@", REG_SZ, registryBytes(std::string("at\0", 3))},
    };
    RegKey key;
    // The percent sign introduces an escape in the file's key names, so a literal one must itself
    // be escaped, as must the control character.
    ASSERT_EQ(RegKey::create(RegHive::LocalMachine, "Software\\Odd%Name\x01\\App", key),
              ERROR_SUCCESS);
    for (const auto& c : cases) ASSERT_EQ(key.setValue(c.name, c.type, c.data), ERROR_SUCCESS);

    reloadFromFile();
    RegKey again;
    ASSERT_EQ(RegKey::open(RegHive::LocalMachine, "Software\\Odd%Name\x01\\App", again),
              ERROR_SUCCESS);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Starts at a type none of the cases use, so a query that succeeds without setting it
        // would be noticed.
        uint32_t type = 99;
        std::vector<uint8_t> data;
        ASSERT_EQ(again.queryValue(cases[i].name, type, data), ERROR_SUCCESS);
        EXPECT_EQ(type, cases[i].type);
        EXPECT_EQ(data, cases[i].data);
        std::string name;
        // Values are enumerated in the order they were set, and that order has to survive writing
        // and parsing the file.
        ASSERT_EQ(again.enumValue(uint32_t(i), name, type, data), ERROR_SUCCESS);
        EXPECT_EQ(name, cases[i].name);
    }
}

TEST_F(Registry, TypedAccessorsAddAndStripTerminators) {
    RegKey key;
    ASSERT_EQ(RegKey::create(RegHive::CurrentUser, "Software\\App", key), ERROR_SUCCESS);
    ASSERT_EQ(key.setString("Name", "value"), ERROR_SUCCESS);
    ASSERT_EQ(key.setString("Path", "%TEMP%", REG_EXPAND_SZ), ERROR_SUCCESS);
    ASSERT_EQ(key.setDword("Port", 0xDEADBEEF), ERROR_SUCCESS);
    ASSERT_EQ(key.setMultiString("Hosts", {"one", "two"}), ERROR_SUCCESS);
    // An empty item marks the end of a REG_MULTI_SZ list, so it can't be stored as an element. The
    // next line is refused because setString takes only string types.
    EXPECT_EQ(key.setMultiString("Bad", {"one", ""}), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.setString("Bad", "x", REG_DWORD), ERROR_INVALID_PARAMETER);

    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_EQ(key.queryValue("Name", type, data), ERROR_SUCCESS);
    // The raw bytes show the added terminators: "value" takes 6 bytes, and the list takes 4 + 4 +
    // 1 = 9, one NUL after each item and one to close the list.
    EXPECT_EQ(data, registryBytes(std::string("value\0", 6)));
    ASSERT_EQ(key.queryValue("Hosts", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, registryBytes(std::string("one\0two\0\0", 9)));

    std::string text;
    EXPECT_EQ(key.queryString("Name", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "value");
    EXPECT_EQ(key.queryString("Path", text), ERROR_SUCCESS);
    // Reading a REG_EXPAND_SZ value doesn't expand it; the variable's name comes back as stored.
    EXPECT_EQ(text, "%TEMP%");
    uint32_t dword = 0;
    EXPECT_EQ(key.queryDword("Port", dword), ERROR_SUCCESS);
    EXPECT_EQ(dword, 0xDEADBEEFu);
    std::vector<std::string> list;
    EXPECT_EQ(key.queryMultiString("Hosts", list), ERROR_SUCCESS);
    EXPECT_EQ(list, (std::vector<std::string>{"one", "two"}));

    // The typed readers check the stored type and don't convert: a string isn't read as a number,
    // nor a number as a string.
    EXPECT_EQ(key.queryDword("Name", dword), ERROR_INVALID_DATA);
    EXPECT_EQ(key.queryString("Port", text), ERROR_INVALID_DATA);
    EXPECT_EQ(key.queryString("Missing", text), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.queryString("NAME", text), ERROR_SUCCESS);  // value names ignore case
}

TEST_F(Registry, KeysIgnoreCaseKeepCaseAndEnumerateInOrder) {
    RegKey key;
    // A forward slash separates keys just like a backslash.
    ASSERT_EQ(RegKey::create(RegHive::ClassesRoot, "CLSID/{ABC}\\InprocServer32", key),
              ERROR_SUCCESS);
    ASSERT_EQ(RegKey::create(RegHive::ClassesRoot, "clsid\\{DEF}", key), ERROR_SUCCESS);
    // The second create spells the parent in lower case but finds the existing key, and path()
    // reports the spelling that key was first made with.
    EXPECT_EQ(key.path(), "CLSID\\{DEF}");

    RegKey clsid;
    ASSERT_EQ(RegKey::open(RegHive::ClassesRoot, "Clsid", clsid), ERROR_SUCCESS);
    std::vector<std::string> names;
    std::string name;
    uint32_t i = 0;
    for (; clsid.enumSubKey(i, name) == ERROR_SUCCESS; ++i) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"{ABC}", "{DEF}"}));
    // The loop leaves i one past the last subkey, so this asks for exactly the first index that
    // doesn't exist.
    EXPECT_EQ(clsid.enumSubKey(i, name), ERROR_NO_MORE_ITEMS);

    RegKey missing;
    EXPECT_EQ(RegKey::open(RegHive::ClassesRoot, "CLSID\\{XYZ}", missing), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.isOpen());
    // Each hive has its own tree, so a key made under ClassesRoot isn't visible under
    // LocalMachine. The failed open leaves the handle closed, and the write through it below is
    // refused.
    EXPECT_EQ(RegKey::open(RegHive::LocalMachine, "CLSID", missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing.setDword("x", 1), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, DeletesValuesAndWholeTrees) {
    RegKey app, deep;
    ASSERT_EQ(RegKey::create(RegHive::LocalMachine, "Software\\App", app), ERROR_SUCCESS);
    // Creates A, B and C in one call. The handle to the deepest one is kept so that its state can
    // be checked after the tree above it is gone.
    ASSERT_EQ(app.createSubKey("A\\B\\C", deep), ERROR_SUCCESS);
    ASSERT_EQ(deep.setDword("v", 1), ERROR_SUCCESS);
    ASSERT_EQ(app.setDword("keep", 1), ERROR_SUCCESS);
    ASSERT_EQ(app.setDword("drop", 2), ERROR_SUCCESS);

    EXPECT_EQ(app.deleteValue("DROP"), ERROR_SUCCESS);
    EXPECT_EQ(app.deleteValue("drop"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(app.deleteSubKeyTree("a"), ERROR_SUCCESS);
    EXPECT_EQ(app.deleteSubKeyTree("a"), ERROR_FILE_NOT_FOUND);
    // A handle to a deleted key stays dead: the write fails and doesn't bring the key back.
    EXPECT_EQ(deep.setDword("v", 2), ERROR_KEY_DELETED);

    RegKey probe;
    EXPECT_EQ(app.openSubKey("A", probe), ERROR_FILE_NOT_FOUND);
    uint32_t v = 0;
    EXPECT_EQ(app.queryDword("keep", v), ERROR_SUCCESS);

    EXPECT_EQ(RegKey::deleteTree(RegHive::LocalMachine, "Software"), ERROR_SUCCESS);
    EXPECT_EQ(app.queryDword("keep", v), ERROR_KEY_DELETED);
    // Exit code 1 means the tool didn't find the key, so the deletion has reached the file and not
    // only this process's view.
    EXPECT_EQ(runTool({"has-key", "Software"}).first, 1);
}

TEST_F(Registry, VolatileKeysStayInThisProcess) {
    RegKey persistent, session, child;
    ASSERT_EQ(RegKey::create(RegHive::LocalMachine, "Software\\App", persistent), ERROR_SUCCESS);
    ASSERT_EQ(persistent.createSubKey("Session", session, /*isVolatile=*/true), ERROR_SUCCESS);
    ASSERT_EQ(session.setString("Owner", "me"), ERROR_SUCCESS);
    // A lasting key can't sit under a volatile one, since its parent would be absent from the
    // file.
    EXPECT_EQ(session.createSubKey("Lasting", child), ERROR_CHILD_MUST_BE_VOLATILE);
    ASSERT_EQ(session.createSubKey("Nested", child, true), ERROR_SUCCESS);

    EXPECT_EQ(testsupport::readFile(hiveFile()).find("Session"), std::string::npos);
    EXPECT_EQ(runTool({"has-key", "Software\\App\\Session"}).first, 1);

    // Another process rewrites the file; this process's volatile keys survive the re-read.
    ASSERT_EQ(runTool({"set", "Software\\App", "Other", "x"}).first, 0);
    std::string text;
    // The handle opened before the tool ran sees the new value, so the changed file has been read
    // again.
    EXPECT_EQ(persistent.queryString("Other", text), ERROR_SUCCESS);
    EXPECT_EQ(session.queryString("Owner", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "me");
    RegKey probe;
    // Opened afresh by path, which shows that the nested volatile key is still in the tree and not
    // just held by the old handle.
    EXPECT_EQ(RegKey::open(RegHive::LocalMachine, "software\\app\\session\\nested", probe),
              ERROR_SUCCESS);
}

TEST_F(Registry, CorruptFileIsReportedAndKeptAside) {
    RegKey key;
    ASSERT_EQ(RegKey::create(RegHive::LocalMachine, "Software\\App", key), ERROR_SUCCESS);
    ASSERT_EQ(key.setDword("v", 1), ERROR_SUCCESS);
    // The header and the key line are valid, so parsing gets as far as the third line before it
    // fails.
    const std::string garbage = "KAVO registry hive 1\n[Software]\nthis is not a value\n";
    testsupport::writeFile(hiveFile(), garbage);

    RegKey probe;
    EXPECT_EQ(RegKey::open(RegHive::LocalMachine, "Software", probe), ERROR_BADDB);
    uint32_t v = 0;
    // Handles that were open before the damage fail as well: they don't go on answering from what
    // was read earlier. Neither the failed write nor the failed delete may touch the file, which
    // is compared below.
    EXPECT_EQ(key.queryDword("v", v), ERROR_BADDB);
    EXPECT_EQ(key.setDword("v", 2), ERROR_BADDB);
    EXPECT_EQ(RegKey::deleteTree(RegHive::LocalMachine, "Software"), ERROR_BADDB);
    EXPECT_EQ(testsupport::readFile(hiveFile()), garbage);

    // Creating starts the hive afresh; the damaged file is kept beside it.
    ASSERT_EQ(RegKey::create(RegHive::LocalMachine, "Software\\New", probe), ERROR_SUCCESS);
    EXPECT_EQ(probe.setDword("v", 3), ERROR_SUCCESS);
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(registryDirectory())) {
        // Only the start of the name is fixed, so the folder is searched. Exactly one copy must be
        // there, even though the hive was written again after the fresh start.
        if (entry.path().filename().string().starts_with("HKLM.reg.corrupt-")) {
            ++kept;
            EXPECT_EQ(testsupport::readFile(entry.path()), garbage);
        }
    }
    EXPECT_EQ(kept, 1);
}

TEST_F(Registry, RejectsFilesThatAreNotHives) {
    // Every entry after the first starts with the right header, so it is the defect named beside
    // it that gets it refused. A single bad line makes the whole hive unreadable; the good part
    // isn't loaded.
    const char* bad[] = {
        "not a hive\n",
        "KAVO registry hive 1\n\"v\"=dword:1\n",              // value before any key
        "KAVO registry hive 1\n[K]\n\"v\"=sz:\"open\n",       // unterminated string
        "KAVO registry hive 1\n[K]\n\"v\"=hex:0g\n",           // bad hex
        "KAVO registry hive 1\n[K]\n\"v\"=sz:\"a\\q\"\n",      // unknown escape
        "KAVO registry hive 1\n[K%zz]\n",                      // bad key escape
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        testsupport::writeFile(hiveFile(), text);
        RegKey probe;
        EXPECT_EQ(RegKey::open(RegHive::LocalMachine, "", probe), ERROR_BADDB);
    }
}

// "K\K\...": a key path of `depth` levels.
std::string nestedPath(size_t depth) {
    // The first level is already in place, so the loop starts at 1: a depth of 3 gives K\K\K.
    std::string path = "K";
    for (size_t i = 1; i < depth; ++i) path += "\\K";
    return path;
}

// The limit counts levels from the top of the hive, not from the key the call starts at. One level
// below the 512th is therefore refused just like a full path of 513.
TEST_F(Registry, KeysNestAtMost512Deep) {
    RegKey deepest;
    ASSERT_EQ(RegKey::create(RegHive::LocalMachine, nestedPath(512), deepest), ERROR_SUCCESS);
    ASSERT_EQ(deepest.setDword("v", 7), ERROR_SUCCESS);
    RegKey below;
    EXPECT_EQ(deepest.createSubKey("K", below), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegKey::create(RegHive::LocalMachine, nestedPath(513), below),
              ERROR_INVALID_PARAMETER);

    // The parser must accept the same depth as the API, or a key that could be created would make
    // the hive unreadable the next time it is read.
    reloadFromFile();
    RegKey again;
    ASSERT_EQ(RegKey::open(RegHive::LocalMachine, nestedPath(512), again), ERROR_SUCCESS);
    uint32_t v = 0;
    EXPECT_EQ(again.queryDword("v", v), ERROR_SUCCESS);
    EXPECT_EQ(v, 7u);
}

// A hive file with a key nested deeper than keys may: corrupt, however it came to be.
TEST_F(Registry, AHiveDeeperThanKeysMayNestIsCorrupt) {
    // One bracketed line names the full path, so the 513 levels come from a single entry without
    // the API's own check being involved.
    testsupport::writeFile(hiveFile(), "KAVO registry hive 1\n[" + nestedPath(513) + "]\n\"v\"=dword:00000001\n");
    RegKey probe;
    EXPECT_EQ(RegKey::open(RegHive::LocalMachine, "K", probe), ERROR_BADDB);
    ASSERT_EQ(RegKey::create(RegHive::LocalMachine, "Software", probe), ERROR_SUCCESS)
        << "a change starts the hive afresh";
    // The fresh hive holds only what was created after the damage, so K is now missing and no
    // longer reported as corrupt.
    EXPECT_EQ(RegKey::open(RegHive::LocalMachine, "K", probe), ERROR_FILE_NOT_FOUND);
}

// Goes both ways: the tool creates the key and this process reads it, then this process adds a
// value for the tool to print. The tool's output is compared whole, so it must be the bare text
// without a line break.
TEST_F(Registry, ValueWrittenByAnotherProcessIsReadHereAndBack) {
    ASSERT_EQ(runTool({"set", "Software\\Shared", "Greeting", "hello from child"}).first, 0);
    RegKey key;
    ASSERT_EQ(RegKey::open(RegHive::LocalMachine, "SOFTWARE\\shared", key), ERROR_SUCCESS);
    std::string text;
    ASSERT_EQ(key.queryString("greeting", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "hello from child");

    ASSERT_EQ(key.setString("Reply", "hello from parent"), ERROR_SUCCESS);
    EXPECT_EQ(runTool({"get", "Software\\Shared", "Reply"}),
              (std::pair<int, std::string>{0, "hello from parent"}));
}

TEST_F(Registry, ABatchIsWrittenOnceWhenItsOutermostLevelEnds) {
    {
        RegBatch outer(RegHive::LocalMachine);
        RegKey key;
        ASSERT_EQ(RegKey::create(RegHive::LocalMachine, "Software\\Batch", key), ERROR_SUCCESS);
        {
            RegBatch inner(RegHive::LocalMachine);
            ASSERT_EQ(key.setString("First", "1"), ERROR_SUCCESS);
            // An inner commit reports success but writes nothing while the outer batch is open.
            // The check below that the file doesn't exist yet relies on this.
            EXPECT_EQ(inner.commit(), ERROR_SUCCESS);
        }
        ASSERT_EQ(key.setDword("Second", 2), ERROR_SUCCESS);
        // This thread reads its own changes; the file and other processes do not have them.
        uint32_t second = 0;
        EXPECT_EQ(key.queryDword("Second", second), ERROR_SUCCESS);
        EXPECT_EQ(second, 2u);
        EXPECT_FALSE(fs::exists(hiveFile()));
        // The tool runs to its end while the batch is open, so reading must not wait for the
        // hive's lock; otherwise this call would never return. It just doesn't find the value yet.
        EXPECT_EQ(runTool({"get", "Software\\Batch", "First"}).first, 1);
        EXPECT_EQ(outer.commit(), ERROR_SUCCESS);
        EXPECT_EQ(outer.commit(), ERROR_SUCCESS) << "a second commit has nothing to do";
    }
    EXPECT_EQ(runTool({"get", "Software\\Batch", "First"}),
              (std::pair<int, std::string>{0, "1"}));
    reloadFromFile();
    RegKey key;
    uint32_t second = 0;
    ASSERT_EQ(RegKey::open(RegHive::LocalMachine, "Software\\Batch", key), ERROR_SUCCESS);
    EXPECT_EQ(key.queryDword("Second", second), ERROR_SUCCESS);
    EXPECT_EQ(second, 2u);
}

TEST_F(Registry, AWriterInAnotherProcessWaitsForTheBatchAndLosesNothing) {
    RegKey key;
    ASSERT_EQ(RegKey::create(RegHive::LocalMachine, "Software\\Batch", key), ERROR_SUCCESS);
    // Held by pointer so that the batch can be ended at a chosen point, before the wait for the
    // writer, and not at the end of the scope.
    auto batch = std::make_unique<RegBatch>(RegHive::LocalMachine);
    ASSERT_EQ(key.setString("Mine", "here"), ERROR_SUCCESS);
    testsupport::ChildProcess writer(toolCommand({"set", "Software\\Batch", "Theirs", "there"}));
    ASSERT_TRUE(writer.started());
    // The writer blocks on the hive's lock until the batch ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Goes on only once the writer is really blocked. Without this the writer might start after
    // the commit, and the test would pass with no overlap. The deadline keeps a writer that never
    // blocks from hanging the test.
    while (!waitsForAFileLock(writer.pid()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitsForAFileLock(writer.pid()));
    // Changes the hive while the writer is already waiting, so the writer must read the file after
    // it gets the lock; a copy read earlier would lack this value.
    ASSERT_EQ(key.setString("Also", "mine"), ERROR_SUCCESS);
    EXPECT_EQ(batch->commit(), ERROR_SUCCESS);
    // Has to come before writer.wait(): a batch still holding the lock would leave the two
    // processes waiting for each other.
    batch.reset();
    ASSERT_EQ(writer.wait(), 0);

    std::string text;
    // If the writer had saved an older copy of the hive, its own value would be there but "Mine"
    // or "Also" would be gone.
    for (const char* name : {"Mine", "Also", "Theirs"})
        EXPECT_EQ(key.queryString(name, text), ERROR_SUCCESS) << name;
}

TEST_F(Registry, ConcurrentWritersInTwoProcessesLoseNothing) {
    constexpr int kEach = 60;
    // Two children and this process each write 60 values under the same key, told apart by prefix.
    // No name is written twice, so an update lost when one process overwrites another's file shows
    // as a missing value among the 180.
    testsupport::ChildProcess a(toolCommand({"fill", "Software\\Race", "a", std::to_string(kEach)}));
    testsupport::ChildProcess b(toolCommand({"fill", "Software\\Race", "b", std::to_string(kEach)}));
    RegKey key;
    // Either child may have made the key already; create then opens the existing one, so it
    // doesn't matter who comes first.
    ASSERT_EQ(RegKey::create(RegHive::LocalMachine, "Software\\Race", key), ERROR_SUCCESS);
    for (int i = 0; i < kEach; ++i)
        ASSERT_EQ(key.setDword("c" + std::to_string(i), uint32_t(i)), ERROR_SUCCESS);
    // Both children must have finished before the check, or values not yet written would look like
    // lost ones.
    ASSERT_EQ(a.wait(), 0);
    ASSERT_EQ(b.wait(), 0);

    for (const char* prefix : {"a", "b", "c"}) {
        for (int i = 0; i < kEach; ++i) {
            uint32_t v = 0;
            ASSERT_EQ(key.queryDword(prefix + std::to_string(i), v), ERROR_SUCCESS)
                << prefix << i;
            // Each value holds its own index, so a17 must be 17. This catches mixed-up data as
            // well as missing names.
            EXPECT_EQ(v, uint32_t(i));
        }
    }
}

}  // namespace
