// What the transfer tests share: an install root of their own (its Windows directory holds the
// YORL.INI settings) with the components the job, the processes and the helpers create, and
// the error chain a raised failure carries.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "com/activation.h"
#include "com/com_error.h"
#include "kernel/msg.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_manager.h"
#include "kernel_testsupport/message_recorder.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"

namespace transfer::test {

class TransferTest : public ::testing::Test {
  protected:
    // The job's and the message services' components, and `more`.
    explicit TransferTest(std::initializer_list<const char*> more = {}) {
        for (const char* library : {"libmetadata.so", "libambrel.so", "libpostlet.so",
                                    "libspoorlog.so", "libgaffel.so", "libkavo_xml.so"})
            EXPECT_EQ(testsupport::registerComponent(library), S_OK) << library;
        for (const char* library : more)
            EXPECT_EQ(testsupport::registerComponent(library), S_OK) << library;
    }

    testsupport::TempRoot root{"transfer"};
};

// The records of the chain `error` carries, innermost first.
inline std::vector<std::string> chainOf(const com::ComError& error) {
    error.report();
    std::vector<std::string> out;
    for (const auto& record : testsupport::takeThreadError().chain)
        out.push_back(record.description);
    return out;
}

// The transfer service's messages the recorder has seen so far, once all have arrived: a marker
// posted now arrives after them (the manager delivers in order), also when earlier calls left
// markers among the messages.
inline std::vector<kernel::testsupport::SeenMessage> postedMessages(
    kernel::testsupport::MessageRecorder& recorder) {
    constexpr int32_t kMarker = 4711;
    const auto markers = [](const std::vector<kernel::testsupport::SeenMessage>& seen) {
        return std::count_if(seen.begin(), seen.end(),
                             [](const auto& message) { return message.identifier == kMarker; });
    };
    std::vector<kernel::testsupport::SeenMessage> seen = recorder.waitFor(0);
    const auto markersBefore = markers(seen);
    auto manager = com::create<IQzMsgManager>("Halvard.MsgManager");
    com::Ptr<IQzMsg> marker = com::create<IQzMsg>("Halvard.Msg");
    marker->put_Identifier(kMarker);
    EXPECT_EQ(manager->ProcessMessage(marker.get()), S_OK);
    for (std::size_t count = seen.size() + 1; markers(seen) == markersBefore; ++count)
        seen = recorder.waitFor(count);
    std::vector<kernel::testsupport::SeenMessage> out;
    for (auto& message : seen)
        if (message.identifier != kMarker && message.originator == MSG_ORIG_YORL)
            out.push_back(std::move(message));
    return out;
}

// What `body` returned and S_OK with no records, or what it raised and its records, innermost
// first.
template <class Body>
std::pair<HRESULT, std::vector<std::string>> outcomeOf(Body&& body) {
    try {
        return {body(), {}};
    } catch (const com::ComError& error) {
        return {error.hr(), chainOf(error)};
    }
}

// The error `body` raises (a failure of the test when it raises none).
template <class Body>
com::ComError raisedBy(Body&& body) {
    try {
        body();
    } catch (const com::ComError& error) {
        return error;
    }
    ADD_FAILURE() << "nothing was raised";
    return com::ComError(S_OK);
}

}  // namespace transfer::test
