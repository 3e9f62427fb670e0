// What the protocol-family tests share: sets made, filled and processed by the library's own
// set calls, under the channel 2 the test thread holds, so that no service pass runs and no
// time goes by while a test queues its library requests; and a device on the link simulator,
// whose script plays the ECU, for calls through the flat API.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/device.h"
#include "api/library_request.h"
#include "api/set.h"
#include "core_fixture.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"

namespace datalink::tests {

class FamilySets {
  public:
    FamilySets() = default;
    // Aborts what still runs and deletes every set made.
    ~FamilySets() {
        for (Set* s : sets_) {
            setAbort(s);
            EXPECT_EQ(setDelete(s), 0);
        }
    }
    FamilySets(const FamilySets&) = delete;
    FamilySets& operator=(const FamilySets&) = delete;

    Set* make() {
        Set* s = nullptr;
        EXPECT_EQ(setCreate(&s), 0);
        if (s) sets_.push_back(s);
        return s;
    }
    // A library request of `type` for the device's instruction protocol, filled by `fill`
    // (descriptor, buffer, length, data), then added to the set. Its status; the request in
    // `*made` when it was added.
    template <class Fill>
    wnxStatus add(Set* s, WNX_DEVICE device, int32_t instruction, int32_t type, Fill fill,
                  INSTR_STRUCT** made = nullptr, uint32_t timeoutMs = 0, uint16_t tries = 0) {
        Device* d = devLookup(device);
        INSTR_STRUCT* request = nullptr;
        if (wnxStatus r =
                reqCreate(&request, type, WNX_DATA_LINK{device, instruction, timeoutMs, tries}, d))
            return r;
        fill(*request);
        if (wnxStatus r = setAddRequest(s, request)) {
            reqDestroy(request);
            return r;
        }
        if (made) *made = request;
        return 0;
    }
    // Starts the set without waiting for it.
    void process(Set* s, uint32_t options = 0) {
        wnxProcessOptions processOptions{options, WNX_MODE_ASYNC, nullptr, nullptr};
        EXPECT_EQ(setProcess(s, &processOptions), 0);
    }

  private:
    std::vector<Set*> sets_;
};

// The library on the clock driver with its own service thread; a device opened on the link
// simulator with the given script (the test thread waits inside blocking calls, where the clock
// moves as the library's threads wait).
class SimulatedEcuTest : public CoreTest {
  protected:
    void TearDown() override {
        if (device) {
            EXPECT_EQ(wnxCloseDevice(device), 0);
        }
    }
    wnxStatus openOnSimulator(int32_t linkProtocol, const std::string& script, uint8_t local,
                              uint8_t remote) {
        scriptPath = (folder / "ecu.txt").string();
        testsupport::writeFile(scriptPath, script);
        wnxDeviceOptions options{};
        EXPECT_EQ(wnxSetDefaultDeviceOptions(linkProtocol, WNX_LINK_SIMULATOR, &options), 0);
        options.name = scriptPath.c_str();
        return wnxOpenDevice(&device, 1, 0, 0, 0, WNX_LINK_SIMULATOR, linkProtocol, 0, 0, 250, "pw",
                             0, &local, remote, &options);
    }

    testsupport::TempFolder folder{"family"};
    std::string scriptPath;
    WNX_DEVICE device = 0;
};

}  // namespace datalink::tests
