// Narwel's transport: the channel link protocol over a TCP connection to the interface (LAN or
// WLAN), after an echo check that the address answers.
//
// Narwel connects only to the address OpenKAVOhw names, on the configured port (10001); the
// link itself has no authentication, as the interface firmware offers none. Nothing listens.
//
// The echo check goes through a Pinger. The library's own sends an ICMP echo on the platform's
// ICMP socket (an unprivileged one, or a raw one where the process may open it). Where no ICMP
// socket opens (a host setting on Linux: net.ipv4.ping_group_range and CAP_NET_RAW, not a
// broken system) no echo can be sent: the connect, bounded by CONNECT_RETRY_TIMEOUT, decides
// alone. Tests put in their own table, or their own network under the ICMP pinger.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "win/icmp.h"

#include "layers/link_connection.h"
#include "layers/link_port.h"
#include "layers/transport.h"

namespace layers {

class TraceWriter;

namespace link {

// Settings of section TCPCON, handed to every new connection.
struct TcpSettings {
    uint32_t syncResponseTimeoutMs = kTcpSyncResponseTimeout;  // SYNC_RESPONSE_TIMEOUT
    uint32_t connectRetryTimeoutMs = kTcpConnectRetryTimeout;  // CONNECT_RETRY_TIMEOUT
    uint32_t sysmodePauseMs = kSysmodePause;                   // SYNC_AFTER_ENTER_SYSMODE_PAUSE
    uint16_t port = kTcpPort;  // PORT: the interface's port (tests and the demo use another)

    static TcpSettings read(const win::IniFile& ini);
};

// The echo check of an address (IPv4, network byte order): 0 when it answered within the
// time-out, kNoIcmp when no echo can be sent on this host, else a non-zero code (10061 when
// no echo came back).
class Pinger {
  public:
    static constexpr int32_t kNoEcho = 10061;
    static constexpr int32_t kNoIcmp = -1;
    virtual ~Pinger() = default;
    virtual int32_t echo(uint32_t address, uint32_t timeoutMs) = 0;
};

// Answers per address from a table; addresses not in it get `otherwise`.
class TablePinger : public Pinger {
  public:
    explicit TablePinger(int32_t otherwise = 0) : otherwise_(otherwise) {}
    void set(uint32_t address, int32_t result);
    int32_t echo(uint32_t address, uint32_t timeoutMs) override;
    uint32_t echoes() const { return echoes_.load(); }

  private:
    mutable std::mutex lock_;
    std::map<uint32_t, int32_t> answers_;
    int32_t otherwise_;
    std::atomic<uint32_t> echoes_{0};
};

// The ICMP functions the echo check calls: whether ICMP can be used at all, and one echo
// request on a fresh handle (nothing when no handle opens; else the number of replies).
struct IcmpFunctions {
    std::function<bool()> available;
    std::function<std::optional<uint32_t>(uint32_t destination, std::span<const uint8_t> data,
                                          const win::IcmpRequestOptions& options,
                                          uint32_t timeoutMs,
                                          std::vector<win::IcmpEchoReply>& replies)>
        echo;
};
// The platform's.
IcmpFunctions systemIcmp();

// One ICMP echo of 32 bytes 'E' (time to live 128, type of service 0, fragmentation
// allowed): 0 when exactly one reply came back with the same data and the status success
// (or 11000), else its status; 10061 when no single reply came or its data differ (the last
// error then tells which); kNoIcmp when ICMP is missing or no ICMP socket opens.
class IcmpPinger : public Pinger {
  public:
    explicit IcmpPinger(IcmpFunctions icmp = systemIcmp()) : icmp_(std::move(icmp)) {}
    int32_t echo(uint32_t address, uint32_t timeoutMs) override;

  private:
    IcmpFunctions icmp_;
};

// The library's pinger: an ICMP echo.
std::shared_ptr<Pinger> defaultPinger();

// When to give up a connect the peer refuses: it is repeated every 100 ms until more than
// CONNECT_RETRY_TIMEOUT ms have passed since the first attempt.
class RefusedConnectRetry {
  public:
    explicit RefusedConnectRetry(uint32_t retryTimeoutMs) : timeout_(retryTimeoutMs) {}
    void begin(uint64_t now) { start_ = now; }
    // After a refused attempt at `now`: the pause before the next one, or none to give up.
    std::optional<uint32_t> onRefused(uint64_t now) const;
    uint32_t elapsed(uint64_t now) const { return uint32_t(now - start_); }

  private:
    uint32_t timeout_;
    uint64_t start_ = 0;
};

// The socket under a TCP link connection.
class TcpPort final : public LinkPort {
  public:
    TcpPort(TcpSettings settings, std::shared_ptr<Pinger> pinger, TraceWriter& trace);
    ~TcpPort() override;

    // Connects to the address (up to three attempts, each with its echo check).
    bool open(uint16_t type, uint32_t address) override;
    void close() override;
    bool isOpen() const override { return fd_.load() >= 0; }
    int32_t read(uint8_t* into, size_t n, bool inTelegram, ReadFault& fault) override;
    bool write(std::span<const uint8_t> bytes) override;
    bool writeSync(std::span<const uint8_t> bytes) override;

  private:
    bool connectSocket();

    const TcpSettings settings_;
    std::shared_ptr<Pinger> pinger_;
    TraceWriter& trace_;
    uint32_t address_ = 0xFFFFFFFFu;
    std::atomic<int> fd_{-1};
    std::atomic<uint32_t> connection_{0};  // counts the sockets connected
    // What one receive took from the socket beyond the bytes asked for: the receive loop asks
    // for a header, then for its telegram, and a stream of telegrams would otherwise cost two
    // waits and two receives each. Touched only by the reading thread; bytes of an earlier
    // connection (`pendingConnection_`) are dropped.
    std::vector<uint8_t> pending_;
    size_t pendingAt_ = 0;
    uint32_t pendingConnection_ = 0;
};

class TcpTransport final : public Transport {
  public:
    explicit TcpTransport(std::shared_ptr<Pinger> pinger = defaultPinger());
    void readSettings(const win::IniFile& ini) override;
    std::unique_ptr<Connection> createConnection(TraceWriter& trace) override;
    const TcpSettings& settings() const { return settings_; }

  private:
    std::shared_ptr<Pinger> pinger_;
    TcpSettings settings_;
};

// The socket error number of the platform's socket library for an errno value (10061 for a
// refused connect ...), as the trace lines print it.
int32_t socketErrorOf(int errnoValue);

}  // namespace link
}  // namespace layers
