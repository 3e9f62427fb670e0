// What the new-protocol tests through the flat API share, on top of a device fixture: the API
// calls made with channel 2 let go, one set deleted at the end, and the set's completions.
#pragma once

#include <vector>

#include "datalink/wnx.h"

namespace datalink::tests {

template <class DeviceFixture>
class NewProtoApi : public DeviceFixture {
  protected:
    // The API calls take channel 2 themselves: the test thread lets it go meanwhile.
    template <class Call>
    wnxStatus api(Call call) {
        this->passes.reset();
        const wnxStatus r = call();
        this->passes.emplace();
        return r;
    }
    void TearDown() override {
        if (set) api([&] { return wnxDeleteSet(set); });
        DeviceFixture::TearDown();
    }
    // Processes the set in the background; its completions land in `done`.
    wnxStatus processAsync() {
        return api([&] { return wnxProcessSet(set, &options); });
    }
    static int32_t onDone(wnxStatus status, WNX_SET, void* self) {
        static_cast<NewProtoApi*>(self)->done.push_back(status);
        return 0;
    }

    WNX_SET set = 0;
    std::vector<wnxStatus> done;
    const wnxProcessOptions options{0, WNX_MODE_ASYNC, this, onDone};
};

}  // namespace datalink::tests
