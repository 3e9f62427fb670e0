// Modules of the secured session on the real calibration data server, data access, symbolic
// tree and configuration-file components, registered in the test's own install root, over the
// module double's secured device, with the production configuration in an archive the test
// writes into the data directory.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "caldata/ambrel.h"
#include "commlib/symbolic_tree_cache.h"
#include "commlib/system_imp.h"
#include "device/wnx_device.h"
#include "module_double/module_double.h"
#include "module_fixture.h"
#include "secured_fixtures.h"

namespace commlib_api_test {
namespace {

// Parameter identifiers of the configuration file and where the double keeps them.
constexpr uint32_t kProductIdParameter = 1;
constexpr uint32_t kSpeed = 12, kLoad = 13, kMode = 14, kTrip = 15;

class CommlibSecuredModule : public ModuleTest {
  protected:
    // Tokens of module 20: 60 reads SPEED controlled (protocol 73), 61 LOAD as a scaled value
    // (70), 62 MODE as bytes (71) and writes it (71), 63 writes SPEED (71), 64 reads the three
    // bytes of TRIP (71).
    CommlibSecuredModule() {
        using namespace tvldata;
        tvldata::ModuleFile& m = data.modules[0];
        auto add = [&m](std::string record) {
            m.elements.push_back(std::move(record));
            return uint16_t(m.elements.size());
        };
        auto token = [&](uint32_t t, uint8_t protocol, uint32_t name, bool readable,
                         bool writable, uint16_t width = 2) {
            // A scaled value is a float.
            const uint8_t type = protocol == 70 ? 6 : width > 2 ? 4 : 2;
            data.tokens.tokens.push_back({t, type, 0, 0, 0, 0, 0});
            const uint16_t p = add(uint8Constant(0, protocol));
            const uint16_t n = add(uint32Constant(4, name));
            ModuleToken k;
            k.token = t;
            if (readable) {
                k.mask |= 0x01;
                k.readExp = add(operatorRecord(39, kEncType | kEncParam2, width, {p, n}, type));
            }
            if (writable) {
                k.mask |= 0x02;
                k.writeExps = {
                    add(operatorRecord(40, kEncType | kEncParam2, 2, {p, n, 0xFFFF}, 2))};
            }
            m.tokens.push_back(k);
        };
        token(60, 73, kSpeed, true, false);
        token(61, 70, kLoad, true, false);
        token(62, 71, kMode, true, true);
        token(63, 71, kSpeed, false, true);
        token(64, 71, kTrip, true, false, 3);
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(registerSecuredModuleComponents());
        tvlCacheSymbolicTree::instance().releaseAll();
        writeArchive(folder_.path() / "productioncfgfile.qzc",
                     {{"prod.cfg", configFile45({{"_Product_ID", kProductIdParameter, 2},
                                                 {"SPEED", kSpeed, 2},
                                                 {"LOAD", kLoad, 2},
                                                 {"MODE", kMode, 2},
                                                 {"TRIP", kTrip, 3}})}});
        module_.addParameter(kProductIdParameter, 0x100, 2);
        module_.addParameter(kSpeed, 0x110, 2);
        module_.addParameter(kLoad, 0x120, 2);
        module_.addParameter(kMode, 0x130, 2);
        module_.addParameter(kTrip, 0x140, 3);
        module_.setMemory(0x100, {0x00, 0x07});
        module_.setMemory(0x110, {0x12, 0x34});
        module_.setMemory(0x120, {0x00, 0x2A});
        module_.setMemory(0x130, {0x56, 0x78});
        module_.setMemory(0x140, {0x12, 0x34, 0x56});
        open();
    }

    void TearDown() override {
        ModuleTest::TearDown();
        tvlCacheSymbolicTree::instance().releaseAll();
    }

    // The secured module 20 at 0x10 of product `product`.
    tvlModule* secured(const char* product = "P1") {
        tvlModule* m = nullptr;
        EXPECT_EQ(
            system_->addModuleWithSessionInfo(20, 0x10, product, module_.device(), session_, 0, &m),
            TVL_NO_ERROR);
        module_.clearCalls();
        module_.takeDeviceCalls();
        return m;
    }

    // A group of a new secured module holding the tokens' items, in the order given.
    tvlGroup* groupOf(std::initializer_list<uint32_t> tokens, std::vector<tvlItem*>& items) {
        tvlGroup* g = nullptr;
        EXPECT_EQ(secured()->addGroup(&g), TVL_NO_ERROR);
        for (uint32_t token : tokens) {
            tvlItem* item = nullptr;
            EXPECT_EQ(g->addItem(token, &item), TVL_NO_ERROR);
            items.push_back(item);
        }
        return g;
    }

    // The Vorn requests and request sets the module saw.
    std::vector<moduledouble::Call> vornCalls() const {
        std::vector<moduledouble::Call> out;
        for (const moduledouble::Call& c : module_.calls())
            if (c.protocol == REQUEST_VORN || c.type == BRASTLE_SET) out.push_back(c);
        return out;
    }

    moduledouble::ModuleDouble module_{moduledouble::Link::J1939, true};
    _SessionInitStruct session_{};
};

TEST_F(CommlibSecuredModule, ASecuredModuleKeepsItsSessionAndItsDataSource) {
    std::strcpy(session_.password, "ABCDEF");
    session_.passwordType = _PasswordTypeEnum(3);
    session_.securityLevel = 2;
    session_.debugSession = 1;
    tvlModule* plain = module20();
    tvlModule* m = nullptr;
    ASSERT_EQ(system_->addModuleWithSessionInfo(21, 0x05, "P1", module_.device(), session_, 7, &m),
              TVL_NO_ERROR);
    // Appended after the others, whatever its address; the port carries a secured session.
    EXPECT_EQ(system_->module(1), m);
    EXPECT_EQ(m->getIsVornConnection(), 1);
    EXPECT_EQ(plain->getIsVornConnection(), 0);
    EXPECT_EQ(m->getHarnessKeyStatus(), 7);
    EXPECT_EQ(port_->getIsVornConnection(), 1);
    EXPECT_EQ(m->getSecurityLevel(), 2);
    EXPECT_EQ(m->getIsDebugSession(), 1);

    struct Case {
        bool typeGiven, bufferGiven, sizeGiven;
        uint16_t size;
        const char* expected;  // null: nothing changes
    } cases[] = {
        {true, true, true, 7, "ABCDEF"}, {true, true, true, 6, nullptr},
        {false, true, true, 7, nullptr}, {true, false, true, 7, nullptr},
        {true, true, false, 7, nullptr},
    };
    for (const Case& c : cases) {
        _PasswordTypeEnum type = _PasswordTypeEnum(0);
        char buffer[8] = "zzzzzzz";
        uint16_t size = c.size;
        EXPECT_EQ(m->getPassword(c.typeGiven ? &type : nullptr, c.bufferGiven ? buffer : nullptr,
                                 c.sizeGiven ? &size : nullptr),
                  TVL_NO_ERROR);
        if (c.expected != nullptr) {
            EXPECT_STREQ(buffer, c.expected);
            EXPECT_EQ(size, 6);
            EXPECT_EQ(type, _PasswordTypeEnum(3));
        } else {
            EXPECT_STREQ(buffer, "zzzzzzz") << c.size;
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(type, _PasswordTypeEnum(0));
        }
    }
    _SecurityDomainEnum domain = _SecurityDomainEnum(5);
    uint16_t level = 9;
    for (tvlModule* each : {plain, m}) {
        EXPECT_EQ(each->getSecurityDomain(&domain, &level), TVL_NO_VAL);
        EXPECT_EQ(domain, _SecurityDomainEnum(5));
        EXPECT_EQ(level, 9);
    }

    for (const GUID& iid : {iidOf<IQzAmbrel>(), iidOf<IQzWnxDevice>(), iidOf<IUnknown>()})
        EXPECT_EQ(plain->getDataSource(iid), nullptr);
    com::Ptr<IQzAmbrel> server;
    server.attach(static_cast<IQzAmbrel*>(m->getDataSource(iidOf<IQzAmbrel>())));
    ASSERT_NE(server, nullptr);
    com::Ptr<IQzWnxDevice> device;
    device.attach(static_cast<IQzWnxDevice*>(m->getDataSource(iidOf<IQzWnxDevice>())));
    ASSERT_NE(device, nullptr);
    com::Ptr<IQzSymbolicTree> tree;
    EXPECT_EQ(server->get_SymbolicTree(tree.put()), S_OK);
    EXPECT_NE(tree, nullptr);
    EXPECT_EQ(m->getDataSource(iidOf<IUnknown>()), nullptr);
}

TEST_F(CommlibSecuredModule, PingReadsTheProductIdThroughTheServer) {
    tvlModule* m = secured();
    EXPECT_EQ(m->ping(), TVL_NO_ERROR);
    ASSERT_FALSE(vornCalls().empty());
    moduledouble::Outcome refused;
    refused.hr = E_FAIL;
    module_.script(refused);
    EXPECT_EQ(m->ping(), TVL_NOT_SUPPORTED);
}

TEST_F(CommlibSecuredModule, ReadsGoControlledThenOptimisedAtOnePosition) {
    std::vector<tvlItem*> items;
    tvlGroup* g = groupOf({60, 61, 62}, items);
    ASSERT_FALSE(HasFailure());
    tvlItem* speed = items[0];
    tvlItem* load = items[1];
    tvlItem* mode = items[2];
    EXPECT_EQ(g->read(0, 0), TVL_NO_ERROR);
    tvlValue v;
    ASSERT_EQ(speed->getValue(v), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint16(), 0x3412);
    ASSERT_EQ(mode->getValue(v), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint16(), 0x7856);
    tvlValue scaled;
    ASSERT_EQ(load->getValue(scaled), TVL_NO_ERROR);
    EXPECT_EQ(scaled.getRawType().type, TVL_FLOAT);
    EXPECT_EQ(scaled.asFloat(0), 42.0f);
    // The controlled item alone (one parameter identifier), then the optimised request as one
    // set of one request for both identifiers.
    const std::vector<moduledouble::Call> calls = vornCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].protocol, REQUEST_VORN);
    EXPECT_EQ(calls[0].data, (std::vector<uint8_t>{1, 0, 0, 0, kSpeed}));
    EXPECT_EQ(calls[1].type, BRASTLE_SET);
    EXPECT_EQ(calls[1].length, 1);
    EXPECT_EQ(calls[2].data, (std::vector<uint8_t>{2, 0, 0, 0, kLoad, 0, 0, 0, kMode}));
}

// A read of three bytes is a number of four whose highest byte is zero, read from no further
// than the bytes the module gave.
TEST_F(CommlibSecuredModule, AThreeByteReadIsZeroAboveItsBytes) {
    std::vector<tvlItem*> items;
    tvlGroup* g = groupOf({64}, items);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(g->read(0, 0), TVL_NO_ERROR);
    tvlValue v;
    ASSERT_EQ(items[0]->getValue(v), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint32(), 0x563412u);
}

// The first request fails, and so does the third: the optimised set, then (after the ping
// found the module answering) the first item processed controlled.
void failFirstAndThird(moduledouble::ModuleDouble& module) {
    moduledouble::Outcome refused;
    refused.hr = E_FAIL;
    refused.wnxStatus = 5;
    module.failRequest({}, 1, refused);
    module.failRequest({}, 2, refused);
}

TEST_F(CommlibSecuredModule, AFailedReadItemIsLeftOutAndNotRead) {
    std::vector<tvlItem*> items;
    tvlGroup* g = groupOf({61, 62}, items);
    ASSERT_FALSE(HasFailure());
    tvlItem* load = items[0];
    tvlItem* mode = items[1];
    failFirstAndThird(module_);
    // LOAD's item fails; MODE's is processed again alone.
    EXPECT_EQ(g->read(0, 0), TVL_NO_ERROR);
    tvlValue notRead;
    EXPECT_EQ(load->getValue(notRead), TVL_NO_ERROR);
    EXPECT_EQ(notRead.getReadStatus(), TVL_NOT_READ);
    EXPECT_EQ(notRead.asUint16(), 0);
    tvlValue v;
    ASSERT_EQ(mode->getValue(v), TVL_NO_ERROR);
    EXPECT_EQ(v.getReadStatus(), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint16(), 0x7856);
    // The optimised set fails, then the first item controlled; MODE goes again in a set of its
    // own. The single reads between are the pings that found the module answering.
    std::vector<std::pair<int, size_t>> seen;
    for (const moduledouble::Call& c : vornCalls())
        seen.emplace_back(c.type == BRASTLE_SET ? -c.length : c.data.at(0), c.data.size());
    EXPECT_EQ(seen, (std::vector<std::pair<int, size_t>>{
                        {-1, 0}, {2, 9}, {1, 5}, {1, 5}, {1, 5}, {-1, 0}, {1, 5}}));
    // Read again, the item is read whole.
    EXPECT_EQ(g->read(0, 0), TVL_NO_ERROR);
    tvlValue scaled;
    ASSERT_EQ(load->getValue(scaled), TVL_NO_ERROR);
    EXPECT_EQ(scaled.getReadStatus(), TVL_NO_ERROR);
    EXPECT_EQ(scaled.asFloat(0), 42.0f);
}

TEST_F(CommlibSecuredModule, AFailedWriteItemFailsTheWriteAndTheOthersAreWritten) {
    tvlModule* m = secured();
    tvlItem* mode = nullptr;
    tvlItem* speed = nullptr;
    ASSERT_EQ(m->addItem(62, &mode), TVL_NO_ERROR);
    ASSERT_EQ(m->addItem(63, &speed), TVL_NO_ERROR);
    ASSERT_EQ(mode->setDesiredValue(tvlValue(static_cast<unsigned short>(0x0102))), TVL_NO_ERROR);
    ASSERT_EQ(speed->setDesiredValue(tvlValue(static_cast<unsigned short>(0x0304))), TVL_NO_ERROR);
    failFirstAndThird(module_);
    // MODE's item fails (controlled, after the optimised set failed); SPEED's is written in a
    // set of its own.
    EXPECT_EQ(m->write(), TVL_DL_ERR);
    EXPECT_EQ(module_.memory(0x130, 2), (std::vector<uint8_t>{0x56, 0x78}));
    EXPECT_EQ(module_.memory(0x110, 2), (std::vector<uint8_t>{0x04, 0x03}));
    const std::vector<moduledouble::Call> calls = vornCalls();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[3].data, (std::vector<uint8_t>{1, 0, 0, 0, kMode, 0x02, 0x01}));
    EXPECT_EQ(calls[6].data, (std::vector<uint8_t>{1, 0, 0, 0, kSpeed, 0x04, 0x03}));
}

TEST_F(CommlibSecuredModule, DestroyingTheModuleEndsTheSessionAndClosesTheDevice) {
    secured();
    system_->clearModules();
    EXPECT_EQ(module_.takeDeviceCalls(), (std::vector<std::string>{"Disconnect", "Close"}));
    // A device closed already: the module still goes.
    secured();
    module_.setState(BRASTLE_CLOSE);
    system_->clearModules();
    EXPECT_EQ(system_->numModules(), 0);
}

TEST_F(CommlibSecuredModule, TheHarnessInstanceIsTheLastByteOfItsParameter) {
    constexpr uint32_t kHarnessParameter = 0x01002925;
    struct Case {
        std::vector<uint8_t> stored;
        bool refused;
        uint32_t instance;
    } cases[] = {{{0x02}, false, 2}, {{0x01, 0x03}, false, 3}, {{0x02}, true, 0}};
    for (const Case& c : cases) {
        module_.addParameter(kHarnessParameter, 0x200, uint32_t(c.stored.size()));
        module_.setMemory(0x200, c.stored);
        if (c.refused) {
            moduledouble::Outcome refused;
            refused.hr = S_OK;
            module_.script(refused);
        }
        module_.clearCalls();
        com::Ptr<IQzWnxDevice> device = module_.device();
        EXPECT_EQ(tvlLocalSystem::getHarnessForWend45(device.get()), c.instance);
        const std::vector<moduledouble::Call> calls = module_.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].data, (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x29, 0x25}));
        EXPECT_EQ(calls[0].retries, 3);
        EXPECT_EQ(calls[0].timeout, 500);
    }
}

}  // namespace
}  // namespace commlib_api_test
