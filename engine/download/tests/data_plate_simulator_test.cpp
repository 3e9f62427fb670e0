// The data plate's restore on the communications library itself, on its simulator port: the
// simulated module keeps the value a write gives it and answers it to the reads after, so a
// value read back is the one that reached the module.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "base/text.h"
#include "com/bstr.h"
#include "commlib/config.h"
#include "communicator_fixture.h"
#include "data_plate.h"
#include "download/tvl_api.h"
#include "testsupport/temp_folder.h"
#include "tvldata/compiled_files.h"
#include "tvldata/elements.h"

namespace download::test {
namespace {

// The library's own binding, but on the simulator port and with simulator 3 chosen: the
// communicator has no setting that names that port.
class SimulatorPortApi final : public TvlApi {
  public:
    // Order matters here: the inner API has to make the configuration first, because the simulator
    // type is set on whatever tvlConfig::get() returns as the current one. With no current
    // configuration the type stays unset, and the new pointer is still returned unchanged.
    Config* createConfig(const std::string& path) override {
        Config* config = inner_.createConfig(path);
        // The configuration just made is the thread's current one, whose simulator the
        // detection plays.
        if (tvlConfig* current = tvlConfig::get()) {
            current->setSimulatorType(kSimulatorType);
            // Balances the get() above. The caller's own pointer, `config`, is not touched by this
            // and is given up later through deleteConfig().
            tvlConfig::release(current);
        }
        return config;
    }
    // Both arguments are ignored, so whatever port the communicator derives from its settings, the
    // session ends up on the simulator port.
    Port* createPort(uint8_t, uint8_t) override { return inner_.createPort(kSimulatorPort, 0); }

    // From here to getDataSource() the overrides only forward. The objects they take were made by
    // `inner_`, so their use and their deletion have to reach the same `inner_`; a forwarder that
    // did more would no longer test the library itself.
    int32_t verifyConfig(Config* c) override { return inner_.verifyConfig(c); }
    std::string configFilePath(Config* c) override { return inner_.configFilePath(c); }
    bool modSupportsToken(Config* c, uint16_t type, uint32_t token) override {
        return inner_.modSupportsToken(c, type, token);
    }
    void deleteConfig(Config* c) override { inner_.deleteConfig(c); }
    int32_t setDlaDirect(Port* p, int32_t adapter, int32_t protocol, uint16_t value, uint32_t first,
                         uint32_t second, uint32_t third) override {
        return inner_.setDlaDirect(p, adapter, protocol, value, first, second, third);
    }
    int32_t setDlaUsb(Port* p, int32_t adapter, const std::string& device, uint8_t number,
                      int32_t protocol) override {
        return inner_.setDlaUsb(p, adapter, device, number, protocol);
    }
    int32_t setDlaRp1210(Port* p, int32_t adapter, const std::string& protocolName,
                         const std::string& library, uint8_t device, int32_t protocol,
                         int32_t emulate) override {
        return inner_.setDlaRp1210(p, adapter, protocolName, library, device, protocol, emulate);
    }
    int32_t verifyPort(Port* p) override { return inner_.verifyPort(p); }
    void deletePort(Port* p) override { inner_.deletePort(p); }
    System* createSystem() override { return inner_.createSystem(); }
    void deleteSystem(System* s) override { inner_.deleteSystem(s); }
    void setToolFamily(System* s, int32_t family) override { inner_.setToolFamily(s, family); }
    void setToolId(System* s, uint16_t id) override { inner_.setToolId(s, id); }
    void setToolInstance(System* s, uint32_t v) override { inner_.setToolInstance(s, v); }
    void setToolVersion(System* s, uint32_t v) override { inner_.setToolVersion(s, v); }
    int32_t setPassword(System* s, int32_t type, const std::string& text) override {
        return inner_.setPassword(s, type, text);
    }
    void setSecurityLevel(System* s, uint16_t level) override { inner_.setSecurityLevel(s, level); }
    void connect(System* s, Port* p) override { inner_.connect(s, p); }
    int32_t detect(System* s, uint32_t mask) override { return inner_.detect(s, mask); }
    uint16_t numModules(System* s) override { return inner_.numModules(s); }
    Module* module(System* s, uint16_t index) override { return inner_.module(s, index); }
    Module* findModuleType(System* s, uint16_t type) override {
        return inner_.findModuleType(s, type);
    }
    Module* findModule(System* s, uint32_t address) override {
        return inner_.findModule(s, address);
    }
    void clearModules(System* s) override { inner_.clearModules(s); }
    uint32_t moduleAddress(Module* m) override { return inner_.moduleAddress(m); }
    uint16_t moduleType(Module* m) override { return inner_.moduleType(m); }
    int32_t addItem(Module* m, uint32_t token, Item** item) override {
        return inner_.addItem(m, token, item);
    }
    Item* findItem(Module* m, uint32_t token) override { return inner_.findItem(m, token); }
    int32_t removeItem(Module* m, uint32_t token) override { return inner_.removeItem(m, token); }
    void clearItems(Module* m) override { inner_.clearItems(m); }
    int32_t setDesiredText(Item* i, const std::string& text) override {
        return inner_.setDesiredText(i, text);
    }
    int32_t writeModule(Module* m) override { return inner_.writeModule(m); }
    Group* addGroup(Module* m) override { return inner_.addGroup(m); }
    int32_t removeGroup(Module* m, Group* g) override { return inner_.removeGroup(m, g); }
    int32_t groupAddItem(Group* g, uint32_t token, Item** item) override {
        return inner_.groupAddItem(g, token, item);
    }
    int32_t groupRemoveItem(Group* g, uint32_t token) override {
        return inner_.groupRemoveItem(g, token);
    }
    int32_t readGroup(Group* g) override { return inner_.readGroup(g); }
    Value itemValue(Item* i) override { return inner_.itemValue(i); }
    int32_t depDisable(Module* m, uint32_t key) override { return inner_.depDisable(m, key); }
    void depEnable(Module* m) override { inner_.depEnable(m); }
    bool depIsEnabled(Module* m) override { return inner_.depIsEnabled(m); }
    int32_t checkWriteDeps(Module* m, uint16_t* open) override {
        return inner_.checkWriteDeps(m, open);
    }
    void clearDesiredValues(Module* m) override { inner_.clearDesiredValues(m); }
    void setDlTimeout(Module* m, uint16_t ms) override { inner_.setDlTimeout(m, ms); }
    void setDlTries(Module* m, uint16_t tries) override { inner_.setDlTries(m, tries); }
    int32_t addItemsWithUsage(Group* g, uint16_t usage) override {
        return inner_.addItemsWithUsage(g, usage);
    }
    uint16_t numItems(Group* g) override { return inner_.numItems(g); }
    Item* groupItem(Group* g, uint16_t index) override { return inner_.groupItem(g, index); }
    Item* groupFindItem(Group* g, uint32_t token) override {
        return inner_.groupFindItem(g, token);
    }
    int32_t getItemValue(Group* g, uint32_t token, Value* value) override {
        return inner_.getItemValue(g, token, value);
    }
    uint32_t itemToken(Item* i) override { return inner_.itemToken(i); }
    uint16_t numUsages(Item* i) override { return inner_.numUsages(i); }
    uint16_t itemUsage(Item* i, uint16_t index) override { return inner_.itemUsage(i, index); }
    uint16_t numDependencies(Item* i) override { return inner_.numDependencies(i); }
    bool dependency(Item* i, uint16_t index, Dependency* dependency) override {
        return inner_.dependency(i, index, dependency);
    }
    int32_t checkItemWriteDeps(Item* i, uint16_t* open) override {
        return inner_.checkItemWriteDeps(i, open);
    }
    int32_t setDesiredValue(Item* i, const Value& value) override {
        return inner_.setDesiredValue(i, value);
    }
    bool sameValue(const Value& a, const Value& b) override { return inner_.sameValue(a, b); }
    int32_t clearDesiredValue(Item* i) override { return inner_.clearDesiredValue(i); }
    bool hasDesiredValue(Item* i) override { return inner_.hasDesiredValue(i); }
    IUnknown* getDataSource(Module* m, const GUID& iid) override {
        return inner_.getDataSource(m, iid);
    }

  private:
    static constexpr uint8_t kSimulatorPort = 23;
    static constexpr uint16_t kSimulatorType = 3;
    // Bound once, when this object is constructed, to the API that is current at that moment. The
    // object therefore has to exist before it is installed as the override, so that the forwarders
    // lead to the library's binding and not back here.
    TvlApi& inner_ = currentTvlApi();
};

// In the generated token file, token 1009 is a float and 1018 a text of 16 bytes. The
// simulator of module type 20 made here gives each a starting value and stores what a write
// gives it; both are adjustable parameters (usage 3).
constexpr uint32_t kFloat = 1009, kText = 1018;

// Builds the module file in memory. Each token contributes two neighbouring elements, its starting
// constant and a write operator, and a token record that refers to both by number. The usage list
// at the end makes the tokens visible to a save that looks for parameters by usage.
std::string simulatorFile() {
    constexpr uint8_t kSimulatedWrite = 71;
    constexpr uint16_t kDesiredValue = 0xFFFF;
    tvldata::ModuleFile m;
    m.header = tvldata::fileHeader("simulator", "build 3.1");
    m.flags = 0x1 | 0x8 | 0x400;  // file name, module type, file version
    // The same name is used for the file on disk in simulatorDataSet(), so the two have to change
    // together.
    m.fileName = "s3.qzc";
    m.moduleType = 20;
    // These are the values the test expects back at its end. 2.75 has an exact binary form, so
    // printing it with six decimals gives 2.750000 with no rounding to allow for.
    const std::pair<uint32_t, std::string> starts[] = {{kFloat, tvldata::floatConstant(2.75f)},
                                                       {kText, tvldata::textConstant("plate 42")}};
    for (const auto& [token, start] : starts) {
        // A write element serves the item it was loaded for: each token has its own.
        m.elements.push_back(start);
        m.elements.push_back(tvldata::operatorRecord(kSimulatedWrite, 0, 0, {kDesiredValue}));
        tvldata::ModuleToken t;
        t.token = token;
        t.mask = 0x03;
        // Elements are numbered from 1, so the size after both pushes is the number of the write
        // operator and one less is the constant. The float gets read 1 and write 2, the text read
        // 3 and write 4. Pushing anything between the two elements would break this arithmetic.
        t.readExp = uint16_t(m.elements.size() - 1);
        t.writeExps = {uint16_t(m.elements.size())};
        m.tokens.push_back(t);
    }
    // Usage 3 is what SaveTokens() picks the two tokens up by. Without this entry it would find no
    // adjustable parameter, and there would be nothing to restore.
    m.usages = {{3, {kFloat, kText}}};
    return m.bytes();
}

const std::string& simulatorDataSet() {
    // Both statics are set up on the first call and shared by later ones. `folder` is declared
    // before `path` because the lambda uses it; being a static, it also lasts until the program
    // ends, so the returned path stays usable for each fixture.
    static const testsupport::TempFolder folder("data-plate-simulator");
    static const std::string path = [] {
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and this lambda
        // has to return a string. The data set is written before the file below because an
        // ofstream creates no directories: "sim" must already be there.
        EXPECT_TRUE(tvldata::writeDataSet(folder.path().string(), 400));
        std::ofstream out(folder.path() / "sim" / "s3.qzc", std::ios::binary | std::ios::trunc);
        out << simulatorFile();
        EXPECT_TRUE(out.good());
        return folder.path().string();
    }();
    return path;
}

class DownloadDataPlateSimulator : public CommunicatorFixture {
  protected:
    DownloadDataPlateSimulator() {
        settings.SetTvlPath(base::utf8ToUtf16(simulatorDataSet()));
        settings.SetDataLinkProtocol(kProtocolJ1939);
        settings.SetPassword("");
        // Type 20 is the module type simulatorFile() declares. The chosen and the connected type
        // both name it, so that the session is opened for the simulated module.
        settings.SetEcmType(20);
        settings.SetConnectedEcmType(20);
    }
    ~DownloadDataPlateSimulator() override {
        // The communicator belongs to the base class and would otherwise outlive the members
        // below. Resetting it here, on the clock, ends its session while the simulator override is
        // still in place, so its library objects go back through the API that made them.
        onClock([&] { communicator.reset(); });
    }

    // Writes a value made up here (not one the library read) to `token`, as a download would
    // overwrite it.
    static int32_t overwrite(TvlApi::Module* module, uint32_t token, const TvlApi::Value& value) {
        TvlApi& api = currentTvlApi();
        // The group exists only for this one write. `status` keeps the first failure: each later
        // step runs only while it is 0, and the group is removed on both paths so that no item of
        // it stays behind in the module.
        TvlApi::Group* group = api.addGroup(module);
        TvlApi::Item* item = nullptr;
        int32_t status = api.groupAddItem(group, token, &item);
        if (status == 0) status = api.setDesiredValue(item, value);
        if (status == 0) status = api.writeModule(module);
        api.removeGroup(module, group);
        return status;
    }

    static TvlApi::Value valueOf(TvlApi::Module* module, uint32_t token) {
        TvlApi& api = currentTvlApi();
        // A new group for each call means the value is fetched for this check and not taken from
        // an item that the plate or an earlier call left. On failure the token is reported and a
        // default value returned, which the comparisons in the test then reject.
        TvlApi::Group* group = api.addGroup(module);
        TvlApi::Value value;
        EXPECT_EQ(api.getItemValue(group, token, &value), 0) << token;
        api.removeGroup(module, group);
        return value;
    }

    SimulatorPortApi simulator;
    // Declared after `simulator`, from which it is built: members are constructed in order and
    // destroyed in reverse, so the override ends before the object it installs.
    TvlApiOverride simulatorOverride{simulator};
};

// The float and the text the download overwrote go back whole: the module then holds the
// values saved before, not the ones in between.
TEST_F(DownloadDataPlateSimulator, AFloatAndATextAreWrittenBackWhole) {
    CXMLComModule texts;
    CDataPlate plate(communicator.get(), nullptr, nullptr, texts);
    // The -1 values mark steps that did not run. If no module is found, the lambda returns early
    // and the first ASSERT_EQ fails on -1, so a session that never opened can't pass as a success.
    int32_t saved = -1, overwritten = -1, restored = -1;
    TvlApi::Value between[2], after[2];
    onClock([&] {
        TvlApi::Module* module = communicator->GetTvlModule();
        if (!module) return;
        // The simulated module keeps a written value while an item of the token lives: this
        // group keeps them over the whole restore.
        TvlApi& api = currentTvlApi();
        TvlApi::Group* held = api.addGroup(module);
        TvlApi::Item* item = nullptr;
        for (uint32_t token : {kFloat, kText}) api.groupAddItem(held, token, &item);
        // The save has to come before the overwriting, as it is what records 2.75 and "plate 42"
        // for the restore.
        saved = plate.SaveTokens(false, false);
        TvlApi::Value minusEight, stale;
        // A signed integer is written to the float token on purpose. The module keeps it as a
        // float, which is why it reads back as "-8.000000" below.
        minusEight.type = 3;
        minusEight.integer = true;
        minusEight.signedValue = -8;
        stale.type = 8;
        stale.text = "stale";
        overwritten = overwrite(module, kFloat, minusEight);
        // The second overwrite is skipped after a failure, so `overwritten` still tells of the
        // first one.
        if (overwritten == 0) overwritten = overwrite(module, kText, stale);
        // Read between the overwriting and the restore to prove that the module really changed.
        // Otherwise a restore that wrote nothing would also leave the saved values in place and
        // pass.
        between[0] = valueOf(module, kFloat);
        between[1] = valueOf(module, kText);
        restored = plate.RestoreAdjustables(false);
        after[0] = valueOf(module, kFloat);
        after[1] = valueOf(module, kText);
        // Removed only after the last read, because the written values last no longer than the
        // items this group holds.
        api.removeGroup(module, held);
    });
    // Asserted outside the lambda, where a failure ends the test itself. The values compared below
    // mean nothing unless both the save and the overwriting succeeded.
    ASSERT_EQ(saved, 0);
    ASSERT_EQ(overwritten, 0);
    EXPECT_EQ(between[0].printed, "-8.000000");
    EXPECT_EQ(between[1].text, "stale");
    EXPECT_EQ(restored, 0);
    // The type is checked beside the printed text: the token has to come back as the float it was
    // saved as (6), not as the integer type (3) used for the write in between.
    EXPECT_EQ(after[0].type, 6);
    EXPECT_EQ(after[0].printed, "2.750000");
    EXPECT_EQ(after[1].type, 8);
    EXPECT_EQ(after[1].text, "plate 42");
    com::Bstr unrestored;
    ASSERT_EQ(plate.GetUnrestoredText(unrestored.out()), S_OK);
    // Empty text means that no parameter was given up. A status of 0 alone does not show this,
    // since RestoreAdjustables() also returns 0 when it leaves parameters unrestored.
    EXPECT_EQ(unrestored.ansi(), "");
}

}  // namespace
}  // namespace download::test
