// The helper programs' side of PeerProcess: one command line in, one answer line out, over the
// socket whose number the test passed on the command line.
#pragma once

#include <unistd.h>

#include <string>

namespace layers_test {

// False at end of input (the test went away).
inline bool readLine(int fd, std::string& line) {
    line.clear();
    char c = 0;
    for (;;) {
        if (::read(fd, &c, 1) <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
}

inline void writeLine(int fd, const std::string& text) {
    const std::string line = text + "\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

}  // namespace layers_test
