// The remote API server stand-in as a program: starts the interface API (KavoAdmInit,
// KavoAdmActivate) with the configuration of its install root and serves clients until it
// is ended (SIGINT, SIGTERM).
//
//   kavo_remote_server [--port N] [--address A] [--unit U] [--application X]
//
// The port defaults to 5678 and the address to 127.0.0.1: the link is not authenticated,
// so other addresses are for trusted networks only.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "kavolib/kavolib.h"
#include "remote_server/remote_server.h"

namespace {
volatile std::sig_atomic_t g_end = 0;
void onSignal(int) { g_end = 1; }
}  // namespace

int main(int argc, char** argv) {
    remote_server::Options options;
    options.port = 5678;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--port") options.port = uint16_t(std::atoi(value));
        else if (flag == "--address") options.address = value;
        else if (flag == "--unit") options.unit = value;
        else if (flag == "--application") options.application = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (int16_t error = KavoAdmInit()) {
        std::fprintf(stderr, "KavoAdmInit failed: %d\n", error);
        return 1;
    }
    KavoAdmActivate();
    remote_server::Server server(options);
    if (!server.start()) {
        std::fprintf(stderr, "cannot listen on %s:%u\n", options.address.c_str(), options.port);
        KavoAdmEnd();
        return 1;
    }
    std::printf("listening on %s:%u\n", options.address.c_str(), server.port());
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!g_end) ::usleep(100000);
    server.stop();
    KavoAdmEnd();
    return 0;
}
