// Two first component objects made at once on two threads.
#include <gtest/gtest.h>

#include <thread>

#include "download/com_i18n.h"
#include "localisation_fixture.h"

namespace download::test {
namespace {

using DownloadLocalisationThreads = LocalisationTest;

// Races two threads to make the first component on a fresh module, five times over, since a single
// round could miss a bad interleaving. Both references must be counted and the document loaded.
TEST_F(DownloadLocalisationThreads, TwoFirstObjectsOnTwoThreadsMakeOneDocument) {
    ASSERT_EQ(servicetool::installLocalisation(english, "EN"), 0u);
    for (int round = 0; round < 5; ++round) {
        CXMLComModule fresh;
        std::unique_ptr<CComI18n> a, b;
        std::thread first([&] { a = std::make_unique<CComI18n>(kCalDownloadClassId, fresh); });
        std::thread second([&] { b = std::make_unique<CComI18n>(kCalDownloadClassId, fresh); });
        first.join();
        second.join();
        EXPECT_EQ(fresh.XMLResourceReferences(), 2u);
        EXPECT_TRUE(fresh.IsXMLResourceLoaded());
        // Both components end before the module they refer to, which lives for one round.
        a->Terminate();
        b->Terminate();
    }
}

}  // namespace
}  // namespace download::test
