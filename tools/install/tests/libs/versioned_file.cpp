// A driver file of a given version for the driver-check tests: only its version resource
// matters (kavo_version in CMake gives it one per build).
extern "C" int versionedFile() {
    return 0;
}
