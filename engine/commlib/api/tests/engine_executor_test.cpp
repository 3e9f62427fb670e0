// The chain executor on the recording data-link seam, and the chains it runs: the set it
// hands over, the retries, the fresh values it does not read again, and how values, desired
// values and the run's status come out.
#include "engine_fixture.h"

namespace commlib_api_test {
namespace {

using namespace rec;

// Runs chains through tvlChainExecutor against the recording data link and checks the status, the
// number of processings and what the chains hold afterwards. threeReads has to come first: it
// writes the token file, loads the roots and fills chains_, which runAll hands out at one position
// in a new context. failRead replaces the recorder's onProcess, so one failure script is active at
// a time. The write tests build their chains from a MemoryExpression in a local store instead. The
// recorder's log lasts the whole test, so looping tests compare with an earlier count.
class CommlibEngineExecutor : public EngineTest {
  protected:
    // Three 1-byte reads (names 1, 2, 3) on protocol 1.
    void threeReads(TVLProtType link = TVL_PROT_J1939_11) {
        // Elements are numbered from 1, so the constants are 1 to 4 and the reads 5 to 7; {1, 3},
        // for example, is protocol 1 with the constant 2 as its name.
        setUp({u8(1), u32(1), u32(2), u32(3), op(DR, 1, {1, 2}), op(DR, 1, {1, 3}),
               op(DR, 1, {1, 4})},
              {5, 6, 7}, link);
        loadRoots();
        for (size_t i = 0; i < 3; ++i) {
            chains_.push_back(std::make_unique<tvlReadChain>(&keeper_.store(),
                                                              tvlTypeSize(TVL_UCHAR), 1, nullptr));
            ASSERT_EQ(chains_.back()->setRoot(root(i)), TVL_NO_ERROR);
        }
    }
    TVLStatus runAll(uint32_t maxAge = 0, short on = 1, bool withPort = true) {
        auto ctx = context(kModule, withPort);
        ListIterator it({chains_[0].get(), chains_[1].get(), chains_[2].get()});
        tvlChainExecutor run(it, *ctx);
        return run.run(maxAge, on);
    }
    // Fails the request of the read of `name` with `code`, `times` times (-1: always).
    void failRead(uint32_t name, wnxStatus code, int times) {
        // The third word of a request is the name. The counter lives in the lambda and moves only
        // for matching requests, because the && stops earlier for others; with times at -1 it is
        // not touched and the failure lasts.
        wnx_.onProcess = [name, code, times, n = 0](RecordingWnx::Request& r) mutable {
            if (r.words.size() > 2 && r.words[2] == name && (times < 0 || n++ < times))
                return code;
            return wnxStatus(0);
        };
    }

    std::vector<std::unique_ptr<tvlReadChain>> chains_;
};

TEST_F(CommlibEngineExecutor, OneSetPerPositionWithTheLinksOptions) {
    for (TVLProtType link : {TVL_PROT_J1939_11, TVL_PROT_J1708}) {
        chains_.clear();
        port_.reset();
        tokens_.reset();
        config_.reset();
        threeReads(link);
        const size_t before = wnx_.processings().size();
        ASSERT_EQ(runAll(), TVL_NO_ERROR);
        const auto p = wnx_.processings();
        ASSERT_EQ(p.size(), before + 1);
        EXPECT_EQ(p.back().pending, 3u);
        const wnxProcessOptions o = p.back().options;  // packed: compared by copies
        const uint32_t options = o.options, mode = o.mode;
        const void* userData = o.userData;
        const bool callback = o.callback != nullptr;
        EXPECT_EQ(options, link == TVL_PROT_J1708 ? 0xFFFFF4FFu : 0xFFFFF4FEu);
        EXPECT_EQ(mode, 4u);
        EXPECT_EQ(userData, nullptr);
        EXPECT_FALSE(callback);
    }
    EXPECT_EQ(wnx_.count("wnxCreateSet"), wnx_.count("wnxDeleteSet"));
}

TEST_F(CommlibEngineExecutor, FreshChainsAreNotReadAgain) {
    threeReads();
    wnx_.readAnswer = {7};
    ASSERT_EQ(runAll(1000), TVL_NO_ERROR);
    // At an age of 999 ms against a limit of 1000 the value still counts as fresh, and the run
    // does not even create a set.
    clock_.advance(999);
    ASSERT_EQ(runAll(1000), TVL_NO_ERROR);
    EXPECT_EQ(wnx_.count("wnxCreateSet"), 1u);
    tvlValue v;
    EXPECT_EQ(chains_[1]->getValue(v, 0), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint8(), 7);
    clock_.advance(1001);
    ASSERT_EQ(runAll(1000), TVL_NO_ERROR);
    EXPECT_EQ(wnx_.count("wnxCreateSet"), 2u);
}

TEST_F(CommlibEngineExecutor, TheSwitchAndThePort) {
    threeReads();
    // The second argument is the switch; off, the run is refused although a port is there.
    EXPECT_EQ(runAll(0, 0), TVL_DISABLED);
    EXPECT_EQ(runAll(0, 1, false), TVL_NO_PORT);
    EXPECT_EQ(wnx_.count("wnxCreateSet"), 0u);
}

TEST_F(CommlibEngineExecutor, ARetryCarriesTheFailedRequestAloneAndRestoresTheTries) {
    threeReads(TVL_PROT_J1708);  // 3 tries
    failRead(2, 22, 3);          // fails as often as there are tries, but progress restores them
    ASSERT_EQ(runAll(), TVL_NO_ERROR);
    const auto p = wnx_.processings();
    // Attempt 1 fails name 2 but completes names 1 and 3, which brings the tries back to 3.
    // Attempts 2 and 3 fail and attempt 4 succeeds, so there are four processings.
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].pending, 3u);
    EXPECT_EQ(p[1].pending, 1u);
    EXPECT_EQ(p[3].pending, 1u);  // a fourth attempt on three tries
    // The two removals are the finished requests 1 and 3; the failed one stays in the set and is
    // processed again.
    EXPECT_EQ(wnx_.count("wnxRemoveFromSet"), 2u);
}

TEST_F(CommlibEngineExecutor, PersistentFailuresUseTheTries) {
    for (TVLProtType link : {TVL_PROT_J1708, TVL_PROT_J1939_11}) {
        chains_.clear();
        port_.reset();
        tokens_.reset();
        config_.reset();
        threeReads(link);
        failRead(2, 22, -1);
        const uint32_t tries = link == TVL_PROT_J1708 ? 3 : 7;  // the default, or the link's
        size_t before = wnx_.processings().size();
        {
            // Alone in its set, the failing read makes no progress, so the processings equal the
            // tries exactly.
            auto ctx = context();
            ListIterator it({chains_[1].get()});
            tvlChainExecutor run(it, *ctx);
            EXPECT_EQ(run.run(0, 1), TVL_DL_ERR);
        }
        EXPECT_EQ(wnx_.processings().size() - before, tries);
        // With the others in the set, their success on the first attempt restores the tries.
        before = wnx_.processings().size();
        EXPECT_EQ(runAll(), TVL_DL_ERR);
        // One attempt with progress plus the full tries: 1 + 3 = 4 on J1708, 1 + 7 = 8 on J1939.
        EXPECT_EQ(wnx_.processings().size() - before, tries + 1);
    }
}

TEST_F(CommlibEngineExecutor, ARemoteWaitCodePausesTheNextAttempt) {
    threeReads();
    std::vector<uint32_t> attemptTimes;
    wnx_.onProcess = [&, n = 0](RecordingWnx::Request& r) mutable {
        if (r.words[2] == 1) attemptTimes.push_back(tvlTickCount());
        return r.words[2] == 1 && n++ == 0 ? wnxStatus(27) : wnxStatus(0);
    };
    ASSERT_EQ(runAll(), TVL_NO_ERROR);
    ASSERT_EQ(attemptTimes.size(), 2u);
    // The fixture's clock moves when something sleeps on it, so the pause shows as exactly 300 ms
    // of ticks without any real waiting.
    EXPECT_EQ(attemptTimes[1] - attemptTimes[0], 300u);
}

TEST_F(CommlibEngineExecutor, AnUnmappedCodeGivesWayToTheLastMappedStatus) {
    threeReads();
    wnx_.onProcess = [](RecordingWnx::Request& r) {
        // Name 1 gets a code that has no status of its own, name 2 one that maps to TVL_DL_ERR;
        // the run must report the latter although its chain comes second.
        return r.words[2] == 1 ? wnxStatus(61) : r.words[2] == 2 ? wnxStatus(22) : wnxStatus(0);
    };
    EXPECT_EQ(runAll(), TVL_DL_ERR);
}

TEST_F(CommlibEngineExecutor, ARequestRemovedAfterSuccessKeepsItsValue) {
    threeReads();
    wnx_.readAnswer = {9};
    failRead(2, 22, -1);
    reports_.take();
    // Name 1 succeeds in the first attempt and leaves the set, while name 2 uses up the tries.
    // Leaving the set must not cost the finished request its answer.
    EXPECT_EQ(runAll(), TVL_DL_ERR);
    // The first chain collected before the failing one ended the position.
    tvlValue v;
    EXPECT_EQ(chains_[0]->getValue(v, 0), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint8(), 9);
    for (const std::string& r : reports_.take()) EXPECT_EQ(r.find("Failed to map"), std::string::npos);
}

// A chain without expression that has no value to give.
class NoValueChain : public tvlMARBELChain {
  public:
    NoValueChain() : tvlMARBELChain(nullptr, nullptr) {}
    TVLStatus evaluate(tvlEvalContext&) override { return TVL_NO_VAL; }
};

TEST_F(CommlibEngineExecutor, AChainWithoutValueMakesTheRunNoValue) {
    threeReads();
    NoValueChain none;
    auto ctx = context();
    ListIterator it({chains_[0].get(), &none, chains_[2].get()});
    tvlChainExecutor run(it, *ctx);
    // A missing value decides the status but does not end the position, unlike the failed read in
    // the test above, so the third chain still collects its value.
    EXPECT_EQ(run.run(0, 1), TVL_NO_VAL);
    EXPECT_EQ(chains_[2]->hasValue(0), 1);
}

TEST_F(CommlibEngineExecutor, AWriteRefreshesTheReadChainOfItsToken) {
    setUp({}, {});
    tvlMARBELStore store;
    // Read: DR#[1](1, 5); write: DW#[1](1, 5, desired value).
    tvlReadChain read(&store, tvlTypeSize(TVL_UCHAR), 1, nullptr);
    tvlDataWriteChain write(&store, tvlTypeSize(TVL_UCHAR), 1, &read, nullptr);
    // The read is element 3 and the write element 4. The write's 0xFFFF is no element number but
    // stands for the desired value, for which write.variable() is passed in.
    MemoryExpression expression({u8(1), u32(5), op(DR, 1, {1, 2}), op(DW, 1, {1, 2, 0xFFFF})},
                                store, write.variable());
    tvlMARBELElem* readRoot = expression.load(3);
    tvlMARBELElem* writeRoot = expression.load(4);
    ASSERT_NE(readRoot, nullptr);
    ASSERT_NE(writeRoot, nullptr);
    ASSERT_EQ(read.setRoot(readRoot), TVL_NO_ERROR);
    ASSERT_EQ(write.setRoot(writeRoot), TVL_NO_ERROR);
    readRoot->release(0);
    writeRoot->release(0);

    wnx_.readAnswer = {4};
    auto ctx = context();
    {
        ListIterator it({&read});
        tvlChainExecutor run(it, *ctx);
        ASSERT_EQ(run.run(0, 1), TVL_NO_ERROR);
    }
    ASSERT_EQ(read.hasValue(0), 1);
    ASSERT_EQ(write.setDesiredValue(tvlValue(static_cast<unsigned char>(0x21)), 0), TVL_NO_ERROR);
    EXPECT_EQ(write.desiredCount(), 1);
    {
        ListIterator it({&write}, 1, 1);
        tvlChainExecutor run(it, *ctx);
        ASSERT_EQ(run.run(0, 1), TVL_NO_ERROR);
    }
    EXPECT_EQ(requestsOf("wnxWrite").back().data, std::vector<uint8_t>{0x21});
    EXPECT_EQ(write.written(0), 1);
    EXPECT_EQ(write.hasDesiredValue(0), 0);
    EXPECT_EQ(write.desiredCount(), 0);
    // The 4 read earlier is out of date once 0x21 is written, so the write empties the read chain
    // it was constructed with.
    EXPECT_EQ(read.hasValue(0), 0);
}

TEST_F(CommlibEngineExecutor, AFailedWriteKeepsTheDesiredValue) {
    setUp({}, {});
    tvlMARBELStore store;
    tvlDataWriteChain write(&store, tvlTypeSize(TVL_UCHAR), 1, nullptr, nullptr);
    MemoryExpression expression({u8(1), u32(5), op(DW, 1, {1, 2, 0xFFFF})}, store,
                                write.variable());
    tvlMARBELElem* root = expression.load(3);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(write.setRoot(root), TVL_NO_ERROR);
    root->release(0);
    ASSERT_EQ(write.setDesiredValue(tvlValue(static_cast<unsigned char>(3)), 0), TVL_NO_ERROR);
    ASSERT_EQ(write.setDesiredValue(tvlValue(static_cast<unsigned char>(4)), 0), TVL_NO_ERROR);
    EXPECT_EQ(write.desiredCount(), 1);
    wnx_.onProcess = [](RecordingWnx::Request&) { return wnxStatus(22); };
    auto ctx = context();
    ListIterator it({&write}, 1, 1);
    tvlChainExecutor run(it, *ctx);
    EXPECT_EQ(run.run(0, 1), TVL_DL_ERR);
    // Nothing was accepted, so written stays 0 and the later desired value, 4, remains for another
    // run to send.
    EXPECT_EQ(write.written(0), 0);
    EXPECT_EQ(write.hasDesiredValue(0), 1);
    tvlValue v;
    ASSERT_EQ(write.getDesiredValue(v, 0), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint8(), 4);
}

}  // namespace
}  // namespace commlib_api_test
