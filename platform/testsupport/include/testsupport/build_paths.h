// The folders of the build tree and of the sources it was configured from: its install root,
// lib/ and bin/, the source root and a test folder's data. The build writes them into one
// source of its own (build_paths/build_paths.cpp.in) rather than onto every test's compile command, so a
// clone in another folder compiles the tests alike and finds them in the compiler cache.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

std::filesystem::path buildRoot();
std::filesystem::path buildLibraryDir();
std::filesystem::path buildProgramDir();
std::filesystem::path sourceDir();
// The build tree itself: its root folder, of which the install root, lib/ and bin/ are parts.
std::filesystem::path buildTree();

// <relative> (a path relative to the build tree, as kavo_path_definitions names it) made
// absolute. The text is kept for the life of the process, as a string literal would be.
const char* inBuildTree(const char* relative);

#ifdef KAVO_TEST_FOLDER
// tests/data of the folder whose test binary this is (KAVO_TEST_FOLDER, relative to the source
// root, is set for each test binary).
inline std::string testDataDir() { return (sourceDir() / KAVO_TEST_FOLDER / "tests/data").string(); }
#endif

}  // namespace testsupport
