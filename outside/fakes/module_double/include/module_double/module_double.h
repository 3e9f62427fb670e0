// The module double: a simulated engine control module behind a device object, for the tests
// of the data access and the components above it. The module is memory at 32-bit addresses
// with a name table (name -> address) and a parameter table (id -> address); the device
// object answers IQzWnxDevice (and IQzVornSession when the module is secured) and its Process
// serves
// - Mfp reads and writes by address, by name, by name and offset, and MFP_GET_ADDR_AT_NTN (the
//   address least significant byte first);
// - the double's own Vorn requests ("Halvard.VornRequest" in libmoduledouble, which a test
//   registers in its own install root): data by address, parameters by id (the parameter list
//   of one count byte and 4-byte ids, most significant byte first, then the data), the address
//   of a parameter (4 bytes most significant first), and operations 7 (descriptor text) and
//   28 (parameter size, 4 bytes most significant first).
// Every Process call is logged. An outcome scripted for the next call replaces the module's
// answer: the request gets the WnxStatus, ReqStatus and ResponseCode, and Process returns the
// HRESULT with error information. A call without a script succeeds (REQUEST_SUCCESS). Bytes
// outside the memory read as 0xFF; writes there are dropped.
//
// Thread-safe: the module's state is under one lock, never held while a request is called.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "caldata/ambrel.h"
#include "com/hresult.h"
#include "com/ptr.h"
#include "device/request.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"

namespace moduledouble {

enum class Link { J1708, J1939 };

// A device configuration in device control's grammar for the link.
std::string deviceConfiguration(Link link);

// What a scripted call answers instead of the module.
struct Outcome {
    HRESULT hr = E_FAIL;
    int32_t wnxStatus = 0;
    tagRequestStatusEnum reqStatus = REQUEST_FAIL;
    int16_t responseCode = 0;  // described as "Scripted response" when not 0
};

// One Process call as the device saw it.
struct Call {
    tagReqProtocolEnum protocol = REQUEST_MFP;
    tagRequestTypeEnum type = BRASTLE_UNKNOWN;
    int32_t mfpType = 0;  // ReadType or WriteType
    int32_t name = -1;
    uint32_t address = 0;
    int32_t offset = 0;
    int32_t length = 0;  // ReqDataLength (Mfp), the recorded length (Vorn)
    int32_t writeMethod = 0;
    int32_t timeout = 0;
    tagQzVornInstructionEnum instruction{};
    std::vector<uint8_t> data;  // written bytes, or the Vorn instruction's data
    uint64_t atMs = 0;          // the process clock's monotonic time of the call
};

class ModuleDouble {
  public:
    explicit ModuleDouble(Link link = Link::J1939, bool secured = false);

    // The device object over this module (one per call; all share the module).
    com::Ptr<IQzWnxDevice> device();
    // A device whose DeviceConfiguration is `configuration` as given.
    com::Ptr<IQzWnxDevice> deviceWithConfiguration(std::string configuration);

    // Memory.
    void setMemory(uint32_t address, std::vector<uint8_t> bytes);
    std::vector<uint8_t> memory(uint32_t address, uint32_t length) const;
    // A pattern fill: byte i of the block is (i * 7 + 3) & 0xFF.
    void fillPattern(uint32_t address, uint32_t length);
    void addName(int32_t name, uint32_t address);
    void addParameter(uint32_t id, uint32_t address, uint32_t size);
    void addDescriptor(int16_t number, std::string text);

    // Outcomes of the next calls, in order.
    void script(Outcome outcome);
    std::vector<Call> calls() const;
    void clearCalls();

    // Used by the device object.
    HRESULT process(IQzRequest* request);

  private:
    struct Parameter {
        uint32_t address;
        uint32_t size;
    };
    std::vector<uint8_t> readLocked(uint32_t address, uint32_t length) const;
    void writeLocked(uint32_t address, const std::vector<uint8_t>& bytes);
    HRESULT serveMfp(IQzRequest* request, Call& call);
    HRESULT serveVorn(IQzRequest* request, Call& call);

    Link link_;
    bool secured_;
    mutable std::mutex lock_;
    std::map<uint32_t, uint8_t> memory_;
    std::map<int32_t, uint32_t> names_;
    std::map<uint32_t, Parameter> parameters_;
    std::map<int16_t, std::string> descriptors_;
    std::vector<Outcome> scripts_;
    std::vector<Call> calls_;
};

// The data-server double: Configuration (an AmbrelConfiguration text, "<Wend_Level>level
// </Wend_Level>" when made from a level) and ByteOrder are stored; GetEntityByName finds the
// entities given by full name (each an IQzCalEntity that answers IQzTreeNode, whose Data is the
// given symbolic data item) and E_INVALIDARG for others; every other member answers
// E_NOTIMPL.
com::Ptr<IQzAmbrel> makeDataServer(const std::string& wendLevel,
                                   tagQzByteOrder order = tagQzByteOrder::MSB,
                                   std::map<std::string, com::Ptr<IDispatch>> entities = {});

}  // namespace moduledouble
