// A program that starts the interface API, binds a context and returns from main without
// KavoEnd or KavoAdmEnd, as an application that forgets them does: the library must end
// itself at exit. Exit code 0 when the calls succeeded; what happens after main is what the
// test watches.
#include <cstdio>

#include "kavolib/kavolib.h"

int main() {
    if (int16_t r = KavoAdmInit()) return std::printf("KavoAdmInit %d\n", r), 2;
    if (int16_t r = KavoAdmActivate()) return std::printf("KavoAdmActivate %d\n", r), 3;
    int32_t handle = -1;
    if (int16_t r = KavoInit(&handle, "A", "DEMO")) return std::printf("KavoInit %d\n", r), 4;
    return 0;
}
