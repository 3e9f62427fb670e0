// Narwel's transport: TCPCON settings, the table pinger, the refused-connect rule, socket error
// numbers, and the connections it makes.
#include "layers/tcp_transport.h"

#include <cerrno>

#include "win/ini_file.h"

namespace layers::link {

TcpSettings TcpSettings::read(const win::IniFile& ini) {
    TcpSettings s;
    auto ms = [&](const char* key, uint32_t fallback) {
        return uint32_t(ini.getInt("TCPCON", key, int32_t(fallback)));
    };
    s.syncResponseTimeoutMs = ms("SYNC_RESPONSE_TIMEOUT", s.syncResponseTimeoutMs);
    s.connectRetryTimeoutMs = ms("CONNECT_RETRY_TIMEOUT", s.connectRetryTimeoutMs);
    s.sysmodePauseMs = ms("SYNC_AFTER_ENTER_SYSMODE_PAUSE", s.sysmodePauseMs);
    const int32_t port = ini.getInt("TCPCON", "PORT", s.port);
    if (port > 0 && port <= 0xFFFF) s.port = uint16_t(port);
    return s;
}

void TablePinger::set(uint32_t address, int32_t result) {
    std::lock_guard g(lock_);
    answers_[address] = result;
}

int32_t TablePinger::echo(uint32_t address, uint32_t) {
    ++echoes_;
    std::lock_guard g(lock_);
    const auto it = answers_.find(address);
    return it == answers_.end() ? otherwise_ : it->second;
}

std::shared_ptr<Pinger> defaultPinger() {
    return std::make_shared<IcmpPinger>();
}

std::optional<uint32_t> RefusedConnectRetry::onRefused(uint64_t now) const {
    if (elapsed(now) > timeout_) return std::nullopt;
    return kRefusedConnectPause;
}

int32_t socketErrorOf(int errnoValue) {
    switch (errnoValue) {
        case EINTR:
            return 10004;
        case EACCES:
            return 10013;
        case EINVAL:
            return 10022;
        case EMFILE:
            return 10024;
        case EWOULDBLOCK:
            return 10035;
        case EINPROGRESS:
            return 10036;
        case EADDRINUSE:
            return 10048;
        case EADDRNOTAVAIL:
            return 10049;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return 10051;
        case ECONNABORTED:
            return 10053;
        case ECONNRESET:
            return 10054;
        case ENOBUFS:
            return 10055;
        case EISCONN:
            return 10056;
        case ENOTCONN:
            return 10057;
        case EPIPE:
            return 10058;
        case ETIMEDOUT:
            return 10060;
        case ECONNREFUSED:
            return 10061;
        case EHOSTUNREACH:
            return 10065;
        default:
            return errnoValue;
    }
}

TcpTransport::TcpTransport(std::shared_ptr<Pinger> pinger)
    : pinger_(pinger ? std::move(pinger) : defaultPinger()) {}

void TcpTransport::readSettings(const win::IniFile& ini) {
    settings_ = TcpSettings::read(ini);
}

std::unique_ptr<Connection> TcpTransport::createConnection(TraceWriter& trace) {
    auto port = std::make_shared<TcpPort>(settings_, pinger_, trace);
    return std::make_unique<LinkConnection>(
        Dialect::tcp, port, trace,
        LinkSettings{settings_.syncResponseTimeoutMs, settings_.sysmodePauseMs});
}

}  // namespace layers::link
