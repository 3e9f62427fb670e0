// A library that carries nothing but its version record (see CMakeLists.txt).
extern "C" [[gnu::visibility("default")]] int versionedLibraryAnswer() {
    return 42;
}
