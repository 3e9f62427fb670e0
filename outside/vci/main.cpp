// kavo_vci_emulator: the interface emulator as a program, for the demo and for tests that run
// the device libraries in another process.
//
//   kavo_vci_emulator --tcp PORT            serve on 127.0.0.1:PORT (0: a free port)
//   kavo_vci_emulator --pty [--link PATH | --com N]
//                                           serve on a pseudo-terminal, linked at PATH or at
//                                           the Bluetooth library's COM port N
// Link and firmware settings:
//   --dialect tcp|bluetooth   --alt-sync   --trace-interval MS
//   --drop-sync N   --bad-complement FRAME   --cut-frame FRAME
//   --answer-delay MS   --sync-delay MS
//   --carrier on|off   --carrier-off-after MS
//   --serial N   --battery MV   --ignition MV   --busy N   --ecu REQUEST=RESPONSE (hex bytes)
//
// Prints one line ("tcp 127.0.0.1 PORT" or "pty PATH") once it serves, then runs until
// SIGINT or SIGTERM. SIGUSR1 drops the carrier, SIGUSR2 brings it back.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "vci/emulator.h"
#include "win/install_root.h"

namespace {

int usage(const char* why) {
    std::fprintf(stderr, "kavo_vci_emulator: %s\n", why);
    return 2;
}

std::optional<uint32_t> number(const char* text) {
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (*end || v > 0xFFFFFFFFul) return std::nullopt;
    return uint32_t(v);
}

bool hexBytes(std::string_view text, std::vector<uint8_t>& out) {
    out.clear();
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != ',') digits += c;
    if (digits.size() % 2) return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = digits.substr(i, 2);
        const unsigned long v = std::strtoul(pair.c_str(), &end, 16);
        if (*end) return false;
        out.push_back(uint8_t(v));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    vci::EmulatorOptions options;
    std::optional<uint16_t> tcpPort;
    bool pty = false;
    std::string link;
    std::optional<vci::Dialect> dialect;
    std::optional<uint32_t> carrierOffAfter;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto takeNumber = [&](uint32_t& into) {
            const auto n = number(value);
            if (!n) return false;
            into = *n;
            ++i;
            return true;
        };
        uint32_t n = 0;
        if (arg == "--tcp") {
            if (!takeNumber(n) || n > 0xFFFF) return usage("--tcp needs a port");
            tcpPort = uint16_t(n);
        } else if (arg == "--pty") {
            pty = true;
        } else if (arg == "--link" && value) {
            link = value;
            ++i;
        } else if (arg == "--com") {
            if (!takeNumber(n)) return usage("--com needs a port number");
            link = (win::installRoot() / "dev" / ("COM" + std::to_string(n))).string();
        } else if (arg == "--dialect" && value) {
            const std::string_view d = value;
            if (d != "tcp" && d != "bluetooth") return usage("--dialect is tcp or bluetooth");
            dialect = d == "tcp" ? vci::Dialect::tcp : vci::Dialect::bluetooth;
            ++i;
        } else if (arg == "--alt-sync") {
            options.link.alternateSyncAnswer = true;
        } else if (arg == "--trace-interval") {
            if (!takeNumber(options.link.traceIntervalMs)) return usage("bad --trace-interval");
        } else if (arg == "--drop-sync") {
            if (!takeNumber(options.link.faults.dropSyncAnswers)) return usage("bad --drop-sync");
        } else if (arg == "--bad-complement") {
            if (!takeNumber(n)) return usage("bad --bad-complement");
            options.link.faults.badComplementFrame = int32_t(n);
        } else if (arg == "--cut-frame") {
            if (!takeNumber(n)) return usage("bad --cut-frame");
            options.link.faults.cutFrame = int32_t(n);
        } else if (arg == "--answer-delay") {
            if (!takeNumber(options.link.faults.answerDelayMs)) return usage("bad --answer-delay");
        } else if (arg == "--sync-delay") {
            if (!takeNumber(options.link.faults.syncAnswerDelayMs))
                return usage("bad --sync-delay");
        } else if (arg == "--carrier" && value) {
            options.carrier = std::string_view(value) != "off";
            ++i;
        } else if (arg == "--carrier-off-after") {
            if (!takeNumber(n)) return usage("bad --carrier-off-after");
            carrierOffAfter = n;
        } else if (arg == "--serial") {
            if (!takeNumber(options.script.serialNumber)) return usage("bad --serial");
        } else if (arg == "--battery") {
            if (!takeNumber(n) || n > 0xFFFF) return usage("bad --battery");
            options.script.batteryMv = uint16_t(n);
        } else if (arg == "--ignition") {
            if (!takeNumber(n) || n > 0xFFFF) return usage("bad --ignition");
            options.script.ignitionMv = uint16_t(n);
        } else if (arg == "--busy") {
            if (!takeNumber(options.script.busyAnswers)) return usage("bad --busy");
        } else if (arg == "--ecu" && value) {
            const std::string_view pair = value;
            const size_t eq = pair.find('=');
            vci::EcuExchange e;
            if (eq == std::string_view::npos || !hexBytes(pair.substr(0, eq), e.request) ||
                !hexBytes(pair.substr(eq + 1), e.response))
                return usage("--ecu needs REQUEST=RESPONSE in hex");
            options.script.ecu.push_back(std::move(e));
            ++i;
        } else {
            return usage(("unknown option " + std::string(arg)).c_str());
        }
    }
    if (tcpPort.has_value() == pty) return usage("give one of --tcp PORT and --pty");
    options.link.dialect = dialect.value_or(pty ? vci::Dialect::bluetooth : vci::Dialect::tcp);

    // The signals are taken by sigtimedwait below, never by handlers.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    vci::Emulator emulator(options);
    if (tcpPort) {
        const uint16_t port = emulator.serveTcp(*tcpPort);
        if (!port) return usage("cannot listen on 127.0.0.1");
        std::printf("tcp 127.0.0.1 %u\n", unsigned(port));
    } else {
        const std::string path = emulator.servePty();
        if (path.empty()) return usage("cannot open a pseudo-terminal");
        if (!link.empty() && !emulator.linkPty(link)) return usage("cannot link the terminal");
        std::printf("pty %s\n", link.empty() ? path.c_str() : link.c_str());
    }
    std::fflush(stdout);

    timespec tick{0, 50 * 1000 * 1000};
    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    while (true) {
        const int s = sigtimedwait(&signals, nullptr, &tick);
        if (s == SIGINT || s == SIGTERM) break;
        if (s == SIGUSR1) emulator.setCarrier(false);
        if (s == SIGUSR2) emulator.setCarrier(true);
        if (carrierOffAfter) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const int64_t ms =
                (now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1000000;
            if (ms >= int64_t(*carrierOffAfter)) {
                emulator.setCarrier(false);
                carrierOffAfter.reset();
            }
        }
    }
    return 0;
}
