// The old protocol's data requests: reads and writes of ECU memory by item number, by item
// address or by address, each with a list of items (the first its own, more by packing).
//
// Message: head 5, the opcode (high nibble the kind; in the short form the low nibble is the
// item length), then per item its field (item number 2 bytes, or the address, 4 bytes when
// wide, else 2), in the long form a length byte, and a write's data; the long form of a request
// with a checksum ends in the CRC-16/KERMIT of everything after the opcode. A read is answered
// by head 7 with the opcode's high nibble less 0x40 and the items with their data; a write by a
// status answer (head 6, 'd' done, 'u' refused, 't' checksum error at the ECU).
//
// An answer that does not fit the request exactly (another opcode, key or length, trailing
// bytes) is left for others: the request runs into its timeout.
//
// ORANRequest reads an address (or a pointer item) and hands it to its dependents; ORACRequest
// reads the access seed for restricted commands, or answers itself from the stored seed (or
// with zeros while restricted access is off); OCRCRequest writes the checksum of another
// write's data to item 21.
//
// Requests hold no lock: they run inside the service pass or a set call under channel 2.
#pragma once

#include <array>
#include <cstdint>

#include "datalink/old_mfp_codes.h"
#include "protocols/generic_request.h"
#include "protocols/message_chain.h"

namespace datalink {

class OldMfpAccessState;

// Where an item's answer goes or its write data come from: a chain and the item's offset in it.
struct ODEXItem {
    uint32_t key = 0;
    uint32_t address = 0;  // the offset, or the address
    uint32_t length = 0;
    MessageChain* chain = nullptr;
    uint32_t chainOffset = 0;
};

class ODEXRequest : public GenericRequest {
  public:
    ODEXRequest(GenericDevice* device, uint32_t key, uint32_t offset, uint32_t length, int16_t wide,
                int16_t checksum, uint32_t timeout, uint16_t retries);

    int16_t buildMessage() override;
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    int16_t absorb(GenericRequest* other, uint32_t options) override;
    void takeParentData(const uint8_t* data, uint16_t length, GenericRequest* parent) override;
    uint8_t messageHead() override;
    void appendMessage(uint8_t*& at) override;

    virtual void appendItemData(uint8_t*&, const ODEXItem&) {}
    virtual void appendChecksum(uint8_t*& at, const uint8_t* from);
    // ORs into the mask the optimisations this request never takes part in.
    virtual void acceptMask(uint32_t&) const {}
    virtual uint8_t opcode() const = 0;
    // Resolvers and seed reads hand their answer on: they never share a message with others.
    virtual bool handsOn() const { return false; }
    // A resolver keeps its answer in its own buffer: a request set binds no data to it.
    virtual bool ownsData() const { return false; }
    virtual bool carriesData() const { return false; }

    uint32_t key() const { return items_[0].key; }
    uint32_t offset() const { return items_[0].address; }
    uint32_t length() const { return items_[0].length; }
    void setLength(uint32_t length) { items_[0].length = length; }
    void setAddress(uint32_t address) { items_[0].address = address; }
    void setKey(uint32_t key) { items_[0].key = key; }
    void setDataPosition(MessageChain* chain, uint32_t chainOffset);
    int16_t isWide() const { return wide_; }
    bool isLong() const;
    uint16_t itemCount() const { return itemCount_; }
    const ODEXItem& item(uint16_t i) const { return items_[i]; }
    // Reads the first item's data (zeros where no buffer lies).
    void readData(uint8_t* into, uint32_t length) const;
    // The item field's width.
    uint16_t fieldBytes(const ODEXItem& item) const;

  protected:
    bool hasSubRequests() const { return subRequests_ && slistGet(subRequests_); }
    // The message's length before it is built.
    uint32_t messageSize() const;

  private:
    bool mergeOverlap(const ODEXRequest& other);
    bool joinContiguous(const ODEXRequest& other);
    bool joinNear(const ODEXRequest& other);
    bool packItems(const ODEXRequest& other);
    uint32_t mergeLimit() const;
    uint32_t packCapacity() const;

    std::array<ODEXItem, omfp::kMaxItems> items_{};

  protected:
    int16_t checksumFlag_;
    uint16_t itemCount_ = 1;
    uint32_t baseOffset_;
    int16_t wide_;
};

class OReadRequest : public ODEXRequest {
  public:
    using ODEXRequest::ODEXRequest;
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    void acceptMask(uint32_t& mask) const override;
    uint8_t opcode() const override;

  private:
    // The answer's status (0 or 105), or -1 when it does not match.
    int32_t parseAnswer(const uint8_t* data, uint16_t length);
};

class ORANRequest : public OReadRequest {
  public:
    ORANRequest(GenericDevice* device, uint32_t key, uint32_t offset, uint16_t addressBytes,
                int16_t wide, uint32_t timeout, uint16_t retries);
    void complete(int32_t status) override;
    bool handsOn() const override { return true; }
    bool ownsData() const override { return true; }

  private:
    MessageChain own_;
    uint8_t address_[4] = {};
    uint16_t addressBytes_;
};

class ORACRequest : public OReadRequest {
  public:
    ORACRequest(GenericDevice* device, int16_t wide, OldMfpAccessState* access, uint32_t timeout,
                uint16_t retries);
    int16_t buildMessage() override;
    void queue(int16_t urgent) override;
    void onParentDone(int32_t status) override;
    void onTimeout(int32_t status) override;
    void complete(int32_t status) override;
    void finish(int32_t status) override;
    // Never shared: a command that tries again runs its own seed read again, which must not
    // send another command that is done already.
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    bool handsOn() const override { return true; }

  private:
    MessageChain own_;
    uint8_t seed_[4] = {};
    OldMfpAccessState* access_;
    int16_t fresh_ = 0;
    uint8_t retryCount_ = 0;
    // Answered from the stored seed on the next service pass.
    int16_t answerHere_ = 0;
};

class OWriteRequest : public ODEXRequest {
  public:
    using ODEXRequest::ODEXRequest;
    void appendItemData(uint8_t*& at, const ODEXItem& item) override;
    void acceptMask(uint32_t& mask) const override;
    uint8_t opcode() const override;
    bool carriesData() const override { return true; }
};

class OCRCRequest : public OWriteRequest {
  public:
    OCRCRequest(GenericDevice* device, ODEXRequest* dataWrite, int16_t swap, uint32_t timeout,
                uint16_t retries);
    void appendItemData(uint8_t*& at, const ODEXItem& item) override;

  private:
    ODEXRequest* dataWrite_;
    int16_t swap_;
};

}  // namespace datalink
