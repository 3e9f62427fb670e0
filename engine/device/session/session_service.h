// The session layer's service as the instruction layer and the Vorn device see it, and the
// listener through which it delivers upward. One session runs over one transport connection;
// the ids of that connection are filled in by the transport's open.
#pragma once
#include <cstdint>

#include "vorn_transport.h"

namespace brastle {

// Receives one decrypted instruction response (on the receive dispatcher's thread).
class SessionListener {
  public:
    virtual void DataReceived(const uint8_t* data, uint16_t length, uint32_t timestamp,
                              int32_t status) = 0;
    virtual void sessionClosed() = 0;

  protected:
    ~SessionListener() = default;
};

class SessionService {
  public:
    explicit SessionService(TransportService* transport) : transport_(transport) {}
    virtual ~SessionService() = default;
    // Opens the session (transport connection and handshake); raises on failure.
    virtual void open(const uint8_t* toolContext, uint32_t length, uint8_t encryptionLevel,
                      uint8_t noKeepAlive) = 0;
    // Copies the remote end's context into `buffer` (`size` bytes) and sets its length.
    virtual void getRemoteContext(uint8_t* buffer, uint32_t size, uint32_t* length) = 0;
    // Closes the transport connection; reason -1 sends a close message.
    virtual void close(int16_t reason) = 0;
    virtual void sendGuaranteed(const uint8_t* data, uint32_t length) = 0;
    virtual void putTransportService(TransportService* transport) { transport_ = transport; }
    virtual void putSessionListener(SessionListener* listener) { listener_ = listener; }
    virtual uint32_t getMaxDataSize() const = 0;

  protected:
    uint8_t localId_ = 0;
    uint8_t remoteId_ = 0;
    SessionListener* listener_ = nullptr;
    TransportService* transport_;
};

}  // namespace brastle
