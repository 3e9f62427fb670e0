// Binding the sibling libraries at KavoAdmInit: all or nothing, a retry after the missing
// library arrives, the default place beside the API, and the fixed answers of calls into
// libraries that are not bound.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "binding/siblings.h"
#include "testsupport/build_paths.h"

namespace api_test {
namespace {

using kavolib::Library;

// Starts the API against link folders with a sibling left out or incomplete and checks that the
// library table ends either fully bound or fully unbound. Two helpers scan that table, one for a
// bound entry and one for an unbound one, and the tests call them around KavoAdmInit and
// KavoAdmEnd. The last test never starts the API and reads the fallback answers.
bool anyBound() {
    for (std::size_t i = 0; i < std::size_t(Library::count); ++i)
        if (kavolib::isBound(Library(i))) return true;
    return false;
}

bool allBound() {
    for (std::size_t i = 0; i < std::size_t(Library::count); ++i)
        if (!kavolib::isBound(Library(i))) return false;
    return true;
}

class BindingTest : public ApiTest {};

TEST_F(BindingTest, EachMissingLibraryFailsTheStartAndLeavesNothingBound) {
    for (const std::string& file : siblingFiles()) {
        // No KavoAdmEnd runs between the rounds, so a failed start has to undo its own bindings,
        // even when the last of the seven files is the one left out.
        useLibraryFolder({file});
        EXPECT_EQ(28, KavoAdmInit()) << file;
        EXPECT_FALSE(anyBound()) << file;
        EXPECT_EQ(28, KavoAdmActivate()) << file;
    }
    useLibraryFolder();
    EXPECT_EQ(0, KavoAdmInit()) << "a retry with every library present succeeds";
    EXPECT_TRUE(allBound());
}

TEST_F(BindingTest, AMissingEntryPointFailsLikeAMissingLibrary) {
    // The double is linked under the expected file name, so the file is found and the start fails
    // only at an entry point, with four siblings ahead of it in binding order.
    useLibraryFolder({}, {{"libgaskil.so", fs::path(KAVO_API_DOUBLES_DIR) / "libgaskil_incomplete.so"}});
    EXPECT_EQ(28, KavoAdmInit());
    EXPECT_FALSE(anyBound());
    useLibraryFolder();
    EXPECT_EQ(0, KavoAdmInit());
}

TEST_F(BindingTest, DefaultPlaceIsBesideTheApiAndASecondStartBindsNothingTwice) {
    EXPECT_EQ(0, KavoAdmInit()) << "the shipped default configuration is written on first use";
    EXPECT_TRUE(allBound());
    EXPECT_EQ(0, KavoAdmInit());
    EXPECT_EQ(0, KavoAdmEnd());
    EXPECT_FALSE(anyBound()) << "one end unbinds what any number of starts bound";
}

TEST_F(BindingTest, UnboundEntryPointsAnswerFixedValues) {
    ASSERT_FALSE(anyBound());
    namespace b = kavolib::bound;
    EXPECT_EQ(-100, b::doUpdateFtp("host", "path"));
    EXPECT_EQ(-100, b::checkVersionFtp("host", "path"));
    uint16_t a = 0, c = 0;
    EXPECT_EQ(1, b::convertForSetEcuCom(1, 0, nullptr, 0, nullptr, &a, nullptr, &c));
    EXPECT_NE(0u, b::generateFirmware("script", nullptr)) << "a generator that did not run";
    TDevInfo* node = nullptr;
    EXPECT_EQ(0, b::findKavo("*", &node));
    EXPECT_EQ(nullptr, node);
    EXPECT_EQ(0, b::logIt(1, 0, "line\n"));
    TKavoSWConfig* config = nullptr;
    EXPECT_EQ(0, b::readKavoSwConfig(&config));
}

}  // namespace
}  // namespace api_test
