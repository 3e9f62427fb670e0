// Entities by dotted name and identifier, from the root or relative to an entity, and what an
// unknown name or identifier answers.
#include <vector>

#include "ambrel_fixtures.h"
#include "kernel_testsupport/message_recorder.h"

namespace caldata::test {
namespace {

using kernel::testsupport::MessageRecorder;

class CaldataLookup : public AmbrelTest {
  protected:
    CaldataLookup() {
        com::Ptr<IQzTreeNode> a = add(tree_, nullptr, "A");
        for (const char* name : {"x1", "x2", "x3", "x4", "x5", "x6"}) add(tree_, a, name);
        com::Ptr<IQzSymbolicData> b = item("B", tagQzSymbolicType::SymInteger);
        EXPECT_EQ(b->put_ID(0x2005), S_OK);
        add(tree_, a, b.get());
        EXPECT_EQ(server_->put_Configuration(com::Bstr("<Wend_Level>Wend45</Wend_Level>")), S_OK);
        EXPECT_EQ(server_->put_SymbolicTree(tree_), S_OK);
    }
    HRESULT lookUp(IQzCalEntity* ref, const std::string& name, com::Ptr<IQzCalEntity>& out) {
        return server_->GetEntityByName(ref, com::Bstr(name), out.put());
    }
    static com::Ptr<IDispatch> itemOf(IQzCalEntity* entity) {
        com::Ptr<IDispatch> data;
        EXPECT_EQ(asNode(entity)->get_Data(data.put()), S_OK);
        return data;
    }

    com::Ptr<IQzSymbolicTree> tree_ = newTree();
    com::Ptr<IQzAmbrel> server_ = newServer();
};

TEST_F(CaldataLookup, ADottedNameAndANameRelativeToItsParentFindOneNode) {
    com::Ptr<IQzCalEntity> a, b, relative;
    ASSERT_EQ(lookUp(nullptr, "A", a), S_OK);
    ASSERT_EQ(lookUp(nullptr, "A.B", b), S_OK);
    ASSERT_EQ(lookUp(a, "B", relative), S_OK);
    EXPECT_FALSE(com::sameObject(b, relative));
    EXPECT_TRUE(com::sameObject(itemOf(b), itemOf(relative)));
    // An empty name relative to an entity is the entity itself.
    com::Ptr<IQzCalEntity> self;
    ASSERT_EQ(lookUp(a, "", self), S_OK);
    EXPECT_TRUE(com::sameObject(self, a));
    // By identifier below the reference entity.
    com::Ptr<IQzCalEntity> byId;
    ASSERT_EQ(server_->GetEntityByID(a, 0x2005, byId.put()), S_OK);
    EXPECT_TRUE(com::sameObject(itemOf(byId), itemOf(b)));
}

TEST_F(CaldataLookup, UnknownNamesAnswerAsTheirKindSays) {
    MessageRecorder messages;
    com::Ptr<IQzCalEntity> found;
    // A single name is the tree's own failure, without a message.
    EXPECT_EQ(lookUp(nullptr, "Nope", found), E_NOINTERFACE);
    EXPECT_EQ(chainOf().front(), "Node named Nope not found in the symbolic tree");
    // A dotted name posts 51 with its text cut to 99 characters; the error text is whole.
    const std::string longName = "A." + std::string(118, 'z');
    for (const std::string& name : {std::string("A.Nope"), longName}) {
        EXPECT_EQ(lookUp(nullptr, name, found), E_INVALIDARG);
        const std::vector<std::string> chain = chainOf();
        ASSERT_EQ(chain.size(), 2u);
        EXPECT_EQ(chain[0], "The specified entity, " + name + ", could not be found.");
        EXPECT_EQ(chain[1], "CQzAmbrel::GetEntityByName");
    }
    const auto seen = messagesWith(messages, MSG_DIAG_ENTITYNOTFOUND, 2);
    EXPECT_EQ(seen[0].identifier, MSG_DIAG_ENTITYNOTFOUND);
    EXPECT_EQ(seen[0].text, "The specified entity could not be found: A.Nope");
    EXPECT_EQ(seen[0].severity, MSGSEV_ERROR);
    EXPECT_EQ(seen[1].text, ("The specified entity could not be found: " + longName).substr(0, 99));
    // Relative to an entity.
    com::Ptr<IQzCalEntity> a;
    ASSERT_EQ(lookUp(nullptr, "A", a), S_OK);
    EXPECT_EQ(lookUp(a, "b", found), E_INVALIDARG);
    SetErrorInfo(0, nullptr);
}

TEST_F(CaldataLookup, UnknownIdentifiersAnswerTheTreesTexts) {
    struct Case {
        int32_t id;
        const char* text;
    } cases[] = {{0x2777, "Node with id 10103 not found in symbolic tree"},
                 {0x50000000, "ID value was invalid"},
                 {-1, "ID value was invalid"}};
    for (const Case& c : cases) {
        com::Ptr<IQzCalEntity> found;
        EXPECT_EQ(server_->GetEntityByID(nullptr, c.id, found.put()), E_INVALIDARG);
        EXPECT_EQ(chainOf().front(), c.text);
    }
    // Without a tree there is nothing to look in.
    com::Ptr<IQzCalEntity> found;
    EXPECT_EQ(newServer()->GetEntityByID(nullptr, 1, found.put()), E_POINTER);
    EXPECT_EQ(newServer()->GetEntityByName(nullptr, com::Bstr("A.B"), found.put()), E_POINTER);
    SetErrorInfo(0, nullptr);
}

}  // namespace
}  // namespace caldata::test
