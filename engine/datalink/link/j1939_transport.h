// The J1939 transport protocol (RTS/CTS and BAM, SAE J1939-21) for messages of 9 to 1785
// bytes, when the adapter does not do it.
//
// Receiving: the stack's J1939TransportManager keeps one J1939Connection per address pair
// (sender, destination) that receive clients taking long messages listen to. A connection
// answers an RTS to the local address with CTS windows and the end-of-message acknowledgement,
// listens in on transfers between other nodes and on BAM, and hands the reassembled message
// (or the failure, without data) to its started clients through their frame handler.
//
// Sending: a J1939TransportSender, one per transmit client, sends one long message at a time,
// with RTS/CTS to one node or BAM to all, and retries an aborted message up to three attempts.
//
// A pair-state table lets the two directions between two nodes see each other's aborts (in the
// Wnx build: busy bits, one transfer between two nodes at a time).
//
// Locks: a connection calls its clients' frame handlers with its lock held (they take only the
// client's lock); a sender calls its completion with its lock released. The manager's lock
// guards the connection list and the pair table.
#pragma once

#include <cstdint>
#include <list>

#include "link/j1939_stack.h"
#include "link/link_support.h"

namespace datalink {

// Pair-state halves: 0 idle, 1 active, 2 finished, 4 aborted.
inline constexpr int32_t kPairReceiving = 0;
inline constexpr int32_t kPairSending = 1;

class J1939TransportManager {
  public:
    J1939TransportManager();
    ~J1939TransportManager();
    J1939TransportManager(const J1939TransportManager&) = delete;
    J1939TransportManager& operator=(const J1939TransportManager&) = delete;

    wnxStatus status() const { return status_; }

    int16_t reservePair(int32_t side, uint8_t a, uint8_t b);
    void finishPair(int32_t side, uint8_t a, uint8_t b);
    void abortPair(int32_t side, uint8_t a, uint8_t b);
    uint8_t getPairState(uint8_t a, uint8_t b);

    // The connection of the pair (made when missing) takes the client.
    wnxStatus attach(J1939ReceiveClient* client, J1939Port* port, LinkReceiveCallback handler,
                     uint8_t sender, uint8_t destination, J1939Connection** connection);
    void detach(J1939ReceiveClient* client, J1939Connection* connection);

    // For the J1939 process, which ends transfers nobody waits for any more.
    J1939Connection* findConnection(uint8_t sender, uint8_t destination);
    // Ends the pair's transfer when one is under way. The caller holds channel 2, which keeps
    // the pair's connection (made and freed by receive mailboxes) alive meanwhile.
    void abortTransfer(uint8_t sender, uint8_t destination);
    void lock();
    void unlock();

  private:
    void endPairLocked(int32_t side, uint8_t a, uint8_t b, uint8_t to);
    uint8_t pairState_[256][256] = {};
    std::list<J1939Connection*> connections_;
    wnxStatus status_ = 0;
    LockObject* lock_ = nullptr;
};

class J1939Connection {
  public:
    J1939Connection(J1939TransportManager* manager, J1939Port* port);
    ~J1939Connection();
    J1939Connection(const J1939Connection&) = delete;
    J1939Connection& operator=(const J1939Connection&) = delete;

    wnxStatus status() const { return status_; }
    uint8_t remote() const { return remote_; }
    uint8_t destination() const { return destination_; }

    wnxStatus start(uint8_t sender, uint8_t destination, bool hasClients);
    bool addClient(J1939ReceiveClient* client, LinkReceiveCallback handler);
    // True when no client is left.
    bool removeClient(J1939ReceiveClient* client);
    bool startClient(J1939ReceiveClient* client);
    void stopClient(J1939ReceiveClient* client);
    void abortIfActive();

  private:
    struct Client {
        J1939ReceiveClient* client;
        LinkReceiveCallback handler;
        bool started;
    };
    bool passive() const { return destination_ == kGlobalAddress || destination_ != local_; }
    uint32_t pgn() const;
    void resetLocked();
    // The checks every TP frame passes first: false when it was ignored or ended the transfer.
    bool takeFrameLocked(int32_t status, const uint8_t* data, uint16_t length);
    void onCmLocked(int32_t status, uint32_t timeStamp, const uint8_t* frameAddress,
                    const uint8_t* data, uint16_t length);
    void onDtLocked(int32_t status, const uint8_t* data, uint16_t length);
    void acknowledgeLocked();
    void sendCtsLocked(uint32_t timeout);
    void deliverLocked();
    void abortLocked();
    void abortBySendLocked();
    void endLocked(bool keepListening);
    void closeLocked();
    void postControlLocked();
    void stopClientLocked(J1939ReceiveClient* client);

    static void onCmFrame(void* connection, int32_t status, uint32_t timeStamp,
                          const uint8_t* frameAddress, const uint8_t* data, uint16_t length);
    static void onDtFrame(void* connection, int32_t status, uint32_t timeStamp,
                          const uint8_t* frameAddress, const uint8_t* data, uint16_t length);
    static void onTimer(void* connection);
    static void onSent(void* connection, int32_t status);
    static void onAddress(int32_t code, uint8_t address, void* connection);

    LinkTxQueue* queue_ = nullptr;
    J1939TransportManager* manager_ = nullptr;
    LinkTxJob* job_ = nullptr;
    uint16_t ctsLimit_ = 32;
    wnxStatus status_ = 0;
    uint8_t senderLimit_ = 0;
    J1939ReceiveClient* cmClient_ = nullptr;
    J1939ReceiveClient* dtClient_ = nullptr;
    uint8_t remote_ = kGlobalAddress;
    uint8_t local_ = kNullAddress;
    int32_t result_ = 0;
    int32_t phase_ = 0;
    uint8_t header_[kFrameAddressSize] = {};
    Timer* timer_ = nullptr;
    std::list<Client> clients_;
    uint16_t startedClients_ = 0;
    uint16_t totalSize_ = 0;
    uint16_t totalPackets_ = 0;
    uint16_t received_ = 0;
    uint32_t timeStamp_ = 0;
    uint16_t windowEnd_ = 0;
    uint8_t buffer_[kTpMaxMessage] = {};
    uint8_t control_[8] = {};
    uint8_t announcement_[8] = {};
    uint8_t destination_ = kGlobalAddress;
    uint16_t ignoreClaims_ = 0;
    J1939Port* port_ = nullptr;
    LockObject* lock_ = nullptr;
    bool listening_ = false;
    // The receive options of the TP.CM client: time stamps asked for.
    LinkReceiveOptions cmOptions_{1, 0, 0};
};

class J1939TransportSender {
  public:
    explicit J1939TransportSender(J1939Port* port);
    ~J1939TransportSender();
    J1939TransportSender(const J1939TransportSender&) = delete;
    J1939TransportSender& operator=(const J1939TransportSender&) = delete;

    wnxStatus status() const { return status_; }
    wnxStatus send(const uint8_t* frameAddress, const uint8_t* data, uint16_t length,
                   void* userData, LinkTransmitCallback callback);
    void cancel();

  private:
    uint16_t packets() const { return uint16_t((length_ - 1) / kTpPacketBytes + 1); }
    // The announced parameter group: group extension (or 0), PDU format, data page.
    void pgnBytes(uint8_t* out) const;
    void setPairLocked(uint8_t source, uint8_t destination);
    wnxStatus startLocked(uint32_t timeout);
    // The checks every TP frame passes first: false when it was ignored or ended the transfer.
    bool takeFrameLocked(int32_t status, const uint8_t* data, uint16_t length);
    void onCmLocked(int32_t status, const uint8_t* data, uint16_t length, ChannelLock& held);
    void onSentLocked(int32_t status, ChannelLock& held);
    void sendNextPacketLocked(ChannelLock& held);
    void abortLocked();
    void abortByPeerLocked(ChannelLock& held);
    void completeLocked(int32_t code, ChannelLock& held);
    void stopHoldLocked();

    static void onCmFrame(void* sender, int32_t status, uint32_t timeStamp,
                          const uint8_t* frameAddress, const uint8_t* data, uint16_t length);
    static void onSent(void* sender, int32_t status);
    static void onHoldSent(void* sender, int32_t status);
    static void onTimer(void* sender);
    static void onHoldTimer(void* sender);
    static void onAddress(int32_t code, uint8_t address, void* sender);

    wnxStatus status_ = 0;
    J1939Port* port_ = nullptr;
    LinkTransmitCallback callback_ = nullptr;
    void* userData_ = nullptr;
    int32_t state_ = 0;
    int32_t result_ = 0;
    uint8_t cmHeader_[kFrameAddressSize] = {};
    uint8_t dtHeader_[kFrameAddressSize] = {};
    uint8_t control_[8] = {};
    uint16_t nextPacket_ = 0;
    uint8_t source_ = kNullAddress;
    uint8_t destination_ = kGlobalAddress;
    uint8_t data_[kTpMaxSend] = {};  // a copy of the message being sent
    const uint8_t* frameAddress_ = nullptr;
    uint8_t frame_[kFrameAddressSize] = {};
    uint16_t length_ = 0;
    uint16_t windowLeft_ = 0;
    J1939ReceiveClient* cmClient_ = nullptr;
    LinkTxQueue* queue_ = nullptr;
    J1939TransportManager* manager_ = nullptr;
    uint16_t attempts_ = 3;
    Timer* timer_ = nullptr;
    LinkTxJob* job_ = nullptr;
    uint16_t abortPosted_ = 0;
    uint16_t waitingForAddress_ = 0;
    uint8_t ctsSeen_ = 0;
    LockObject* lock_ = nullptr;
    bool listening_ = false;
    // Wnx build: the CTS that holds a peer's RTS during our own transfer.
    LinkTxJob* holdJob_ = nullptr;
    Timer* holdTimer_ = nullptr;
    uint8_t holdControl_[8] = {};
    bool holdSent_ = false;
    bool holding_ = false;
};

}  // namespace datalink
