// Marks a function that calls through a pointer the library loader gave (an entry point bound
// by name). Clang 16's check of the function type behind such a call compares the two types'
// type_info by address, and a type_info that each shared library keeps a copy of (the program
// and libraries built with hidden symbols do not share theirs) differs from library to library:
// the check stops on a call whose types match. Clang 17 compares a hash of the type instead;
// until then the check is off in these functions only, and stays on everywhere else.
#pragma once

#if defined(__clang__) && __clang_major__ < 17
#define KAVO_CALLS_LOADED_CODE __attribute__((no_sanitize("function")))
#else
#define KAVO_CALLS_LOADED_CODE
#endif
