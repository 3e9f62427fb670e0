// The communicator's library session on the communications library itself, over the data set
// the data-file writer makes, with the library's data link standing in for a module that
// answers reads by name.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "commlib/wnx_seam.h"
#include "communicator_fixture.h"
#include "data_plate.h"
#include "download/tvl_api.h"
#include "tvldata/compiled_files.h"

namespace download::test {
namespace {

// A module on the library's data link: every read by name answers the bytes given for that
// name (zeros for any other); writes and commands succeed. Reads in a request set are answered
// when the set is processed, as the data-link library does.
class PelmarLinkModule final : public commlib::WnxSeam {
  public:
    explicit PelmarLinkModule(std::map<uint32_t, std::vector<uint8_t>> answers)
        : answers_(std::move(answers)) {}

    std::vector<uint32_t> namesRead() {
        std::lock_guard lock(mutex_);
        return namesRead_;
    }
    void setAnswer(uint32_t name, std::vector<uint8_t> bytes) {
        std::lock_guard lock(mutex_);
        answers_[name] = std::move(bytes);
    }

    wnxStatus openDevice(WNX_DEVICE* device, int32_t, uint16_t, uint16_t, uint32_t, int32_t,
                         int32_t, uint16_t, int32_t, int32_t, const char*, uint16_t, uint8_t*,
                         uint8_t, wnxDeviceOptions*) override {
        *device = 1;
        return 0;
    }
    wnxStatus closeDevice(WNX_DEVICE) override { return 0; }
    wnxStatus createSet(WNX_SET* set) override {
        std::lock_guard lock(mutex_);
        *set = ++lastSet_;
        return 0;
    }
    wnxStatus deleteSet(WNX_SET) override { return 0; }
    wnxStatus processSet(WNX_SET set, const wnxProcessOptions*) override {
        std::lock_guard lock(mutex_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->set != set) {
                ++it;
                continue;
            }
            answer(it->name, it->buffer, it->length);
            it = pending_.erase(it);
        }
        return 0;
    }
    wnxStatus getSetError(WNX_SET, WNX_TAG*, int32_t) override { return 0; }
    wnxStatus removeFromSet(WNX_SET, WNX_TAG) override { return 0; }
    wnxStatus read(const WNX_DATA_LINK*, const WNX_READ_PARAMS* params, void* buffer,
                   uint32_t* length, WNX_SET set, WNX_TAG* tag) override {
        std::lock_guard lock(mutex_);
        *tag = nullptr;
        namesRead_.push_back(params->name);
        if (set == 0)
            answer(params->name, buffer, length);
        else
            pending_.push_back({set, params->name, buffer, length});
        return 0;
    }
    wnxStatus write(const WNX_DATA_LINK*, const WNX_WRITE_PARAMS*, const void*, WNX_SET,
                    WNX_TAG* tag) override {
        *tag = nullptr;
        return 0;
    }
    wnxStatus command(const WNX_DATA_LINK*, int32_t, const void*, uint16_t, WNX_SET,
                      WNX_TAG* tag) override {
        *tag = nullptr;
        return 0;
    }

  private:
    struct PendingRead {
        WNX_SET set;
        uint32_t name;
        void* buffer;
        uint32_t* length;
    };

    void answer(uint32_t name, void* buffer, const uint32_t* length) {
        if (buffer == nullptr) return;
        std::memset(buffer, 0, *length);
        auto found = answers_.find(name);
        if (found != answers_.end())
            std::memcpy(buffer, found->second.data(),
                        std::min<size_t>(found->second.size(), *length));
    }

    std::map<uint32_t, std::vector<uint8_t>> answers_;
    std::mutex mutex_;
    std::vector<uint32_t> namesRead_;
    std::vector<PendingRead> pending_;
    WNX_SET lastSet_ = 0;
};

const std::string& pelmarDataSet() {
    static const testsupport::TempFolder folder("communicator-pelmar");
    static const std::string path = [] {
        EXPECT_TRUE(tvldata::writeDataSet(folder.path().string(), 400));
        return folder.path().string();
    }();
    return path;
}

class DownloadCommunicatorPelmar : public CommunicatorFixture {
  protected:
    DownloadCommunicatorPelmar() {
        settings.SetTvlPath(base::utf8ToUtf16(pelmarDataSet()));
        settings.SetDataLinkProtocol(kProtocolJ1939);
        settings.SetPassword("");
        // Module type 20 would take its connected type from token 15, which the data set does
        // not have: the job names it.
        settings.SetEcmType(20);
        settings.SetConnectedEcmType(20);
    }
    ~DownloadCommunicatorPelmar() override {
        onClock([&] { communicator.reset(); });
    }

    // The detection rules read the module type at names 0xF0 to 0xF2; token 1000 + 3t of
    // module type 20 sits at name 0x100 + 2t.
    PelmarLinkModule module{{{0xF0, {20, 0}}, {0xF1, {20, 0}}, {0xF2, {20, 0}}, {0x108, {42, 0}}}};
    commlib::WnxSeamScope linkScope{module};
};

TEST_F(DownloadCommunicatorPelmar, ASessionFindsTheModuleAndReadsItsToken) {
    int32_t opened = -1;
    int32_t status = -1;
    char text[16] = {};
    onClock([&] {
        opened = communicator->InitializeTvl(false, false);
        status = communicator->ReadToken(1012, text, sizeof text);
    });
    ASSERT_EQ(opened, 0);
    EXPECT_EQ(communicator->GetModuleType(), 20);
    EXPECT_EQ(settings.GetConnectedEcmType(), 20);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(text, "42");
    EXPECT_EQ(module.namesRead().back(), 0x108u);
}

TEST_F(DownloadCommunicatorPelmar, TheDataPlatesKeySwitchesTheModulesDependenciesOff) {
    std::vector<int32_t> answers;
    bool enabledAfter = true;
    onClock([&] {
        TvlApi& api = currentTvlApi();
        TvlApi::Module* found = communicator->GetTvlModule();
        if (!found) return;
        answers.push_back(api.depDisable(found, kDependencyOverrideMask ^ 1));
        answers.push_back(api.depDisable(found, kDependencyOverrideMask));
        enabledAfter = api.depIsEnabled(found);
        api.depEnable(found);
    });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_NE(answers[0], 0);
    EXPECT_EQ(answers[1], 0);
    EXPECT_FALSE(enabledAfter);
}

TEST_F(DownloadCommunicatorPelmar, AGroupReadsTheValueOfATokenItDoesNotHold) {
    int32_t status = -1;
    TvlApi::Value value;
    onClock([&] {
        TvlApi& api = currentTvlApi();
        TvlApi::Module* found = communicator->GetTvlModule();
        if (!found) return;
        TvlApi::Group* group = api.addGroup(found);
        status = api.getItemValue(group, 1012, &value);
        api.removeGroup(found, group);
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(value.integer);
    EXPECT_EQ(value.unsignedValue, 42u);
}

// The adjustable parameters of module type 20 with usage 3 are floats its file gives no write
// for, so every restore write of them fails. Token 1009 (name 0x106, its raw number divided
// by 8) changed over the download, from 1.5 to 1.625, and must be reported; token 1072 (name
// 0x130) kept its value and must not.
TEST_F(DownloadCommunicatorPelmar, AFloatParameterThatCouldNotBeRestoredIsReportedWhenItDiffers) {
    module.setAnswer(0x106, {12, 0});
    module.setAnswer(0x130, {20, 0});
    CXMLComModule texts;
    CDataPlate plate(communicator.get(), nullptr, nullptr, texts);
    int32_t saved = -1, restored = -1;
    onClock([&] {
        if (!communicator->GetTvlModule()) return;
        saved = plate.SaveTokens(false, false);
        module.setAnswer(0x106, {13, 0});
        restored = plate.RestoreAdjustables(false);
    });
    ASSERT_EQ(saved, 0);
    EXPECT_EQ(restored, 0);
    com::Bstr text;
    ASSERT_EQ(plate.GetUnrestoredText(text.out()), S_OK);
    EXPECT_EQ(text.ansi(), "1009,");
}

// A value read from the library goes back to it whole and compares as the library compares.
TEST_F(DownloadCommunicatorPelmar, ValuesCrossTheSeamWhole) {
    module.setAnswer(0x106, {12, 0});
    module.setAnswer(0x130, {13, 0});
    TvlApi::Value first, again, other;
    bool same = false, differs = true;
    onClock([&] {
        TvlApi& api = currentTvlApi();
        TvlApi::Module* found = communicator->GetTvlModule();
        if (!found) return;
        TvlApi::Group* group = api.addGroup(found);
        api.getItemValue(group, 1009, &first);
        api.getItemValue(group, 1009, &again);
        api.getItemValue(group, 1072, &other);
        same = api.sameValue(first, again);
        differs = !api.sameValue(first, other);
        api.removeGroup(found, group);
    });
    EXPECT_EQ(first.type, 6);
    EXPECT_EQ(first.printed, "1.500000");
    EXPECT_TRUE(same);
    EXPECT_TRUE(differs) << first.printed << " and " << other.printed;
}

}  // namespace
}  // namespace download::test
