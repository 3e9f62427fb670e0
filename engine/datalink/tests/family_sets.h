// What the protocol-family tests share: sets made, filled and processed by the library's own
// set calls, under the channel 2 the test thread holds, so that no service pass runs and no
// time goes by while a test queues its library requests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "api/device.h"
#include "api/library_request.h"
#include "api/set.h"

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
        if (wnxStatus r = reqCreate(&request, type,
                                    WNX_DATA_LINK{device, instruction, timeoutMs, tries}, d))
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

}  // namespace datalink::tests
