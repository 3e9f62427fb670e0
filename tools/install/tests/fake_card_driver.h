// A card driver for the tests of the card readers and the card registration: the functions
// Hollen calls, answering from one scripted state (fakeCards()) and noting discards and
// registrations. Error texts: a code listed in errorTexts is an error with that text; any
// other non-zero code counts as no error, as the driver's text table says.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "card_driver.h"

namespace hollen_test {

// Answers driver calls from one scripted state object: a test sets results and devices, and the
// function table returns them. The lambdas capture nothing and look the state up at call time, so
// a test may change the script after the table was built. Discards and registrations are appended
// in call order, whatever result is scripted for them. The state lives as long as the process, so
// a test that needs a fresh one has to assign it.
struct FakeDevice {
    std::string name;
    std::string id;
    uint32_t memSize = 0, address = 0, irq = 0;
    bool usesPorts = false;
    uint32_t port = 0;
    bool hasSerial = false;
    uint32_t serial = 0;
};

struct Registration {
    std::string name;
    uint32_t address, size, irq;
    std::vector<uint32_t> ports;
};

struct FakeCards {
    int32_t version = 0, snapshot = 0, snapshot2 = 0, registerResult = 0, discardResult = 0;
    std::vector<FakeDevice> devices;
    std::map<int32_t, std::string> errorTexts{
        {1, "NO DRIVER"}, {3, "OLD DRIVER"}, {9, "SNAPSHOT FAILED"}, {15, "NO ROOM"}};
    std::vector<std::string> discarded;
    std::vector<Registration> registered;
};

inline FakeCards& fakeCards() {
    static FakeCards cards;
    return cards;
}

inline hollen::CardFunctions fakeCardFunctions() {
    hollen::CardFunctions f;
    f.checkVersion = [](uint32_t, char* text, uint32_t size) {
        std::snprintf(text, size, "fake");
        return fakeCards().version;
    };
    f.makeDeviceSnapshot = [](void*) { return fakeCards().snapshot; };
    // Record i starts at 2 + i * kSnapshot2RecordSize, with the has-serial flag in byte 0 and the
    // serial number little-endian from byte 4. Devices past kSnapshot2Records get no record,
    // though getDeviceCount still counts them.
    f.makeDeviceSnapshot2 = [](void* buffer) {
        auto* b = static_cast<uint8_t*>(buffer);
        const auto& devices = fakeCards().devices;
        for (size_t i = 0; i < devices.size() && i < hollen::kSnapshot2Records; ++i) {
            uint8_t* record = b + 2 + i * hollen::kSnapshot2RecordSize;
            record[0] = devices[i].hasSerial ? 1 : 0;
            base::writeLe32(record + 4, devices[i].serial);
        }
        return fakeCards().snapshot2;
    };
    f.getDeviceCount = [](const void*) { return uint16_t(fakeCards().devices.size()); };
    // The caller keeps the index below getDeviceCount; the pointer holds only until the device
    // list or that name changes.
    f.getDeviceName = [](const void*, uint32_t i) { return fakeCards().devices[i].name.c_str(); };
    f.getDeviceId = [](const void*, uint32_t i) { return fakeCards().devices[i].id.c_str(); };
    f.getDeviceMemSize = [](const void*, uint32_t i) { return fakeCards().devices[i].memSize; };
    f.getDevicePhysAddr = [](const void*, uint32_t i) { return fakeCards().devices[i].address; };
    f.getDeviceIrq = [](const void*, uint32_t i) { return fakeCards().devices[i].irq; };
    f.getDevicePortsInUse = [](const void*, uint32_t i) {
        return uint32_t(fakeCards().devices[i].usesPorts);
    };
    f.getDevicePort = [](const void*, uint32_t i, uint32_t) { return fakeCards().devices[i].port; };
    // Returns the code itself when it has a text, otherwise 0 with the buffer untouched: by
    // default 3 gives "OLD DRIVER" and 2 gives 0.
    f.getErrorText = [](int32_t code, char* text, uint32_t size) {
        auto it = fakeCards().errorTexts.find(code);
        if (it == fakeCards().errorTexts.end()) return 0;
        std::snprintf(text, size, "%s", it->second.c_str());
        return code;
    };
    f.registerDevice = [](const char* name, uint32_t address, uint32_t size, uint16_t irq,
                          const uint32_t* ports) {
        Registration r{name, address, size, irq, {}};
        // The ports end with a 0 and a null pointer means none, so {0x300, 0} is noted as one
        // port.
        for (; ports && *ports; ++ports) r.ports.push_back(*ports);
        fakeCards().registered.push_back(r);
        return fakeCards().registerResult;
    };
    f.discardDevice = [](const char* name) {
        fakeCards().discarded.push_back(name);
        return fakeCards().discardResult;
    };
    return f;
}

}  // namespace hollen_test
