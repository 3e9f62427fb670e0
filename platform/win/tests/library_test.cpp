/*
 * Exercises loading shared libraries by their system names, from the mapping of names to files up
 * to unloading. The first tests are plain text conversions. The next ones load the built test
 * library, bind its exports and count references. The LibraryFolder tests copy that library under
 * other names into a temporary folder, to see which file the search picks. Failing calls are
 * checked through lastError(), which is often set to 0 beforehand so that an old code cannot pass
 * for the new one.
 */
#include "win/library.h"

#include "win/error.h"

#include "scoped_env.h"
#include "temp_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include "testsupport/build_paths.h"

namespace fs = std::filesystem;

namespace {

using AddFn = int32_t (*)(int32_t, int32_t);
using CountFn = int32_t (*)();

// Holds the original of the test library and is also the search path expected when the environment
// names no other.
const fs::path kLibDir = testsupport::buildLibraryDir();

// A fresh folder for copies of the test library.
class LibraryFolder : public win_test::TempRootTest {
protected:
    // Each copy is a file of its own, so it loads as a separate module beside the original. A name
    // can be used once per test, since copy_file throws when the target exists.
    fs::path copyTestLib(const std::string& fileName) {
        fs::copy_file(kLibDir / "libtestlib.so", root_ / fileName);
        return root_ / fileName;
    }
};

using win_test::ScopedEnv;

// The folder part is dropped, the name is put in lower case and ".dll" gives way to ".so". Another
// extension such as ".DRV" gives two candidates, the one that keeps it first. A name that ends in
// a separator leaves no file to look for.
TEST(LibraryNames, MapSystemNamesToNativeFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
    } cases[] = {
        {"TRAVET.DLL", {"libtravet.so"}},
        {"..\\DRIVER\\KAVO\\HOLLEN.DLL", {"libhollen.so"}},
        {"Kavolib", {"libkavolib.so"}},
        {"kavolib.dll.", {"libkavolib.so"}},
        {"XKAVO32.DRV", {"libxkavo32.drv.so", "libxkavo32.so"}},
        {"C:/x/libtravet.so", {"libtravet.so"}},
        {"", {}},
        {"C:\\dir\\", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(win::nativeLibraryNames(c.name), c.files) << c.name;
}

// The leading underscore goes only together with an "@" and digits, so "_KavoInit" stays whole. A
// name that would become empty, such as "_@8", is left alone.
TEST(LibraryNames, UndecorateExportNames) {
    struct Case {
        const char* decorated;
        const char* plain;
    } cases[] = {
        {"_KavoInit@12", "KavoInit"}, {"KavoInit@12", "KavoInit"}, {"_KavoInit", "_KavoInit"},
        {"Name@abc", "Name@abc"},     {"@12", "@12"},              {"_@8", "_@8"},
        {"Name@", "Name@"},
    };
    for (const Case& c : cases) EXPECT_EQ(win::undecoratedName(c.decorated), c.plain);
}

TEST(Library, LoadsBySystemNameAndBindsDecoratedNames) {
    win::ModuleHandle lib = win::loadLibrary("TESTLIB.DLL");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(win::modulePath(lib), fs::canonical(kLibDir / "libtestlib.so"));

    auto add = reinterpret_cast<AddFn>(win::getProcAddress(lib, "_TestAdd@8"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    // The library exports the plain "TestAdd", so both spellings must lead to the same address.
    EXPECT_EQ(win::getProcAddress(lib, "TestAdd"), reinterpret_cast<void*>(add));

    // Missing names, and names only a dependency of the library exports.
    for (const char* missing : {"_Missing@4", "Missing", "malloc", ""}) {
        win::setLastError(0);
        EXPECT_EQ(win::getProcAddress(lib, missing), nullptr) << missing;
        EXPECT_EQ(win::lastError(), win::ERROR_PROC_NOT_FOUND) << missing;
    }
    EXPECT_TRUE(win::freeLibrary(lib));
}

TEST(Library, MissingLibraryIsAnErrorNotACrash) {
    for (const char* name : {"NOSUCH.DLL", "", "..\\", "/no/such/libx.so", "\\\\server\\x.dll"}) {
        win::setLastError(0);
        EXPECT_EQ(win::loadLibrary(name), nullptr) << name;
        EXPECT_EQ(win::lastError(), win::ERROR_MOD_NOT_FOUND) << name;
    }
}

// TestLoadCount adds one to a static counter inside the library at each call, so its result shows
// whether the library stayed loaded: 2 after the first release, and 1 again after a fresh load.
TEST(Library, CountsReferencesAndUnloadsOnTheLast) {
    win::ModuleHandle first = win::loadLibrary("testlib");
    win::ModuleHandle second = win::loadLibrary("TestLib.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    auto count = reinterpret_cast<CountFn>(win::getProcAddress(first, "TestLoadCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), 1);

    EXPECT_TRUE(win::freeLibrary(first));
    EXPECT_EQ(count(), 2);  // one reference left: still loaded, same state
    EXPECT_TRUE(win::freeLibrary(second));

    win::setLastError(0);
    // The handle is stale now; each function given it must refuse it instead of reaching into the
    // unloaded library.
    EXPECT_FALSE(win::freeLibrary(second));
    EXPECT_EQ(win::lastError(), win::ERROR_INVALID_HANDLE);
    EXPECT_EQ(win::getProcAddress(second, "TestAdd"), nullptr);
    EXPECT_EQ(win::lastError(), win::ERROR_INVALID_HANDLE);
    EXPECT_TRUE(win::modulePath(second).empty());

    win::ModuleHandle again = win::loadLibrary("TESTLIB.DLL");
    ASSERT_NE(again, nullptr);
    // The address is looked up again because the old pointer led into the unloaded copy.
    count = reinterpret_cast<CountFn>(win::getProcAddress(again, "TestLoadCount"));
    EXPECT_EQ(count(), 1);  // loaded afresh
    win::freeLibrary(again);
}

TEST(Library, ModuleDirectories) {
    const fs::path binDir = fs::canonical(testsupport::buildProgramDir());
    EXPECT_EQ(win::ownModuleDirectory(), binDir);
    // The function's own code lies in a shared library, so its address leads to the library
    // folder, while the call above reports the program's folder.
    EXPECT_EQ(win::moduleDirectoryOf(reinterpret_cast<const void*>(&win::ownModuleDirectory)),
              fs::canonical(kLibDir));
    EXPECT_EQ(win::modulePath(nullptr), fs::canonical("/proc/self/exe"));
    EXPECT_TRUE(win::moduleDirectoryOf(nullptr).empty());
}

TEST_F(LibraryFolder, LoadingModuleFolderComesFirstWithoutRegardToCase) {
    fs::path loaderFile = copyTestLib("libloader.so");
    copyTestLib("libSibling.SO");
    win::ModuleHandle loader = win::loadLibrary(loaderFile.string());  // a native path
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(win::modulePath(loader), loaderFile);
    // Any address inside a module can stand for it; this one tells loadLibraryFor below whose
    // folder to search first.
    void* inLoader = win::getProcAddress(loader, "TestAdd");
    EXPECT_EQ(win::moduleDirectoryOf(inLoader), root_);

    // The library path does not hold "sibling"; the loading module's folder does.
    win::ModuleHandle sibling = win::loadLibraryFor("..\\x\\SIBLING.DLL", inLoader);
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(win::modulePath(sibling), root_ / "libSibling.SO");
    // The file is loaded at this point, yet a plain load still fails, because its folder is not on
    // the library path.
    EXPECT_EQ(win::loadLibrary("SIBLING.DLL"), nullptr);

    // The test library exists both beside the loader and on the library path: the loader's
    // folder wins.
    copyTestLib("libtestlib.so");
    win::ModuleHandle beside = win::loadLibraryFor("TESTLIB.DLL", inLoader);
    ASSERT_NE(beside, nullptr);
    EXPECT_EQ(win::modulePath(beside), root_ / "libtestlib.so");

    for (win::ModuleHandle h : {beside, sibling, loader}) EXPECT_TRUE(win::freeLibrary(h));
}

TEST_F(LibraryFolder, LoadedModuleIsFoundBySystemName) {
    fs::path copy = copyTestLib("libPlugTest.so");
    EXPECT_TRUE(win::loadedModulePath("PLUGTEST.DLL").empty());  // not loaded yet
    win::ModuleHandle h = win::loadLibrary(copy.string());
    ASSERT_NE(h, nullptr);
    for (const char* name : {"PLUGTEST.DLL", "..\\x\\plugtest.dll", "plugtest"})
        EXPECT_EQ(win::loadedModulePath(name), copy) << name;
    // The whole name has to match; the beginning of a loaded module's name is not enough.
    EXPECT_TRUE(win::loadedModulePath("PLUG.DLL").empty());
    EXPECT_TRUE(win::loadedModulePath("").empty());
    // A library linked at load time answers as well; the program itself never does.
    EXPECT_EQ(fs::canonical(win::loadedModulePath("KAVO_BASE.DLL")).parent_path(),
              fs::canonical(kLibDir));
    EXPECT_TRUE(win::loadedModulePath("win_tests").empty());
    win::freeLibrary(h);
    // The answer follows the loader's state: once the last reference is released, the name is
    // unknown again.
    EXPECT_TRUE(win::loadedModulePath("PLUGTEST.DLL").empty());
}

// A file that exists but cannot be loaded gives the same error as a missing one.
TEST_F(LibraryFolder, FileThatIsNoLibraryFailsCleanly) {
    testsupport::writeFile(root_ / "libbroken.so", "not a library");
    win::setLastError(0);
    EXPECT_EQ(win::loadLibrary((root_ / "libbroken.so").string()), nullptr);
    EXPECT_EQ(win::lastError(), win::ERROR_MOD_NOT_FOUND);
}

TEST_F(LibraryFolder, LibraryPathComesFromTheEnvironment) {
    copyTestLib("libelsewhere.so");
    {
        // The empty entry between the two colons is dropped, while a folder that does not exist
        // stays in the list and is passed over during the search.
        ScopedEnv env("KAVO_LIBRARY_PATH", "/no/such/dir::" + root_.string());
        EXPECT_EQ(win::librarySearchPath(),
                  (std::vector<fs::path>{"/no/such/dir", root_}));
        win::ModuleHandle h = win::loadLibrary("ELSEWHERE.DLL");
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(win::modulePath(h), root_ / "libelsewhere.so");
        win::freeLibrary(h);
        EXPECT_EQ(win::loadLibrary("TESTLIB.DLL"), nullptr);  // the build's folder is not searched
    }
    // With the variable's scope ended, the path is the build's folder again, so the value is not
    // kept from an earlier call.
    EXPECT_EQ(win::librarySearchPath(), std::vector<fs::path>{kLibDir});
}

}  // namespace
