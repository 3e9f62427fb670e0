// TreeNode's item read from one thread while another puts new ones: each item put is the only
// reference left to it once the next one replaces it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "symtree_fixtures.h"

namespace symtree::test {
namespace {

class TreeNodeThreads : public SymtreeTest {};

TEST_F(TreeNodeThreads, AnItemIsReadWhileAnotherIsPut) {
    com::Ptr<IQzTreeNode> node = newNode();
    ASSERT_EQ(node->put_Data(item(u"I0")), S_OK);
    constexpr int kRounds = 2000;
    std::thread puts([&] {
        for (int round = 1; round <= kRounds; ++round)
            ASSERT_EQ(node->put_Data(item(u"I" + std::u16string(1, char16_t(u'0' + round % 10)))),
                      S_OK);
    });
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = nameOf(node.get());
        ASSERT_TRUE(name.size() == 2 && name[0] == 'I') << name;
    }
    puts.join();
    EXPECT_EQ(nameOf(node.get()), "I0");
    ASSERT_EQ(node->put_Data(nullptr), S_OK);
}

}  // namespace
}  // namespace symtree::test
