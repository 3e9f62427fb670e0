// The trace of the module and group functions that write their arguments and results into
// their call lines, and of the module rebuild, against golden files under tests/data/: every
// line of the Run from the host's pushes to the function's pushes.
#include "interface_fixture.h"
#include "testsupport/build_paths.h"

namespace gorvin_test {
namespace {

class GorvinObjectsTraces : public InterfaceOnFake {
  protected:
    void SetUp() override {
        start();
        fake_.shape = {1, 1, 1, 1};
        module_ = runWith(0x00060001, {0u, 20u}).at(0).number;
        face_->rebuildModules(false);
        group_ = face_->handles().idOf(fake_.groupsOf(fake_.moduleAt(0)).at(1));
        skipTrace();
    }

    // The trace written since the last look, one line per line with its line end.
    std::string trace() {
        std::string all;
        for (const std::string& line : traceLines()) all += line + "\n";
        return all;
    }
    static std::string golden(const std::string& name) {
        return testsupport::readFile(testsupport::testDataDir() + "/" + name);
    }

    uint32_t module_ = 0;
    uint32_t group_ = 0;
};

TEST_F(GorvinObjectsTraces, AddArray) {
    runWith(0x00080002, {2u, module_});
    EXPECT_EQ(trace(), golden("add_array.trace"));
}

TEST_F(GorvinObjectsTraces, AddItem) {
    runWith(0x00070002, {1234u, group_});
    EXPECT_EQ(trace(), golden("add_item.trace"));
}

TEST_F(GorvinObjectsTraces, FindItem) {
    runWith(0x0007000A, {1000u, module_});
    EXPECT_EQ(trace(), golden("find_item.trace"));
}

TEST_F(GorvinObjectsTraces, ClearGroupsRebuildsTheModulesLists) {
    runWith(0x00080008, {module_});
    EXPECT_EQ(trace(), golden("module_rebuild.trace"));
}

}  // namespace
}  // namespace gorvin_test
