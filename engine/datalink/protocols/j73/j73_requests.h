// The J1939-73 command requests: a stop (3) or start (4) broadcast command sent as one DM13
// message on the device's process entry 7.
//
// An addressed command goes to the device's remote node and waits for its acknowledgement: an
// 8-byte message whose byte 2 is 223 and byte 0 is 0 (done: 0) or 1 (refused: 24); an 8-byte
// message with any other byte 0 is taken and the command goes on waiting; without one it follows
// the answer timeout and its tries (23). A command to all nodes (255) awaits nothing: it
// completes with 0 at its transmit confirmation. Completed with 0, a command updates the set's
// hold. A cancel ends any command still under way with the status (a set abort: 87).
//
// Everything runs under the kernel lock.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"
#include "kernel/list.h"
#include "protocols/j73/dm13.h"

namespace datalink {

class J73HoldRequest;
struct INSTR_STRUCT;

// The family's request base: the library requests it serves (not owned), each reported when it
// completes, and the link header it is sent with.
class J73BaseRequest : public Dm13Request {
  public:
    J73BaseRequest(INSTR_STRUCT* instr, GenericDevice* device, uint32_t timeout, uint16_t retries);
    ~J73BaseRequest() override;

    void resetTries() override;
    void arm() override;
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    // Reports the status to every served library request.
    void complete(int32_t status) override;
    // The flags arm leaves: 7 by default (an answer is awaited).
    virtual uint16_t armFlags() const { return 0x7; }
    virtual void prepareHeader() = 0;

    // 1 added, 0 without memory.
    int16_t addInstr(INSTR_STRUCT* instr);
    void clearInstrs();
    INSTR_STRUCT* firstInstr() const;

  protected:
    SListNode* servedInstrs_ = nullptr;
};

class J73CommandRequest : public J73BaseRequest {
  public:
    // `commandData` is the library request's 16-byte command block (not owned).
    J73CommandRequest(INSTR_STRUCT* instr, GenericDevice* device, uint8_t* commandData,
                      uint8_t remoteAddress, J73HoldRequest* holdRequest, uint32_t timeout,
                      uint16_t retries);

    void cancel(int32_t status) override;
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    void onTransmitted(int32_t status) override;
    int16_t absorb(GenericRequest* other, uint32_t options) override;
    void finish(int32_t status) override;
    void appendMessage(uint8_t*& at) override;
    uint16_t armFlags() const override { return allNodes() ? 0x3 : 0x7; }
    void prepareHeader() override;

    uint8_t* getCommandData() const { return commandData_; }
    int32_t command() const { return command_; }
    bool allNodes() const { return j73AllNodes(commandData_) != 0; }

  private:
    uint8_t* commandData_;
    int32_t command_;
    J73HoldRequest* holdRequest_;
    uint8_t remoteAddress_;
};

}  // namespace datalink
