// Entities of one server looked up, read and released from two threads at once: both walk the
// children of one shared entity, so each follows sibling links to entities the other thread
// made and is letting go.
#include <thread>

#include "module_entities.h"

namespace caldata::test {
namespace {

class CaldataEntityThreads : public ModuleEntityTest {};

TEST_F(CaldataEntityThreads, TwoThreadsWalkReadAndReleaseTheChildrenOfOneEntity) {
    place("Block", tagQzSymbolicType::SymStructure, com::Variant(int32_t(0x2000)), com::Variant());
    com::Ptr<IQzTreeNode> block = nodes_.back();
    constexpr int kChildren = 4;
    for (int i = 0; i < kChildren; ++i) integer("V" + std::to_string(i), i, 1, false, block.get());
    module_.setMemory(0x2000, {10, 11, 12, 13});
    com::Ptr<IQzAmbrel> server = serve();
    com::Ptr<IQzTreeNode> shared = entity(server.get(), "Block").as<IQzTreeNode>();

    constexpr int kRounds = 300;
    auto walk = [&] {
        for (int round = 0; round < kRounds; ++round) {
            com::Ptr<IQzTreeNode> child;
            ASSERT_EQ(shared->get_FirstChild(child.put()), S_OK);
            int seen = 0;
            while (child) {
                ASSERT_EQ(read(child.get()), std::vector<uint8_t>{uint8_t(10 + seen)});
                ++seen;
                com::Ptr<IQzTreeNode> next;
                ASSERT_EQ(child->get_Next(next.put()), S_OK);
                child = std::move(next);  // lets the previous child go
            }
            ASSERT_EQ(seen, kChildren);
            com::Ptr<IQzCalEntity> looked;
            ASSERT_EQ(server->GetEntityByName(nullptr, com::Bstr("Block.V2"), looked.put()), S_OK);
            ASSERT_EQ(read(looked.get()), std::vector<uint8_t>{12});
        }
    };
    std::thread other(walk);
    walk();
    other.join();
}

// FullName holds the member's entity lock while it asks for its parent, and the parent's while
// it asks the grandparent; a parent that is set, or made while a first child is linked, must
// not take an entity lock under the tree lock, or two threads doing both can hold each other up.
TEST_F(CaldataEntityThreads, FullNamesAreReadWhileParentsAreSet) {
    place("Block", tagQzSymbolicType::SymStructure, com::Variant(int32_t(0x2000)), com::Variant());
    com::Ptr<IQzTreeNode> block = nodes_.back();
    for (int i = 0; i < 2; ++i) integer("V" + std::to_string(i), i, 1, false, block.get());
    com::Ptr<IQzAmbrel> server = serve();
    com::Ptr<IQzTreeNode> shared = entity(server.get(), "Block").as<IQzTreeNode>();
    com::Ptr<IQzCalEntity> member = entity<IQzCalEntity>(server.get(), "Block.V1");

    // Each way once on this thread first, so that a wrong order is reported before the two
    // threads can hold each other up.
    com::Ptr<IQzTreeNode> memberNode = member.as<IQzTreeNode>();
    auto setParentAndRemakeFirstChild = [&] {
        com::Ptr<IQzTreeNode> parent;
        ASSERT_EQ(memberNode->get_Parent(parent.put()), S_OK);
        ASSERT_EQ(memberNode->put_Parent(parent.get()), S_OK);
        com::Ptr<IQzTreeNode> first;  // made anew each time, and given its parent
        ASSERT_EQ(shared->get_FirstChild(first.put()), S_OK);
    };
    com::Bstr warmName;
    ASSERT_EQ(member->get_FullName(warmName.out()), S_OK);
    setParentAndRemakeFirstChild();

    constexpr int kRounds = 200;
    std::thread names([&] {
        for (int round = 0; round < kRounds; ++round) {
            com::Bstr name;
            ASSERT_EQ(member->get_FullName(name.out()), S_OK);
            ASSERT_EQ(name.ansi(), "Block.V1");
        }
    });
    for (int round = 0; round < kRounds; ++round) setParentAndRemakeFirstChild();
    names.join();
}

// The item an entity keeps is read under the addressable entities' shared lock (a member's
// RawData, its container laid out anew each time as it is volatile) and replaced by put Data
// under the entity lock, while the parent's FullName runs under its own. The parent's item is
// replaced too, while the member, volatile as well, reads it from the parent's symbolic node
// as it finds its place anew.
TEST_F(CaldataEntityThreads, ItemsAreReadAndReplacedFromThreeThreads) {
    com::Ptr<IQzSymbolicData> blockItem = place("Block", tagQzSymbolicType::SymStructure,
                                                com::Variant(int32_t(0x2000)), com::Variant());
    com::Ptr<IQzTreeNode> block = nodes_.back();
    integer("V0", 0, 1, false, block.get());
    com::Ptr<IQzSymbolicData> item = integer("V1", 1, 1, false, block.get());
    module_.setMemory(0x2000, {10, 11});
    com::Ptr<IQzAmbrel> server = serve();
    auto parent = entity<IQzCalEntity>(server.get(), "Block");
    auto parentNode = parent.as<IQzTreeNode>();
    ASSERT_EQ(parent.as<IQzCalAddressableEntity>()->put_CacheMode(dataVolatile), S_OK);
    // The members are held, as the parent's layout walks them, and each step is taken once
    // first, so that the threads meet over the entities' state and the nodes' items alone (the
    // symbolic tree's links are not theirs to guard).
    com::Ptr<IQzTreeNode> first, memberNode;
    ASSERT_EQ(parentNode->get_FirstChild(first.put()), S_OK);
    ASSERT_EQ(first->get_Next(memberNode.put()), S_OK);
    ASSERT_EQ(memberNode.as<IQzCalAddressableEntity>()->put_CacheMode(dataVolatile), S_OK);
    ASSERT_EQ(read(memberNode.get()), std::vector<uint8_t>{11});
    ASSERT_EQ(memberNode->put_Data(item.as<IDispatch>().get()), S_OK);
    ASSERT_EQ(parentNode->put_Data(blockItem.as<IDispatch>().get()), S_OK);

    constexpr int kRounds = 200;
    std::thread names([&] {
        for (int round = 0; round < kRounds; ++round) {
            com::Bstr name;
            ASSERT_EQ(parent->get_FullName(name.out()), S_OK);
            ASSERT_EQ(name.ansi(), "Block");
        }
    });
    std::thread puts([&] {
        for (int round = 0; round < kRounds; ++round) {
            ASSERT_EQ(memberNode->put_Data(item.as<IDispatch>().get()), S_OK);
            ASSERT_EQ(parentNode->put_Data(blockItem.as<IDispatch>().get()), S_OK);
        }
    });
    for (int round = 0; round < kRounds; ++round)
        ASSERT_EQ(read(memberNode.get()), std::vector<uint8_t>{11});
    names.join();
    puts.join();
}

}  // namespace
}  // namespace caldata::test
