// The request sets of an old-protocol instruction set: each keeps the protocol requests of one
// kind of addressing (item numbers, absolute addresses, run-time addresses, item addresses,
// commands, secure writes), owns them, optimises them (sorts them and lets neighbours merge),
// binds their data to the callers' buffers and drives them in bulk. Requests of the 4-byte-address
// protocol sit apart from the others and never merge with them.
//
// Data sets keep one chain of caller buffers per request key ("key buffers"); a request's data
// position is its key's chain at its offset, so a request that absorbed neighbours scatters its
// answer into, or gathers its data from, every buffer in its range. The item-address sets keep
// one chain for all items, item n at offset 4 n. The item-number set keeps a 4-byte landing
// place for the access seed under the seed items 4 and 16442.
//
// Locks nothing: built under the set's lock, run on the service pass.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "protocols/message_chain.h"
#include "protocols/newproto/request_container.h"

namespace datalink {

class GenericRequest;
class ODEXRequest;

class RequestSet {
  public:
    explicit RequestSet(uint32_t options);
    virtual ~RequestSet();
    RequestSet(const RequestSet&) = delete;
    RequestSet& operator=(const RequestSet&) = delete;

    // Deletes every request.
    virtual void clear();
    // 1 taken (the set owns the request from now on); 0 not this set's kind, or no memory.
    int16_t add(GenericRequest* request);
    virtual int16_t attachData(uint8_t*, uint32_t, uint32_t, uint32_t) { return 1; }
    virtual int16_t bindCurrent() { return 1; }
    virtual bool accepts(GenericRequest* request) const = 0;
    // a may stay in front of b, for merging and for packing.
    virtual bool firstOrder(const GenericRequest* a, const GenericRequest* b) const = 0;
    virtual bool secondOrder(const GenericRequest* a, const GenericRequest* b) const = 0;
    virtual void ignoredOptions(uint32_t& mask) const = 0;

    void rewind();
    void advance();
    GenericRequest* current() const { return walk_ ? walk_->current() : nullptr; }
    bool atEnd() const { return current() == nullptr; }
    void removeCurrent();

    int16_t bindAll();
    int16_t optimise();
    int16_t buildAll();
    void resetAll();
    void queueAll();
    void abortAll();
    void setOptions(uint32_t options) { options_ = options; }

    int16_t isValid() const { return valid_; }
    uint32_t options() const { return options_; }
    // For tests and the builds: calls f on every request, narrow ones first.
    template <class F>
    void forEach(F f) const {
        narrow_.forEach(f);
        wide_.forEach(f);
    }
    bool isEmpty() const { return narrow_.isEmpty() && wide_.isEmpty(); }

  protected:
    using Requests = Container<GenericRequest>;
    // Sorts by firstOrder.
    virtual void sortFirst(Requests& requests) const;
    void optimiseContainer(Requests& requests);
    void combineAdjacent(Requests& requests, uint32_t mask);

    uint32_t options_;
    int16_t valid_ = 1;
    Requests narrow_;
    Requests wide_;
    Requests* walk_ = nullptr;
};

class DataRequestSet : public RequestSet {
  public:
    using RequestSet::RequestSet;
    void clear() override;
    int16_t attachData(uint8_t* data, uint32_t length, uint32_t key, uint32_t offset) override;
    int16_t bindCurrent() override;
    bool firstOrder(const GenericRequest* a, const GenericRequest* b) const override;
    bool secondOrder(const GenericRequest* a, const GenericRequest* b) const override;
    void ignoredOptions(uint32_t& mask) const override;
    // The chain of a key, made on first use; none without memory.
    MessageChain* findKeyBuffer(uint32_t key);

  protected:
    // XDA and XDO order by address instead of key.
    virtual bool ordersByAddress() const { return false; }

  private:
    std::map<uint32_t, std::unique_ptr<MessageChain>> keyBuffers_;
};

class XDNRequestSet : public DataRequestSet {
  public:
    explicit XDNRequestSet(uint32_t options);
    void clear() override;
    bool accepts(GenericRequest* request) const override;
    const uint8_t* seedScratch() const { return seedScratch_; }

  private:
    int16_t registerSeedScratch();
    uint8_t seedScratch_[4] = {};
};

class XDARequestSet : public DataRequestSet {
  public:
    using DataRequestSet::DataRequestSet;
    bool accepts(GenericRequest* request) const override;

  protected:
    bool ordersByAddress() const override { return true; }
};

class XDORequestSet : public XDARequestSet {
  public:
    using XDARequestSet::XDARequestSet;
    bool accepts(GenericRequest* request) const override;
};

class XANRequestSet : public DataRequestSet {
  public:
    using DataRequestSet::DataRequestSet;
    void clear() override;
    int16_t attachData(uint8_t* data, uint32_t length, uint32_t key, uint32_t offset) override;
    int16_t bindCurrent() override;

  private:
    MessageChain addressChain_;
};

class RANRequestSet : public XANRequestSet {
  public:
    using XANRequestSet::XANRequestSet;
    bool accepts(GenericRequest* request) const override;
};

class HANRequestSet : public XANRequestSet {
  public:
    using XANRequestSet::XANRequestSet;
    bool accepts(GenericRequest* request) const override;
};

class XCMDRequestSet : public RequestSet {
  public:
    using RequestSet::RequestSet;
    bool accepts(GenericRequest* request) const override;
    bool firstOrder(const GenericRequest* a, const GenericRequest* b) const override;
    bool secondOrder(const GenericRequest*, const GenericRequest*) const override { return true; }
    void ignoredOptions(uint32_t& mask) const override;

  protected:
    // Gathers equal commands behind the first of them; the commands keep their order otherwise.
    void sortFirst(Requests& requests) const override;
};

class SecureRequestSet : public RequestSet {
  public:
    using RequestSet::RequestSet;
    bool accepts(GenericRequest* request) const override;
    bool firstOrder(const GenericRequest*, const GenericRequest*) const override { return true; }
    bool secondOrder(const GenericRequest*, const GenericRequest*) const override { return true; }
    void ignoredOptions(uint32_t& mask) const override { mask = ~uint32_t(0); }
};

}  // namespace datalink
