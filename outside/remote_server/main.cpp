// The remote API server stand-in as a program: starts the interface API (KavoAdmInit,
// KavoAdmActivate) with the configuration of its install root and serves clients until it
// is ended (SIGINT, SIGTERM).
//
//   kavo_remote_server [--port N] [--address A] [--unit U] [--application X]
//
// The port defaults to 5678 and the address to 127.0.0.1: the link is not authenticated,
// so other addresses are for trusted networks only. Exit code 0 after a signal, 1 when the
// interface API does not start or the address cannot be bound, 2 for a bad command line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>

#include "kavolib/kavolib.h"
#include "remote_server/remote_server.h"
#include "win/command_line.h"

namespace {
volatile std::sig_atomic_t g_end = 0;
void onSignal(int) { g_end = 1; }
}  // namespace

int main(int argc, char** argv) {
    remote_server::Options options;
    options.port = 5678;
    win::CommandLine line(
        "kavo_remote_server", "[--port N] [--address A] [--unit U] [--application X]",
        "The remote API server: starts the interface API with the configuration of the install\n"
        "root ($KAVO_ROOT) and serves the network clients of the interface API until SIGINT or\n"
        "SIGTERM. The link is not authenticated: an address other than 127.0.0.1 is for\n"
        "trusted networks only.");
    line.option("--port", "N", "listen on port N (default 5678; 0: a free port)",
                [&](std::string_view v) {
                    const std::string digits(v);
                    char* end = nullptr;
                    const unsigned long n = std::strtoul(digits.c_str(), &end, 10);
                    if (digits.empty() || *end || digits[0] == '-' || n > 0xFFFF) return false;
                    options.port = uint16_t(n);
                    return true;
                })
        .option("--address", "A", "listen on address A (default 127.0.0.1)",
                win::CommandLine::text(options.address))
        .option("--unit", "U", "serve unit U whatever the client names",
                win::CommandLine::text(options.unit))
        .option("--application", "X", "serve application X whatever the client names",
                win::CommandLine::text(options.application));
    if (auto exit = line.parse(argc, argv)) return *exit;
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
