#include "module_double/module_double.h"

#include <utility>

#include "base/clock.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "device/mfp_request.h"
#include "kernel/error_report.h"
#include "module_double/vorn_record.h"

namespace moduledouble {

namespace {

std::vector<uint8_t> bytesOf(IQzRequest* request) {
    com::Variant data;
    std::vector<uint8_t> bytes;
    if (SUCCEEDED(request->get_ReqData(data.out()))) com::variantToBytes(data.get(), bytes);
    return bytes;
}

std::vector<uint8_t> bytesOf(const VARIANT& v) {
    std::vector<uint8_t> bytes;
    com::variantToBytes(v, bytes);
    return bytes;
}

void putBytes(IQzRequest* request, const std::vector<uint8_t>& bytes) {
    com::Variant data;
    com::byteArrayVariant(bytes, data.out());
    request->put_ReqData(data.get());
    request->put_ReqDataLength(int32_t(bytes.size()));
}

std::vector<uint8_t> msbFirst(uint32_t value) {
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

uint32_t readMsbFirst(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | (at + i < bytes.size() ? bytes[at + i] : 0);
    return value;
}

// The device over a module; a secured module's device also answers IQzVornSession.
template <class... Extra>
class CModuleDevice
    : public com::Object<CModuleDevice<Extra...>, IQzWnxDevice, Extra...,
                         com::SupportErrorInfo<IQzWnxDevice>> {
  public:
    void bind(ModuleDouble* module, std::string configuration) {
        module_ = module;
        configuration_ = std::move(configuration);
    }
    HRESULT get_Password(BSTR* password) override {
        if (!password) return E_POINTER;
        *password = com::Bstr("").detach();
        return S_OK;
    }
    HRESULT put_Password(BSTR) override { return S_OK; }
    HRESULT get_State(tagDeviceStateEnum* state) override {
        if (!state) return E_POINTER;
        *state = BRASTLE_OPEN;
        return S_OK;
    }
    HRESULT Open(BSTR) override { return S_OK; }
    HRESULT Process(IQzRequest* request) override {
        if (!request) return E_INVALIDARG;
        return module_->process(request);
    }
    HRESULT Close() override { return S_OK; }
    HRESULT get_DeviceConfiguration(BSTR* configuration) override {
        if (!configuration) return E_POINTER;
        *configuration = com::Bstr(configuration_).detach();
        return S_OK;
    }
    HRESULT get_DeviceInfo(BSTR* information) override {
        if (!information) return E_POINTER;
        *information = com::Bstr("").detach();
        return S_OK;
    }

  protected:
    ~CModuleDevice() = default;

  private:
    ModuleDouble* module_ = nullptr;
    std::string configuration_;
};

// The failure of a scripted call, with error information as a device would set it.
HRESULT failWith(HRESULT hr, const char* text) {
    return kernel::guardMethod("CModuleDevice::Process", GUID_NULL, [&]() -> HRESULT {
        kernel::raiseError(hr, iidOf<IQzWnxDevice>(), "%s", text);
    });
}

}  // namespace

std::string deviceConfiguration(Link link) {
    if (link == Link::J1708)
        return "<wnxDeviceConfiguration><protocol><J1708><LinkSimulator><ScriptingFileName>"
               "j1708.txt</ScriptingFileName></LinkSimulator></J1708>"
               "<InstructionProtocol>BRASTLE_MFPJ1708_16_NOCRC</InstructionProtocol></protocol>"
               "</wnxDeviceConfiguration>";
    return "<wnxDeviceConfiguration><protocol><J1939><LinkSimulator><ScriptingFileName>"
           "j1939.txt</ScriptingFileName></LinkSimulator></J1939>"
           "<InstructionProtocol>BRASTLE_MFPJ1939</InstructionProtocol></protocol>"
           "<sourceDestinationAddress><sourceAddress>F9</sourceAddress><destinationAddress>0"
           "</destinationAddress></sourceDestinationAddress></wnxDeviceConfiguration>";
}

ModuleDouble::ModuleDouble(Link link, bool secured) : link_(link), secured_(secured) {}

com::Ptr<IQzWnxDevice> ModuleDouble::device() {
    return deviceWithConfiguration(deviceConfiguration(link_));
}

com::Ptr<IQzWnxDevice> ModuleDouble::deviceWithConfiguration(std::string configuration) {
    if (secured_) {
        auto device = com::make<CModuleDevice<IQzVornSession>>();
        device->bind(this, std::move(configuration));
        return device.as<IQzWnxDevice>();
    }
    auto device = com::make<CModuleDevice<>>();
    device->bind(this, std::move(configuration));
    return device.as<IQzWnxDevice>();
}

void ModuleDouble::setMemory(uint32_t address, std::vector<uint8_t> bytes) {
    std::lock_guard hold(lock_);
    for (size_t i = 0; i < bytes.size(); ++i) memory_[uint32_t(address + i)] = bytes[i];
}

void ModuleDouble::fillPattern(uint32_t address, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = uint8_t((i * 7 + 3) & 0xFF);
    setMemory(address, std::move(bytes));
}

std::vector<uint8_t> ModuleDouble::memory(uint32_t address, uint32_t length) const {
    std::lock_guard hold(lock_);
    return readLocked(address, length);
}

void ModuleDouble::addName(int32_t name, uint32_t address) {
    std::lock_guard hold(lock_);
    names_[name] = address;
}

void ModuleDouble::addParameter(uint32_t id, uint32_t address, uint32_t size) {
    std::lock_guard hold(lock_);
    parameters_[id] = {address, size};
}

void ModuleDouble::addDescriptor(int16_t number, std::string text) {
    std::lock_guard hold(lock_);
    descriptors_[number] = std::move(text);
}

void ModuleDouble::script(Outcome outcome) {
    std::lock_guard hold(lock_);
    scripts_.push_back(std::move(outcome));
}

std::vector<Call> ModuleDouble::calls() const {
    std::lock_guard hold(lock_);
    return calls_;
}

void ModuleDouble::clearCalls() {
    std::lock_guard hold(lock_);
    calls_.clear();
}

std::vector<uint8_t> ModuleDouble::readLocked(uint32_t address, uint32_t length) const {
    std::vector<uint8_t> bytes(length, 0xFF);
    for (uint32_t i = 0; i < length; ++i) {
        const auto at = memory_.find(uint32_t(address + i));
        if (at != memory_.end()) bytes[i] = at->second;
    }
    return bytes;
}

void ModuleDouble::writeLocked(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto at = memory_.find(uint32_t(address + i));
        if (at != memory_.end()) at->second = bytes[i];
    }
}

HRESULT ModuleDouble::process(IQzRequest* request) {
    Call call;
    call.atMs = base::clock().monotonicMs();
    request->get_ReqProtocol(&call.protocol);
    request->get_ReqType(&call.type);
    request->get_Timeout(&call.timeout);
    request->put_ReqStatus(REQUEST_PROCESSING);
    std::optional<Outcome> outcome;
    {
        std::lock_guard hold(lock_);
        if (!scripts_.empty()) {
            outcome = scripts_.front();
            scripts_.erase(scripts_.begin());
        }
    }
    HRESULT hr = S_OK;
    if (call.protocol == REQUEST_VORN)
        hr = serveVorn(request, call);
    else
        hr = serveMfp(request, call);
    {
        std::lock_guard hold(lock_);
        calls_.push_back(call);
    }
    if (outcome) {
        request->put_WnxStatus(outcome->wnxStatus);
        request->put_ReqStatus(outcome->reqStatus);
        if (auto record = com::Ptr<IQzRequest>(request).as<IModuleDoubleVornRecord>())
            record->SetResponse(outcome->responseCode);
        if (FAILED(outcome->hr)) return failWith(outcome->hr, "Scripted failure of the module double.");
        return outcome->hr;
    }
    if (FAILED(hr)) {
        request->put_ReqStatus(REQUEST_FAIL);
        return failWith(hr, "The module double cannot serve the request.");
    }
    request->put_ReqStatus(REQUEST_SUCCESS);
    return S_OK;
}

HRESULT ModuleDouble::serveMfp(IQzRequest* request, Call& call) {
    com::Ptr<IQzRequest> held(request);
    if (auto read = held.as<IQzMfpReadRequest>()) {
        tagMfpReadTypeEnum type{};
        read->get_ReadType(&type);
        call.mfpType = type;
        read->get_ReadName(&call.name);
        int32_t address = 0;
        read->get_Address(&address);
        call.address = uint32_t(address);
        read->get_ReadOffset(&call.offset);
        request->get_ReqDataLength(&call.length);
        std::lock_guard hold(lock_);
        uint32_t from = call.address;
        if (type == MFP_GET_DATA_BY_NTN || type == MFP_GET_DATA_BY_NTN_OFFSET ||
            type == MFP_GET_ADDR_AT_NTN) {
            const auto name = names_.find(call.name);
            if (name == names_.end()) {
                request->put_WnxStatus(32);
                return E_FAIL;
            }
            from = name->second;
        }
        if (type == MFP_GET_ADDR_AT_NTN) {
            std::vector<uint8_t> bytes{uint8_t(from), uint8_t(from >> 8), uint8_t(from >> 16),
                                       uint8_t(from >> 24)};
            putBytes(request, bytes);
            return S_OK;
        }
        if (type != MFP_GET_DATA_BY_NTN) from += uint32_t(call.offset);
        putBytes(request, readLocked(from, uint32_t(call.length)));
        return S_OK;
    }
    if (auto write = held.as<IQzMfpWriteRequest>()) {
        tagMfpWriteTypeEnum type{};
        write->get_WriteType(&type);
        call.mfpType = type;
        write->get_WriteName(&call.name);
        int32_t address = 0;
        write->get_Address(&address);
        call.address = uint32_t(address);
        write->get_WriteOffset(&call.offset);
        tagMfpWriteMethodEnum method{};
        write->get_WriteMethod(&method);
        call.writeMethod = method;
        call.data = bytesOf(request);
        call.length = int32_t(call.data.size());
        std::lock_guard hold(lock_);
        uint32_t to = call.address;
        if (type == MFP_WRITE_DATA_BY_NTN || type == MFP_WRITE_BY_NTN_OFFSET) {
            const auto name = names_.find(call.name);
            if (name == names_.end()) {
                request->put_WnxStatus(32);
                return E_FAIL;
            }
            to = name->second;
        }
        if (type != MFP_WRITE_DATA_BY_NTN) to += uint32_t(call.offset);
        writeLocked(to, call.data);
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT ModuleDouble::serveVorn(IQzRequest* request, Call& call) {
    auto record = com::Ptr<IQzRequest>(request).as<IModuleDoubleVornRecord>();
    if (!record) return E_INVALIDARG;
    uint32_t number = 0;
    uint16_t length = 0;
    com::Variant data;
    record->GetInstruction(&call.instruction, &number, &length, data.out());
    call.address = number;
    call.length = length;
    call.data = bytesOf(data.get());
    std::lock_guard hold(lock_);
    switch (call.instruction) {
    case VORN_GET_DATA_BY_ADDRESS:
        putBytes(request, readLocked(number, length));
        return S_OK;
    case VORN_SET_DATA_BY_ADDRESS:
        writeLocked(number, call.data);
        return S_OK;
    case VORN_GET_PARAMETERS_BY_ID:
    case VORN_SET_PARAMETERS_BY_ID: {
        const size_t count = call.data.empty() ? 0 : call.data[0];
        size_t at = 1 + 4 * count;
        std::vector<uint8_t> answer;
        for (size_t i = 0; i < count; ++i) {
            const auto parameter = parameters_.find(readMsbFirst(call.data, 1 + 4 * i));
            if (parameter == parameters_.end()) return E_FAIL;
            const auto [address, size] = parameter->second;
            if (call.instruction == VORN_GET_PARAMETERS_BY_ID) {
                const auto bytes = readLocked(address, size);
                answer.insert(answer.end(), bytes.begin(), bytes.end());
            } else {
                std::vector<uint8_t> bytes(call.data.begin() + long(std::min(at, call.data.size())),
                                           call.data.begin() +
                                               long(std::min(at + size, call.data.size())));
                writeLocked(address, bytes);
                at += size;
            }
        }
        if (call.instruction == VORN_GET_PARAMETERS_BY_ID) putBytes(request, answer);
        return S_OK;
    }
    case VORN_GET_ADDRESS_BY_PARAMETER_ID: {
        const auto parameter = parameters_.find(number);
        if (parameter == parameters_.end()) return E_FAIL;
        putBytes(request, msbFirst(parameter->second.address));
        return S_OK;
    }
    case VORN_EXECUTE_OPERATION:
        if (number == 7 && call.data.size() >= 2) {
            const auto descriptor = descriptors_.find(int16_t((call.data[0] << 8) | call.data[1]));
            if (descriptor == descriptors_.end()) return E_FAIL;
            putBytes(request, {descriptor->second.begin(), descriptor->second.end()});
            return S_OK;
        }
        if (number == 28) {
            const auto parameter = parameters_.find(readMsbFirst(call.data, 0));
            if (parameter == parameters_.end()) return E_FAIL;
            putBytes(request, msbFirst(parameter->second.size));
            return S_OK;
        }
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

}  // namespace moduledouble
