// The interfaces between the layers of the secured session stack, lowest first. Each layer
// holds the service of the layer below and is the listener of that layer's deliveries. Data
// crosses them as plain bytes; multi-byte fields inside are most significant byte first.
#pragma once
#include <cstdint>

namespace brastle {

// Receives one frame from the data link (on the receive dispatcher's thread).
class DataLinkListener {
  public:
    virtual void DataReceived(const uint8_t* data, uint16_t length, uint32_t timestamp,
                              int32_t status) = 0;

  protected:
    ~DataLinkListener() = default;
};

// Receives one transport message from the network layer.
class NetworkListener {
  public:
    virtual void DataReceived(const uint8_t* data, uint16_t length, uint32_t timestamp,
                              int32_t status) = 0;

  protected:
    ~NetworkListener() = default;
};

// The session layer's view of one transport connection.
class TransportListener {
  public:
    virtual void DataReceived(uint8_t localId, const uint8_t* data, uint16_t length,
                              uint32_t timestamp, int32_t status) = 0;
    virtual void transportClosed() = 0;

  protected:
    ~TransportListener() = default;
};

class DataLinkService {
  public:
    virtual ~DataLinkService() = default;
    virtual void putDataLinkListener(DataLinkListener* listener) { listener_ = listener; }
    // Sends one frame and waits for its confirmation; raises on failure.
    virtual void sendReliable(const uint8_t* frame, uint32_t length) = 0;
    virtual void init() = 0;
    virtual void destroyMB() = 0;
    virtual int32_t mbCreatedStatus() const = 0;

  protected:
    DataLinkListener* listener_ = nullptr;
};

class NetworkService {
  public:
    explicit NetworkService(DataLinkService* dataLink) : dataLink_(dataLink) {}
    virtual ~NetworkService() = default;
    virtual void putNetworkListener(NetworkListener* listener) { listener_ = listener; }
    virtual void putDataLinkService(DataLinkService* dataLink) { dataLink_ = dataLink; }
    virtual uint32_t getRoundTripTimeout() const { return roundTripTimeout_; }
    virtual uint32_t getMaxDataSize() const { return maxDataSize_; }
    // Sends one transport message; raises on failure.
    virtual void sendGuaranteed(const uint8_t* data, int32_t length) = 0;

  protected:
    DataLinkService* dataLink_;
    NetworkListener* listener_ = nullptr;
    uint32_t maxDataSize_ = 0;
    uint32_t roundTripTimeout_ = 0;
};

}  // namespace brastle
