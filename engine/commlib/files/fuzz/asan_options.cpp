// AddressSanitizer's options for the fuzz targets of the communications library.
//
// The keyword-file library (libfandor.so) links its own copy of the library's base, as the
// tests do beside it; Clang's AddressSanitizer reports the two copies' type names as one global
// defined twice. Every other check stays on. The corpus replay runs under the test tree's own
// options instead.
#ifdef KAVO_LIBFUZZER
extern "C" const char* __asan_default_options() {
    return "detect_odr_violation=0";
}
#endif
