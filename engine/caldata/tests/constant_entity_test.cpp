// The constant entity: the item's fixed value as a text, nothing writable, no place in memory.
#include "module_entities.h"

namespace caldata::test {
namespace {

// Puts constant items into a symbolic tree, serves the tree and reads the resulting entities by
// name. The tests add their items first, then serve, then ask for entities. The helper keeps the
// node of each item it adds, so a test can change the node behind an entity it already has.
class CaldataConstant : public ModuleEntityTest {
  protected:
    void constant(const std::string& name, com::Variant value) {
        com::Ptr<IQzSymbolicData> data = item(name, tagQzSymbolicType::SymConstant);
        ASSERT_EQ(data->put_NonAddressableData(value.get()), S_OK);
        nodes_.push_back(add(tree_, nullptr, data.get()));
    }
};

TEST_F(CaldataConstant, TheItemsValueReadsAsItsTextAndNothingElseIsServed) {
    constant("Number", com::Variant(12.5));
    constant("Word", com::Variant("Ready"));
    com::Ptr<IQzAmbrel> server = serve();
    const struct {
        const char* name;
        const char* text;
    } cases[] = {{"Number", "12.5"}, {"Word", "Ready"}};
    for (const auto& c : cases) {
        auto e = entity<IQzCalValueEntity>(server, c.name);
        ASSERT_TRUE(e) << c.name;
        com::Bstr text;
        ASSERT_EQ(e->get_ScaledValue(text.out()), S_OK);
        EXPECT_EQ(text.ansi(), c.text);
        double number = 0;
        // Refused even for Number, whose value is a double: a constant is read only as text.
        EXPECT_EQ(e->get_ScaledFloat(&number), E_NOTIMPL);
        EXPECT_EQ(e->put_ScaledFloat(1), E_NOTIMPL);
        EXPECT_EQ(e->put_ScaledValue(com::Bstr("1")), E_NOTIMPL);
        EXPECT_EQ(e->get_ScaledValue(nullptr), E_POINTER);
        EXPECT_FALSE(e.as<IQzCalAddressableEntity>());
        EXPECT_FALSE(e.as<IQzCalAddressableEntity2>());
        // The value interface is the first of the merged dispatch.
        auto dispatch = e.as<IDispatch>();
        DISPID id = 0;
        // A writable array, because LPOLESTR points to non-const characters and a literal would
        // not convert.
        char16_t name[] = u"ScaledValue";
        LPOLESTR names[] = {name};
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, 0x10000 | 31);
    }
}

TEST_F(CaldataConstant, AnEntityWhoseNodeLostItsItemHasNoValue) {
    constant("Word", com::Variant("Ready"));
    com::Ptr<IQzAmbrel> server = serve();
    auto e = entity<IQzCalValueEntity>(server, "Word");
    // The item is detached after the entity was made. The failure below shows that the value comes
    // through the node when read and was not fixed when the entity was created.
    ASSERT_EQ(nodes_.back()->put_Data(nullptr), S_OK);
    com::Bstr text;
    EXPECT_EQ(e->get_ScaledValue(text.out()), E_FAIL);
    EXPECT_TRUE(chainHolds("No constant value found for this entity."));
}

}  // namespace
}  // namespace caldata::test
