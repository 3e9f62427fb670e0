// The factory's class for every symbolic type: told apart by the interfaces each class answers
// and, among the value classes, by whose method a refused text reports.
#include "ambrel_fixtures.h"
#include "caldata/operation_entity.h"

namespace caldata::test {
namespace {

// Puts one item of each symbolic type from 0 to 15 into a tree, serves it and checks which
// interfaces each entity answers. One table drives both loops: the first adds items named T and
// the type number, the second asks for the same names. The value classes answer alike, so they are
// told apart by the method that the error chain names.
class CaldataEntityClasses : public AmbrelTest {};

TEST_F(CaldataEntityClasses, EachSymbolicTypeMakesItsClass) {
    // Groups of interfaces, not classes: several types share a group, and Plain answers none of
    // the four interfaces queried.
    enum Answers { Plain, Addressable, Array, Value, Constant, Operation };
    const struct {
        int type;
        Answers answers;
        const char* hop;  // the value classes: the method that reports a refused text
    } cases[] = {
        {0, Plain, ""},
        {1, Plain, ""},
        {2, Addressable, ""},
        {3, Array, ""},
        {4, Value, "CInt::put_ScaledValue"},
        {5, Value, "CFloat::put_ScaledValue"},
        {6, Addressable, ""},
        {7, Addressable, ""},
        {8, Value, "CEnumerationEntity::put_ScaledValue"},
        {9, Constant, ""},
        {10, Plain, ""},
        {11, Value, "CDateTimeEntity::put_ScaledValue"},
        {12, Value, "CStringEntity::put_ScaledValue"},
        {13, Operation, ""},
        {14, Addressable, ""},
        {15, Plain, ""},
    };
    com::Ptr<IQzSymbolicTree> tree = newTree();
    for (const auto& c : cases)
        add(tree, nullptr, "T" + std::to_string(c.type), tagQzSymbolicType(c.type));
    com::Ptr<IQzAmbrel> server = newServer();
    ASSERT_EQ(server->put_SymbolicTree(tree), S_OK);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        com::Ptr<IQzCalEntity> e;
        ASSERT_EQ(server->GetEntityByName(nullptr, com::Bstr("T" + std::to_string(c.type)),
                                          e.put()),
                  S_OK);
        auto value = e.as<IQzCalValueEntity>();
        EXPECT_EQ(bool(value), c.answers == Value || c.answers == Constant);
        // Arrays and values are addressable too; a constant has a value but no address, which
        // separates it from the Value group.
        EXPECT_EQ(bool(e.as<IQzCalAddressableEntity>()),
                  c.answers == Addressable || c.answers == Array || c.answers == Value);
        EXPECT_EQ(bool(e.as<IQzCalArrayEntity>()), c.answers == Array);
        EXPECT_EQ(bool(e.as<IQzCalOperationEntity>()), c.answers == Operation);
        if (c.answers == Constant) {
            EXPECT_EQ(value->put_ScaledValue(com::Bstr("x")), E_NOTIMPL);
        } else if (c.answers == Value) {
            // Only failure is required, not a particular code. The hop then identifies the class:
            // type 4 must report CInt and type 5 CFloat.
            EXPECT_TRUE(FAILED(value->put_ScaledValue(com::Bstr("x"))));
            EXPECT_TRUE(chainHolds(c.hop));
        }
    }
}

}  // namespace
}  // namespace caldata::test
