// The three libraries' profiles and the address keys of OpenKAVOhw.
#include "layers/layer_profile.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

namespace layers {

namespace {

// The values are matched by position, so a change to the member order of LayerProfile has to be
// repeated in all three rows; two neighbouring flags that swap places would still compile.
const LayerProfile kTravet{LayerKind::travet,
                           "travet",
                           "travet.ini",
                           "travet",
                           4,
                           4,
                           true,
                           false,
                           false,
                           false,
                           false,
                           false};
const LayerProfile kGlimmet{LayerKind::glimmet,
                            "glimmet",
                            "glimmet.ini",
                            "glimmet",
                            1,
                            3,
                            false,
                            true,
                            true,
                            false,
                            false,
                            false};
const LayerProfile kNarwel{LayerKind::narwel,
                           "narwel",
                           "narwel.ini",
                           "narwel",
                           1,
                           3,
                           false,
                           true,
                           false,
                           true,
                           true,
                           true};

// Lower-case hex without "0x" or leading zeros, so 4660 gives "1234". A 32-bit value needs at most
// eight digits and the terminator, which fits the buffer.
std::string hexText(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

}  // namespace

// The library name is part of the text, so the three libraries do not share a mutex: travet gets
// "brenlow_travet_gdb_mutex_v1".
std::string LayerProfile::mutexName() const {
    return "brenlow_" + std::string(name) + "_gdb_mutex_v1";
}
std::string LayerProfile::tableName() const {
    return "brenlow_" + std::string(name) + "_gdb_fv_v1";
}
// One name per library and process: for travet and process id 4660 it is
// "brenlow_travet_signal_v1_1234".
std::string LayerProfile::signalName(uint32_t pid) const {
    return "brenlow_" + std::string(name) + "_signal_v1_" + hexText(pid);
}
// Extends the signal name by the request number in hex, so request 10 of that process ends in
// "_1234_a". The underscore keeps process 1 with request 0x23 apart from process 0x12 with request
// 3.
std::string LayerProfile::answerName(uint32_t pid, uint32_t request) const {
    return signalName(pid) + "_" + hexText(request);
}

const LayerProfile& travetProfile() {
    return kTravet;
}
const LayerProfile& glimmetProfile() {
    return kGlimmet;
}
const LayerProfile& narwelProfile() {
    return kNarwel;
}

const LayerProfile& profileOf(LayerKind kind) {
    switch (kind) {
        case LayerKind::travet:
            return kTravet;
        case LayerKind::glimmet:
            return kGlimmet;
        case LayerKind::narwel:
            break;
    }
    // Reached for narwel and also for a value outside the enum, so a new kind needs its own case
    // or it gets narwel's profile.
    return kNarwel;
}

// "COM3" gives 3. A null name or one that does not start with "COM" and a number gives 0xFFFFFFFF;
// the prefix is matched case-sensitively.
uint32_t comPortKey(const char* name) {
    int port = -1;
    if (!name || std::sscanf(name, "COM%d", &port) != 1) return 0xFFFFFFFFu;
    return uint32_t(port);
}

uint32_t hostAddressKey(const char* name) {
    if (!name) return 0xFFFFFFFFu;
    const in_addr_t dotted = ::inet_addr(name);
    if (dotted != INADDR_NONE) return uint32_t(dotted);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    uint32_t key = 0xFFFFFFFFu;
    // The lookup can block the caller while the name is resolved. The first IPv4 result wins, and
    // a failed lookup leaves the key at 0xFFFFFFFF.
    if (::getaddrinfo(name, nullptr, &hints, &found) == 0) {
        for (addrinfo* a = found; a; a = a->ai_next) {
            if (a->ai_family == AF_INET) {
                key = uint32_t(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
                break;
            }
        }
        ::freeaddrinfo(found);
    }
    return key;
}

}  // namespace layers
