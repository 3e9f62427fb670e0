// The instruction sets of an old-protocol set: one per kind of library request (read, write,
// command). Each keeps its library requests (not owned) and, when prepared after a change,
// turns them into old-protocol requests placed in its request sets: `leadSets` run when the set
// starts, `followSets` only as dependents of other requests (data behind a run-time address,
// restricted commands behind their seed reads, the checksum chain behind a scratch write).
//
// Every change (a request added or removed, an option the kind depends on) throws the built
// requests away; the next prepare builds them again. A set processed again without changes
// only resets its requests.
//
// Locks nothing: runs under the lock of the set's protocol part; the built requests then run on
// the service pass.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "datalink/wnx.h"
#include "protocols/newproto/request_container.h"

namespace datalink {

class GenericDevice;
class GenericRequest;
class OldMfpAccessState;
class RequestSet;
struct INSTR_STRUCT;

class OldMfpInstructionSet {
  public:
    OldMfpInstructionSet(uint32_t options, OldMfpAccessState* access);
    virtual ~OldMfpInstructionSet();
    OldMfpInstructionSet(const OldMfpInstructionSet&) = delete;
    OldMfpInstructionSet& operator=(const OldMfpInstructionSet&) = delete;

    // The library requests, walked with a cursor.
    int16_t first() { return instrs_.first(); }
    int16_t next() { return instrs_.next(); }
    INSTR_STRUCT* current() const { return instrs_.current(); }
    bool atEnd() const { return instrs_.atEnd(); }
    bool isEmpty() const { return instrs_.isEmpty(); }
    void removeCurrent();
    void clear();
    int16_t isValid() const { return valid_; }

    // Checks the request and keeps it: 0, or why it was refused.
    wnxStatus addInstruction(INSTR_STRUCT* request);
    void invalidate();
    wnxStatus prepare(GenericDevice* device);
    void start();
    void abortAll();
    wnxStatus setOptions(uint32_t options);

    const std::vector<std::unique_ptr<RequestSet>>& leadSets() const { return lead_; }
    const std::vector<std::unique_ptr<RequestSet>>& followSets() const { return follow_; }

  protected:
    virtual wnxStatus buildRequests(GenericDevice* device) = 0;
    virtual uint32_t optionsMask() const = 0;

    // The first set of the list that takes the request, or none (the request stays the
    // caller's).
    static RequestSet* placeRequest(GenericRequest* request,
                                    const std::vector<std::unique_ptr<RequestSet>>& sets);
    static bool linkRequests(GenericRequest* parent, GenericRequest* child, INSTR_STRUCT* request);
    void addSet(std::vector<std::unique_ptr<RequestSet>>& into, RequestSet* set);
    template <class F>
    void forEachInstr(F f) {
        instrs_.forEach(f);
    }

    // Key and offset of a read or write, by its type and item word.
    struct Addressing {
        uint32_t key = 0;
        uint32_t offset = 0;
        bool resolve = false;  // the address is read first
        bool pointer = false;  // from the item's data rather than its address
    };
    static wnxStatus addressing(uint32_t word, uint32_t type, uint32_t offset, Addressing* out);

    Container<INSTR_STRUCT> instrs_;
    std::vector<std::unique_ptr<RequestSet>> lead_;
    std::vector<std::unique_ptr<RequestSet>> follow_;
    uint32_t options_;
    int16_t valid_ = 1;
    OldMfpAccessState* access_;
    int16_t needsRebuild_ = 1;
};

class OldMfpReadInstructionSet : public OldMfpInstructionSet {
  public:
    OldMfpReadInstructionSet(uint32_t options, OldMfpAccessState* access);

  protected:
    wnxStatus buildRequests(GenericDevice* device) override;
    uint32_t optionsMask() const override { return 0x431; }
};

class OldMfpWriteInstructionSet : public OldMfpInstructionSet {
  public:
    OldMfpWriteInstructionSet(uint32_t options, OldMfpAccessState* access);

  protected:
    wnxStatus buildRequests(GenericDevice* device) override;
    uint32_t optionsMask() const override { return 0x7C1; }
};

class OldMfpCommandSet : public OldMfpInstructionSet {
  public:
    OldMfpCommandSet(uint32_t options, OldMfpAccessState* access);

  protected:
    wnxStatus buildRequests(GenericDevice* device) override;
    uint32_t optionsMask() const override { return 0x301; }
};

}  // namespace datalink
