// Loads and unloads the communications library twice in this process, through a caller that
// links it, and uses a production configuration each time. One line a round on the standard
// output: the trees cached when the library has just been loaded, whether a tree came from
// the production configuration, the trees cached then, and whether the library is gone after
// the unload. Under LeakSanitizer it ends with 1 when anything was left unreachable.
//   commlib_unload_twice <data directory> <caller library> <communications library>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: commlib_unload_twice <data> <caller> <library>\n");
        return 2;
    }
    for (int round = 0; round < 2; ++round) {
        void* caller = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
        if (!caller) {
            std::fprintf(stderr, "%s\n", dlerror());
            return 2;
        }
        auto cached = reinterpret_cast<int32_t (*)()>(dlsym(caller, "probeCachedTrees"));
        auto tree = reinterpret_cast<int32_t (*)(const char*, const char*)>(
            dlsym(caller, "probeProductionTree"));
        if (!cached || !tree) return 2;
        const int32_t before = cached();
        const int32_t loaded = tree(argv[1], "P1");
        std::printf("trees %d, tree %d, trees %d, ", before, loaded, cached());
        dlclose(caller);
        void* still = dlopen(argv[3], RTLD_NOW | RTLD_NOLOAD);
        std::printf("%s\n", still ? "still loaded" : "unloaded");
        if (still) dlclose(still);
    }
    std::fflush(stdout);
#if defined(__SANITIZE_ADDRESS__)
    if (__lsan_do_recoverable_leak_check() != 0) return 1;
#endif
    return 0;
}
