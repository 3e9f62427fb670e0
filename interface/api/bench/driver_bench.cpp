// One ECU telegram through the exports on a LAN interface: KavoSendEcuTel, the polls to status
// 0 and KavoGetResult, the interpreter handing each interface telegram to the TCP driver
// family's receive thread and through the Narwel layer to the interface emulator on loopback;
// against, in the same run, the same number of bare loopback TCP request/answer exchanges with
// the same bytes on the wire (the framed interface telegrams, a 12-byte framed answer). The
// counter "ratio_to_bare" is the library's time per ECU telegram over the bare exchanges'.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <algorithm>
#include <vector>

#include "bench_session.h"

namespace {

constexpr size_t kHeaderBytes = 6, kAnswerBytes = 6 + 4 + 2;
constexpr size_t kMaxRequest = 64;

// A loopback server that answers every 8-byte request with 12 bytes, and its client.
class BareLoopback {
  public:
    BareLoopback() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), size) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return;
        server_ = std::thread([this] { serve(); });
        client_ = ::socket(AF_INET, SOCK_STREAM, 0);
        noDelay(client_);
        ok_ = ::connect(client_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    ~BareLoopback() {
        if (client_ >= 0) ::close(client_);
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (server_.joinable()) server_.join();
    }
    bool ok() const { return ok_; }

    // One request of `size` bytes (its first byte carries the size) and its answer.
    bool roundTrip(size_t size, uint8_t* answer) {
        uint8_t request[kMaxRequest] = {};
        request[0] = uint8_t(size);
        return ::send(client_, request, size, 0) == ssize_t(size) && readAll(client_, answer, kAnswerBytes);
    }

  private:
    static void noDelay(int fd) {
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    static bool readAll(int fd, uint8_t* to, size_t n) {
        for (size_t got = 0; got < n;) {
            ssize_t r = ::recv(fd, to + got, n - got, 0);
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    }
    void serve() {
        int peer = ::accept(listener_, nullptr, nullptr);
        if (peer < 0) return;
        noDelay(peer);
        uint8_t request[kMaxRequest];
        uint8_t answer[kAnswerBytes] = {0x5A};
        while (readAll(peer, request, 1) && readAll(peer, request + 1, size_t(request[0]) - 1))
            if (::send(peer, answer, sizeof answer, 0) != ssize_t(sizeof answer)) break;
        ::close(peer);
    }

    int listener_ = -1, client_ = -1;
    std::thread server_;
    bool ok_ = false;
};

// Both alternate in one loop so they see the same machine state; each is timed on its own.
void BM_LanEcuTelegramVsBareLoopback(benchmark::State& state) {
    bench::Session& s = bench::session();
    BareLoopback bare;
    if (!s.ok() || !bare.ok()) return state.SkipWithError("session or loopback could not start");
    uint8_t telegram[] = {0x1A, 0x80};
    uint8_t answer[1024];
    auto ecuTelegram = [&] {
        if (KavoSendEcuTel(s.lan(), 2, telegram) != 0 || bench::Session::finish(s.lan()) != 0) return false;
        uint16_t length = sizeof answer;
        return KavoGetResult(s.lan(), &length, answer) == 0;
    };
    // The interface telegrams one ECU telegram takes, as the emulator received them.
    const uint32_t before = s.box().stats().telegrams[0];
    if (!ecuTelegram()) return state.SkipWithError("telegram failed");
    const size_t taken = s.box().stats().telegrams[0] - before;
    const auto received = s.box().received(0);
    std::vector<size_t> wire;
    for (size_t i = received.size() - std::min(taken, received.size()); i < received.size(); ++i)
        wire.push_back(std::min(kMaxRequest, kHeaderBytes + received[i].size()));

    using Clock = std::chrono::steady_clock;
    Clock::duration libraryTime{}, bareTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!ecuTelegram()) return state.SkipWithError("telegram failed");
        auto t1 = Clock::now();
        for (size_t size : wire)
            if (!bare.roundTrip(size, answer)) return state.SkipWithError("bare exchange failed");
        auto t2 = Clock::now();
        libraryTime += t1 - t0;
        bareTime += t2 - t1;
        benchmark::DoNotOptimize(answer);
    }
    const double n = double(state.iterations());
    const double libraryUs = std::chrono::duration<double, std::micro>(libraryTime).count() / n;
    const double bareUs = std::chrono::duration<double, std::micro>(bareTime).count() / n;
    state.counters["library_us"] = libraryUs;
    state.counters["bare_us"] = bareUs;
    state.counters["interface_telegrams"] = double(wire.size());
    state.counters["ratio_to_bare"] = bareUs > 0 ? libraryUs / bareUs : 0;
}
BENCHMARK(BM_LanEcuTelegramVsBareLoopback)->UseRealTime()->MinTime(1.0);

}  // namespace
