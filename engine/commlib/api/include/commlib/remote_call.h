// Remote calls: a call object carries a function number, its arguments and its result as
// typed references to the caller's variables, writes itself as a request or a reply, reads
// and checks the message of the other side, runs in-process and prints a trace of itself.
// Constructors register by function number for the life of the library. Nothing in the
// system sends these messages: there is no transport and no server side.
//
// Messages, little-endian: kind (0 request, 1 reply), function number (2), header bytes A
// and B (a reply echoes them), a 4-byte sequence in a request unless the call has its
// no-sequence flag, in a reply the result's data, then per argument its flags byte and its
// data (bit 0: in the request, bit 1: in the reply).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commlib/remote_reference.h"

struct tvlCallArgument {
    uint8_t flags = 0;  // bit 0 input, bit 1 output
    std::string name;
    std::unique_ptr<tvlReference> reference;
    uint16_t printFormat = 1;
};

class tvlFunctionCall {
  public:
    explicit tvlFunctionCall(uint16_t number) : number_(number) {}
    virtual ~tvlFunctionCall() = default;

    // Keeps a clone of the reference as the result, and its print format.
    TVLStatus setResult(const tvlReference& result, uint16_t printFormat);
    void addArgument(tvlCallArgument argument) { arguments_.push_back(std::move(argument)); }
    void setHeader(uint8_t a, uint8_t b) {
        headerA_ = a;
        headerB_ = b;
    }
    void setSequence(uint16_t noSequence, uint32_t sequence) {
        noSequence_ = noSequence;
        sequence_ = sequence;
    }
    uint16_t number() const { return number_; }

    virtual uint32_t requestSize() const;
    virtual uint32_t replySize() const;
    // Runs the call in-process; the base has nothing to run.
    virtual TVLStatus execute() { return TVL_INV_CTX; }
    virtual TVLStatus writeRequest(tvlByteStream& stream) const;
    virtual TVLStatus writeReply(tvlByteStream& stream) const;
    virtual TVLStatus readRequest(tvlByteStream& stream);
    virtual TVLStatus readReply(tvlByteStream& stream);
    virtual void printRequest(char* buffer, uint16_t capacity) const;
    virtual void printReply(char* buffer, uint16_t capacity) const;

  private:
    static uint8_t wireFlags(const tvlCallArgument& argument);
    TVLStatus writeHeader(tvlByteStream& stream, uint8_t kind) const;

    std::vector<tvlCallArgument> arguments_;
    uint16_t number_;
    uint8_t headerA_ = 0;
    uint8_t headerB_ = 0;
    uint16_t noSequence_ = 0;
    uint32_t sequence_ = 0;
    std::unique_ptr<tvlReference> result_;
    uint16_t resultFormat_ = 1;
};

// The registered constructor of one call class. Constructing one registers it, destroying it
// unregisters it.
class tvlFunctionCtor {
  public:
    tvlFunctionCtor(uint16_t number, const char* name);
    virtual ~tvlFunctionCtor();
    tvlFunctionCtor(const tvlFunctionCtor&) = delete;
    tvlFunctionCtor& operator=(const tvlFunctionCtor&) = delete;

    virtual std::unique_ptr<tvlFunctionCall> create() const = 0;
    uint16_t number() const { return number_; }
    const std::string& name() const { return name_; }

    // The first registered constructor of the number; null when none.
    static const tvlFunctionCtor* find(uint16_t number);

  private:
    uint16_t number_;
    std::string name_;
};

template <class Call>
class tvlCtor : public tvlFunctionCtor {
  public:
    using tvlFunctionCtor::tvlFunctionCtor;
    std::unique_ptr<tvlFunctionCall> create() const override {
        return std::make_unique<Call>(number());
    }
};
