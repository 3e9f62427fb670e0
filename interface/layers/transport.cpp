// Defaults of the transport seam, the absent transport and the pending write buffer.
#include "layers/transport.h"

#include <cstring>

#include "win/ini_file.h"

namespace layers {

int32_t Connection::startChannel(int32_t, win::Handle, win::Handle) {
    return 0;
}
int32_t Connection::stopChannel(int32_t) {
    return 0;
}
int32_t Connection::resetPipe(int32_t) {
    return 0;
}
int32_t Connection::powerDown() {
    return 0;
}
int32_t Connection::powerUp() {
    return 0;
}
int32_t Connection::synchronise() {
    return 0;
}

void Transport::readSettings(const win::IniFile&) {}
int32_t Transport::countInterfaces() {
    return 0;
}
int32_t Transport::listInterfaces(uint8_t*, int32_t* count) {
    if (count) *count = 0;
    return 0;
}

namespace {

// No interface present: the open fails, so the connection manager never keeps one of these;
// the other answers are the failures of a connection that is not running.
class AbsentConnection final : public Connection {
  public:
    bool open(uint16_t, uint32_t) override { return false; }
    int32_t startCommunication(const CommEventSet&) override { return 0; }
    int32_t stopCommunication() override { return 0; }
    int32_t read(int32_t, uint8_t*, int32_t) override { return -1; }
    int32_t write(int32_t, int32_t, const uint8_t*, int32_t, uint32_t) override { return 0; }
    int32_t enterSystemMode() override { return 0; }
};

}  // namespace

std::unique_ptr<Connection> AbsentTransport::createConnection(TraceWriter&) {
    return std::make_unique<AbsentConnection>();
}

bool PendingWrite::append(std::span<const uint8_t> header, const uint8_t* data, int32_t length) {
    if (length < 0 || (length > 0 && !data) ||
        bytes_.size() + header.size() + size_t(length) > capacity_) {
        bytes_.clear();
        return false;
    }
    bytes_.insert(bytes_.end(), header.begin(), header.end());
    if (length > 0) bytes_.insert(bytes_.end(), data, data + length);
    return true;
}

}  // namespace layers
