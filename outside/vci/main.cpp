// kavo_vci_emulator: the interface emulator as a program, for the demo and for tests that run
// the device libraries in another process. `kavo_vci_emulator --help` lists its options: the
// transport (--tcp PORT or --pty), the link's faults and the firmware's answers.
//
// Prints one line ("tcp 127.0.0.1 PORT" or "pty PATH") once it serves, then runs until
// SIGINT or SIGTERM. SIGUSR1 drops the carrier, SIGUSR2 brings it back. Exit code 0 after a
// signal, 1 when it cannot serve, 2 for a bad command line.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vci/emulator.h"
#include "win/command_line.h"
#include "win/install_root.h"

namespace {

int fail(const char* why) {
    std::fprintf(stderr, "kavo_vci_emulator: %s\n", why);
    return 1;
}

// Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal, so 0x10 is 16 and 010 is
// 8. Empty text, trailing characters and values above 32 bits give nullopt.
std::optional<uint32_t> number(std::string_view text) {
    const std::string digits(text);
    if (digits.empty()) return std::nullopt;
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an older error would otherwise
    // reject a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(digits.c_str(), &end, 0);
    if (*end || errno || digits[0] == '-' || v > 0xFFFFFFFFull) return std::nullopt;
    return uint32_t(v);
}

// A number up to `max` into `into`.
template <class T>
win::CommandLine::Take numberInto(T& into, uint32_t max = 0xFFFFFFFFu) {
    return [&into, max](std::string_view text) {
        const auto n = number(text);
        if (!n || *n > max) return false;
        into = T(*n);
        return true;
    };
}

// Spaces and commas are dropped before the digits are paired, so "10 03,7F" and "10037F" give the
// same three bytes. Empty text succeeds with no bytes, which lets --ecu take an empty response. On
// failure out may hold the bytes read so far.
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
        // strtoul stops at the first character that is no hex digit, so a pair such as "1G" leaves
        // end short of the terminator.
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
    // The handlers below parse into these variables by reference before storing the result, so
    // they must live until line.parse has returned.
    uint16_t port = 0;
    uint32_t com = 0, frame = 0, after = 0;

    win::CommandLine line(
        "kavo_vci_emulator", "(--tcp PORT | --pty [--link PATH | --com N]) [option...]",
        "The interface emulator: the box's firmware and its side of the channel link protocol,\n"
        "served on 127.0.0.1 or on a pseudo-terminal. Prints \"tcp 127.0.0.1 PORT\" or\n"
        "\"pty PATH\" once it serves, then runs until SIGINT or SIGTERM; SIGUSR1 drops the\n"
        "carrier, SIGUSR2 brings it back.");
    line.option("--tcp", "PORT", "serve on 127.0.0.1:PORT (0: a free port)", [&](std::string_view v) {
            if (!numberInto(port, 0xFFFF)(v)) return false;
            // The optional tells a given port 0, which asks for a free port, from no --tcp at all.
            tcpPort = port;
            return true;
        })
        .flag("--pty", "serve on a pseudo-terminal", [&] { pty = true; })
        .option("--link", "PATH", "link the terminal at PATH", [&](std::string_view v) {
            link = v;
            return !link.empty();
        })
        .option("--com", "N", "link the terminal at the Bluetooth library's COM port N",
                [&](std::string_view v) {
                    if (!numberInto(com)(v)) return false;
                    // Stores into the same variable as --link, so the code after parsing needs to
                    // know only one path.
                    link = (win::installRoot() / "dev" / ("COM" + std::to_string(com))).string();
                    return true;
                })
        .option("--dialect", "tcp|bluetooth", "the link's dialect (default: by the transport)",
                [&](std::string_view v) {
                    if (v != "tcp" && v != "bluetooth") return false;
                    dialect = v == "tcp" ? vci::Dialect::tcp : vci::Dialect::bluetooth;
                    return true;
                })
        .flag("--alt-sync", "answer the sync with the alternate answer",
              [&] { options.link.alternateSyncAnswer = true; })
        .option("--trace-interval", "MS", "report trace items every MS",
                numberInto(options.link.traceIntervalMs))
        .option("--drop-sync", "N", "leave the first N sync requests unanswered",
                numberInto(options.link.faults.dropSyncAnswers))
        .option("--bad-complement", "FRAME", "send frame FRAME with a bad complement",
                [&](std::string_view v) {
                    // The bound keeps the cast to int32_t from turning a large frame number
                    // negative.
                    if (!numberInto(frame, 0x7FFFFFFF)(v)) return false;
                    options.link.faults.badComplementFrame = int32_t(frame);
                    return true;
                })
        .option("--cut-frame", "FRAME", "cut frame FRAME in the middle and close the link",
                [&](std::string_view v) {
                    if (!numberInto(frame, 0x7FFFFFFF)(v)) return false;
                    options.link.faults.cutFrame = int32_t(frame);
                    return true;
                })
        .option("--answer-delay", "MS", "answer every telegram MS late",
                numberInto(options.link.faults.answerDelayMs))
        .option("--sync-delay", "MS", "answer the sync MS late",
                numberInto(options.link.faults.syncAnswerDelayMs))
        .option("--carrier", "on|off", "pseudo-terminal: the carrier at the start",
                [&](std::string_view v) {
                    if (v != "on" && v != "off") return false;
                    options.carrier = v == "on";
                    return true;
                })
        .option("--carrier-off-after", "MS", "drop the carrier MS after the start",
                [&](std::string_view v) {
                    if (!numberInto(after)(v)) return false;
                    carrierOffAfter = after;
                    return true;
                })
        .option("--serial", "N", "the box's serial number", numberInto(options.script.serialNumber))
        .option("--battery", "MV", "the battery voltage in mV",
                numberInto(options.script.batteryMv, 0xFFFF))
        .option("--ignition", "MV", "the ignition voltage in mV",
                numberInto(options.script.ignitionMv, 0xFFFF))
        .option("--busy", "N", "answer every program N times busy first",
                numberInto(options.script.busyAnswers))
        .option("--ecu", "REQUEST=RESPONSE", "the control unit's answer to a request (hex bytes)",
                [&](std::string_view pair) {
                    // The first equals sign splits the pair: "10 03=50 03" gives the request 10 03
                    // and the response 50 03. The exchange is filled locally and added only when
                    // both halves parse, so a bad pair leaves the script unchanged.
                    const size_t eq = pair.find('=');
                    vci::EcuExchange e;
                    if (eq == std::string_view::npos || !hexBytes(pair.substr(0, eq), e.request) ||
                        !hexBytes(pair.substr(eq + 1), e.response))
                        return false;
                    options.script.ecu.push_back(std::move(e));
                    return true;
                });
    // A returned value is the exit code to end with; without one the program goes on.
    if (auto exit = line.parse(argc, argv)) return *exit;
    // The two sides are equal when both transports or neither were given, so exactly one passes.
    if (tcpPort.has_value() == pty) return line.refuse("give one of --tcp PORT and --pty");
    // Resolved only now because the default depends on the transport, which may come after
    // --dialect on the command line.
    options.link.dialect = dialect.value_or(pty ? vci::Dialect::bluetooth : vci::Dialect::tcp);

    // The signals are taken by sigtimedwait below, never by handlers.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&signals, s);
    // sigtimedwait needs the signals blocked, or their default action would end the process. This
    // comes before the emulator is built because new threads inherit the mask of the thread that
    // creates them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    vci::Emulator emulator(options);
    if (tcpPort) {
        // The returned port is the one to print, since a request for port 0 leaves the choice
        // open; a return of 0 means failure.
        const uint16_t port = emulator.serveTcp(*tcpPort);
        if (!port) return fail("cannot listen on 127.0.0.1");
        std::printf("tcp 127.0.0.1 %u\n", unsigned(port));
    } else {
        const std::string path = emulator.servePty();
        if (path.empty()) return fail("cannot open a pseudo-terminal");
        if (!link.empty() && !emulator.linkPty(link)) return fail("cannot link the terminal");
        // A link path, when given, is printed instead of the terminal's own path.
        std::printf("pty %s\n", link.empty() ? path.c_str() : link.c_str());
    }
    // Output to a pipe is buffered, and the loop below may run for a long time, so without the
    // flush a waiting parent process would not see the line.
    std::fflush(stdout);

    // The 50 ms timeout wakes the loop without a signal so that the carrier timer is checked; the
    // drop can therefore come about one tick late.
    timespec tick{0, 50 * 1000 * 1000};
    timespec started{};
    // The monotonic clock keeps the delay right when the system time is changed.
    clock_gettime(CLOCK_MONOTONIC, &started);
    while (true) {
        // On a timeout this returns -1, which matches none of the signals, and control goes on to
        // the timer.
        const int s = sigtimedwait(&signals, nullptr, &tick);
        if (s == SIGINT || s == SIGTERM) break;
        if (s == SIGUSR1) emulator.setCarrier(false);
        if (s == SIGUSR2) emulator.setCarrier(true);
        if (carrierOffAfter) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // The nanosecond difference may be negative and still adds up: from 10.9 s to 12.1 s
            // gives 2000 - 800 = 1200 ms.
            const int64_t ms =
                (now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1000000;
            if (ms >= int64_t(*carrierOffAfter)) {
                emulator.setCarrier(false);
                // Makes the drop happen once; otherwise each later tick would undo a carrier
                // restored by SIGUSR2.
                carrierOffAfter.reset();
            }
        }
    }
    return 0;
}
