// The entity tree as clients walk it: names, links made on demand and dropped with the
// entities, insertion, the descent flags, and the non-addressable text table.
#include <vector>

#include "ambrel_fixtures.h"
#include "com/safearray.h"

namespace caldata::test {
namespace {

// Walks the entity tree as a client would and checks that links between entities are made when
// asked for, last while the entities are held and go when they are released or moved. Two layers
// matter throughout: the symbolic nodes stay where the tree has them, while entities are objects
// made over those nodes. An entity that was released or moved is therefore made again from its
// node at the next walk. The constructor builds one symbolic tree and gives it to the server, and
// the tests start from there by name or from the root. The derived fixture adds an enumeration
// item below A and reads its table of texts.
class CaldataEntityTree : public AmbrelTest {
  protected:
    // Root -> A (B1 (C), B2, B3), Arr[array] (S[structure] (M[integer])), Other.
    CaldataEntityTree() {
        a_ = add(tree_, nullptr, "A");
        // add returns the node it made, so nested calls build downwards: B1 goes below A, and C
        // below B1.
        add(tree_, add(tree_, a_, "B1"), "C");
        add(tree_, a_, "B2");
        add(tree_, a_, "B3");
        add(tree_,
            add(tree_, add(tree_, nullptr, "Arr", tagQzSymbolicType::SymArray), "S",
                tagQzSymbolicType::SymStructure),
            "M", tagQzSymbolicType::SymInteger);
        add(tree_, nullptr, "Other");
        // EXPECT is used because gtest's ASSERT macros cannot be used in a constructor.
        EXPECT_EQ(server_->put_Configuration(com::Bstr("<Wend_Level>Wend45</Wend_Level>")), S_OK);
        EXPECT_EQ(server_->put_SymbolicTree(tree_), S_OK);
    }
    com::Ptr<IQzCalEntity> entity(const char* name) {
        com::Ptr<IQzCalEntity> out;
        EXPECT_EQ(server_->GetEntityByName(nullptr, com::Bstr(name), out.put()), S_OK) << name;
        return out;
    }
    static com::Ptr<IQzTreeNode> firstChild(IQzCalEntity* entity) {
        com::Ptr<IQzTreeNode> out;
        EXPECT_EQ(asNode(entity)->get_FirstChild(out.put()), S_OK);
        return out;
    }
    // After the last sibling get_Next succeeds with null, and this is what ends the loops that
    // walk with next().
    static com::Ptr<IQzTreeNode> next(IQzTreeNode* node) {
        com::Ptr<IQzTreeNode> out;
        EXPECT_EQ(node->get_Next(out.put()), S_OK);
        return out;
    }
    // The group serves as a mark on an entity: a new one answers -1. This tells a remade entity
    // from a released one, where comparing pointers would need the old object to be alive still.
    static int32_t groupOf(IUnknown* object) {
        int32_t group = 0;
        com::Ptr<IUnknown>(object).as<IQzAssignMsgGroup>()->get_Group(&group);
        return group;
    }

    // These initialisers run before the constructor's body, which already fills the tree and hands
    // it to the server.
    com::Ptr<IQzSymbolicTree> tree_ = newTree();
    com::Ptr<IQzAmbrel> server_ = newServer();
    // The symbolic node of A, not an entity; later items are added below it.
    com::Ptr<IQzTreeNode> a_;
};

TEST_F(CaldataEntityTree, FullNamesAreDottedPathsBelowTheRoot) {
    com::Ptr<IQzCalEntity> root;
    ASSERT_EQ(server_->get_RootEntity(root.put()), S_OK);
    EXPECT_EQ(nameOf(root, true), "");
    // The root's name is empty and adds no dot of its own, so its child is A and not .A.
    com::Ptr<IQzCalEntity> first = asEntity(firstChild(root));
    EXPECT_EQ(nameOf(first, true), "A");
    EXPECT_EQ(nameOf(entity("A.B1.C"), true), "A.B1.C");
    EXPECT_EQ(nameOf(entity("Other"), true), "Other");
}

TEST_F(CaldataEntityTree, WalkingMakesOneEntityPerChildInOrderAndKeepsTheLinks) {
    com::Ptr<IQzCalEntity> a = entity("A");
    std::vector<com::Ptr<IQzTreeNode>> children;
    // The vector holds every entity it meets. Without that, each would be released as the walk
    // moves on, and the identity checks below would compare against remade objects.
    for (com::Ptr<IQzTreeNode> at = firstChild(a); at; at = next(at)) children.push_back(at);
    ASSERT_EQ(children.size(), 3u);
    std::vector<std::string> names;
    for (const auto& child : children) names.push_back(nameOf(asEntity(child)));
    EXPECT_EQ(names, (std::vector<std::string>{"B1", "B2", "B3"}));
    // While held, the links give the same objects back, in both directions.
    EXPECT_TRUE(com::sameObject(firstChild(a), children[0]));
    EXPECT_TRUE(com::sameObject(next(children[0]), children[1]));
    com::Ptr<IQzTreeNode> previous;
    ASSERT_EQ(children[2]->get_Previous(previous.put()), S_OK);
    EXPECT_TRUE(com::sameObject(previous, children[1]));
    // Past the last child: null and success.
    com::Ptr<IQzTreeNode> none;
    EXPECT_EQ(children[2]->get_Next(none.put()), S_OK);
    EXPECT_FALSE(none);
}

TEST_F(CaldataEntityTree, ReleasingTheFirstChildClearsTheLinkAndANewObjectIsMade) {
    com::Ptr<IQzCalEntity> a = entity("A");
    com::Ptr<IQzTreeNode> first = firstChild(a);
    com::Ptr<IQzTreeNode> second = next(first);
    // A mark on the object tells whether a later answer is the same object.
    ASSERT_EQ(first.as<IQzAssignMsgGroup>()->put_Group(77), S_OK);
    // The mark is still there because first holds the object; the pointer returned here goes at
    // the end of the statement.
    EXPECT_EQ(groupOf(firstChild(a).get()), 77);
    // This drops the last reference to the entity of B1. Its node stays in the symbolic tree, so
    // the next walk can make another.
    first = nullptr;
    com::Ptr<IQzTreeNode> again = firstChild(a);
    EXPECT_EQ(groupOf(again.get()), -1);
    EXPECT_EQ(nameOf(asEntity(again)), "B1");
    // The sibling forgot the released entity too.
    com::Ptr<IQzTreeNode> previous;
    ASSERT_EQ(second->get_Previous(previous.put()), S_OK);
    EXPECT_EQ(groupOf(previous.get()), -1);
}

TEST_F(CaldataEntityTree, ReleasingAMiddleChildLeavesItsSiblingsToRemakeItNotSkipIt) {
    com::Ptr<IQzCalEntity> a = entity("A");
    com::Ptr<IQzTreeNode> first = firstChild(a);
    com::Ptr<IQzTreeNode> middle = next(first);
    com::Ptr<IQzTreeNode> last = next(middle);
    middle = nullptr;
    // Had the release joined the two neighbours to each other, this would answer B3. The B2 made
    // here is let go at once, so the step back from the last child has to make it again.
    EXPECT_EQ(nameOf(asEntity(next(first))), "B2");
    com::Ptr<IQzTreeNode> previous;
    ASSERT_EQ(last->get_Previous(previous.put()), S_OK);
    EXPECT_EQ(nameOf(asEntity(previous)), "B2");
}

TEST_F(CaldataEntityTree, InsertNodePutsAChildFirstAndRefusesAnUnknownLocation) {
    com::Ptr<IQzCalEntity> a = entity("A");
    com::Ptr<IQzTreeNode> first = firstChild(a);
    com::Ptr<IQzCalEntity> other = entity("Other");
    // Child puts the node in front of the children already there, so Other comes first and B1
    // becomes its next sibling.
    ASSERT_EQ(asNode(a)->InsertNode(asNode(other), tagQzInsertLocation::Child), S_OK);
    EXPECT_TRUE(com::sameObject(firstChild(a), other));
    EXPECT_TRUE(com::sameObject(next(asNode(other)), first));
    com::Ptr<IQzTreeNode> parent;
    ASSERT_EQ(asNode(other)->get_Parent(parent.put()), S_OK);
    EXPECT_TRUE(com::sameObject(parent, a));
    // The inserted entity going away leaves no link to it behind.
    other = nullptr;
    parent = nullptr;
    // B1 is first again, although A's link to its first child had pointed at Other.
    EXPECT_EQ(nameOf(asEntity(firstChild(a))), "B1");

    // A plain symbolic node is made into an entity by the factory.
    com::Ptr<IQzTreeNode> plain = node(tree_, item("Plain"));
    EXPECT_EQ(asNode(a)->InsertNode(plain, tagQzInsertLocation::Next), S_OK);
    // An unknown location and a null node both answer E_POINTER, so only the error text tells the
    // two apart.
    EXPECT_EQ(asNode(a)->InsertNode(plain, tagQzInsertLocation(4)), E_POINTER);
    EXPECT_EQ(chainOf(), (std::vector<std::string>{"Unknown Location", "CEntity::InsertNode"}));
    EXPECT_EQ(asNode(a)->InsertNode(nullptr, tagQzInsertLocation::Child), E_POINTER);
    EXPECT_EQ(chainOf().front(), "The node was null in call to InsertNode.");
}

TEST_F(CaldataEntityTree, AnEntityInsertedElsewhereLeavesNoLinkToItInItsOldPlace) {
    // Which of A's children moves, and where: as Other's only child, or after Other.
    struct Case {
        size_t moved;
        tagQzInsertLocation location;
    } cases[] = {{0, tagQzInsertLocation::Child},
                 {1, tagQzInsertLocation::Child},
                 {0, tagQzInsertLocation::Next},
                 {1, tagQzInsertLocation::Next}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "child " << c.moved << " location " << int(c.location));
        // The entities of a round are released when it ends, so the next case starts with fresh
        // links over the same symbolic tree.
        com::Ptr<IQzCalEntity> a = entity("A");
        std::vector<com::Ptr<IQzTreeNode>> children;
        for (com::Ptr<IQzTreeNode> at = firstChild(a); at; at = next(at)) children.push_back(at);
        ASSERT_EQ(children.size(), 3u);
        com::Ptr<IQzCalEntity> other = entity("Other");
        // A sibling inserted after Other is given the parent Other has linked.
        com::Ptr<IQzTreeNode> expectedParent;
        // Inserted as a child, the entity must get Other itself as its parent; inserted after
        // Other, it must get the parent of Other.
        if (c.location == tagQzInsertLocation::Next)
            ASSERT_EQ(asNode(other)->get_Parent(expectedParent.put()), S_OK);
        else
            expectedParent = asNode(other);
        const com::Ptr<IQzTreeNode>& moved = children[c.moved];
        ASSERT_EQ(asNode(other)->InsertNode(moved, c.location), S_OK);

        // A walk of A's children from its first finds new objects for the moved one's node.
        std::vector<std::string> names;
        // The moved entity is still held in children, so a link left over in its old place would
        // give it back here and fail the check. For child 1 the walk starts at B1 and must find a
        // new B2 before B3.
        for (com::Ptr<IQzTreeNode> at = firstChild(a); at; at = next(at)) {
            EXPECT_FALSE(com::sameObject(at, moved));
            names.push_back(nameOf(asEntity(at)));
        }
        EXPECT_EQ(names, (std::vector<std::string>{"B1", "B2", "B3"}));
        com::Ptr<IQzTreeNode> previous;
        // The sibling after the moved one must have dropped its link back as well. The index stays
        // within the three children, as only 0 and 1 are moved.
        ASSERT_EQ(children[c.moved + 1]->get_Previous(previous.put()), S_OK);
        EXPECT_FALSE(com::sameObject(previous, moved));
        com::Ptr<IQzTreeNode> parent;
        ASSERT_EQ(moved->get_Parent(parent.put()), S_OK);
        EXPECT_TRUE(com::sameObject(parent, expectedParent));
    }
}

TEST_F(CaldataEntityTree, AFirstChildGivenAnotherParentIsNoLongerTheOldParentsFirstChild) {
    com::Ptr<IQzCalEntity> a = entity("A");
    com::Ptr<IQzTreeNode> first = firstChild(a);
    com::Ptr<IQzCalEntity> other = entity("Other");
    // Putting another parent has to clear the first-child link of the old one. Otherwise A would
    // go on answering with an entity that now says its parent is Other.
    ASSERT_EQ(first->put_Parent(asNode(other)), S_OK);
    com::Ptr<IQzTreeNode> again = firstChild(a);
    EXPECT_FALSE(com::sameObject(again, first));
    EXPECT_EQ(nameOf(asEntity(again)), "B1");
    // Given the same parent again, a first child stays first.
    ASSERT_EQ(again->put_Parent(asNode(a)), S_OK);
    EXPECT_TRUE(com::sameObject(firstChild(a), again));
}

TEST_F(CaldataEntityTree, AFirstChildPutByAClientGoesWithItsEntity) {
    // Other is put as A's first child (its parent stays the root); once it goes, A's link to it
    // goes too, and each step that follows the link finds A's own children instead.
    enum Then { Read, Detach, Insert };
    for (const Then then : {Read, Detach, Insert}) {
        SCOPED_TRACE(int(then));
        // A is looked up again in each round, so the entity detached in one round is not used in
        // the next.
        com::Ptr<IQzCalEntity> a = entity("A");
        com::Ptr<IQzCalEntity> other = entity("Other");
        ASSERT_EQ(asNode(a)->put_FirstChild(asNode(other)), S_OK);
        EXPECT_TRUE(com::sameObject(firstChild(a), other));
        // This is the last reference to Other, so the step chosen below runs when the entity A was
        // linked to has already gone.
        other = nullptr;
        switch (then) {
            case Read:
                EXPECT_EQ(nameOf(asEntity(firstChild(a))), "B1");
                break;
            case Detach:
                EXPECT_EQ(asNode(a)->DetachNode(), S_OK);
                break;
            case Insert: {
                // B3 is looked up by its path, and the insert then has to put it in front without
                // following the link to the released Other.
                com::Ptr<IQzCalEntity> inserted = entity("A.B3");
                ASSERT_EQ(asNode(a)->InsertNode(asNode(inserted), tagQzInsertLocation::Child),
                          S_OK);
                EXPECT_TRUE(com::sameObject(firstChild(a), inserted));
                break;
            }
        }
    }
    // The child put first to another entity is no longer this one's.
    com::Ptr<IQzCalEntity> a = entity("A");
    com::Ptr<IQzCalEntity> other = entity("Other");
    com::Ptr<IQzTreeNode> b1 = firstChild(a);
    ASSERT_EQ(asNode(other)->put_FirstChild(b1), S_OK);
    EXPECT_TRUE(com::sameObject(firstChild(other), b1));
    // b1 is still held, so if A had kept its link the same object would come back here.
    EXPECT_FALSE(com::sameObject(firstChild(a), b1));
}

TEST_F(CaldataEntityTree, DescentIsFoundThroughTheSymbolicAncestors) {
    struct Case {
        const char* name;
        // An entity does not count as its own ancestor: S is a structure, but only the array is
        // above it, so its structure flag is false. M has both above it.
        VARIANT_BOOL inArray, inStructure;
    } cases[] = {{"Arr.S.M", VARIANT_TRUE, VARIANT_TRUE},
                 {"Arr.S", VARIANT_TRUE, VARIANT_FALSE},
                 {"A.B1.C", VARIANT_FALSE, VARIANT_FALSE}};
    for (const Case& c : cases) {
        com::Ptr<IQzCalEntity> e = entity(c.name);
        // 1 is neither VARIANT_TRUE, which is -1, nor VARIANT_FALSE, which is 0, so a flag that is
        // never written fails the comparison.
        VARIANT_BOOL inArray = 1, inStructure = 1;
        ASSERT_EQ(e->get_IsArrayDescendent(&inArray), S_OK);
        ASSERT_EQ(e->get_IsStructDescendent(&inStructure), S_OK);
        EXPECT_EQ(inArray, c.inArray) << c.name;
        EXPECT_EQ(inStructure, c.inStructure) << c.name;
    }
}

// An enumeration's table: keys "0A" (Ten), "1" (One), then two spare columns.
class CaldataNonAddressable : public CaldataEntityTree {
  protected:
    static com::Variant table(const std::vector<std::vector<const char*>>& rows) {
        return enumerationTable(rows);
    }
    // Each call adds another item named E below a_, so a test that needs a second table first sets
    // up a new tree.
    com::Ptr<IQzCalEntity> enumeration(const com::Variant& values) {
        com::Ptr<IQzSymbolicData> data = item("E", tagQzSymbolicType::SymEnumeration);
        EXPECT_EQ(data->put_NonAddressableData(values.get()), S_OK);
        add(tree_, a_, data.get());
        return entity("A.E");
    }
};

TEST_F(CaldataNonAddressable, TextsByValueAndValuesByText) {
    com::Ptr<IQzCalEntity> e =
        enumeration(table({{"0A", "1", nullptr, nullptr}, {"Ten", "One", nullptr, nullptr}}));
    int32_t rows = 0, columns = 0;
    ASSERT_EQ(e->get_NumberOfNonAddrRows(&rows), S_OK);
    ASSERT_EQ(e->get_NumberOfNonAddrColumns(&columns), S_OK);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 4);
    struct TextCase {
        int32_t value;
        const char* text;
    } texts[] = {{10, "Ten"}, {1, "One"}, {255, "255 Unknown"}, {0, ""}};
    for (const TextCase& c : texts) {
        BSTR text = nullptr;
        ASSERT_EQ(e->GetNonAddrText(c.value, 1, &text), S_OK);
        EXPECT_EQ(textOf(text), c.text) << c.value;
        SysFreeString(text);
    }
    BSTR text = nullptr;
    // The rows count from 0, so the number of rows is the first index out of bounds.
    EXPECT_EQ(e->GetNonAddrText(10, rows, &text), E_INVALIDARG);
    EXPECT_EQ(chainOf().front(), "Attempt to access data out of bounds in GetNonAddrText.");
    // The display texts are searched even when row 0 is asked; an empty text finds the first
    // spare column, whose key reads as 0.
    struct ColumnCase {
        const char* text;
        int32_t column;
    } columnCases[] = {{"One", 1}, {"Ten", 10}, {"", 0}};
    for (const ColumnCase& c : columnCases) {
        // None of the expected answers is -5, so an output that is never written shows.
        int32_t column = -5;
        ASSERT_EQ(e->GetNonAddrColumn(com::Bstr(c.text), 0, &column), S_OK) << c.text;
        // The answer is the value of the key and not the column's index: Ten stands in column 0
        // and gives 10.
        EXPECT_EQ(column, c.column) << c.text;
    }
    int32_t column = -5;
    // A text that is not in the table is an error, whereas a value that is not in it still gets a
    // text from GetNonAddrText.
    EXPECT_EQ(e->GetNonAddrColumn(com::Bstr("Eleven"), 0, &column), E_INVALIDARG);
    // Clears the thread's error object, so that this expected failure does not reach a later
    // check.
    SetErrorInfo(0, nullptr);
}

// A table of one dimension is one column, row by row: its key, then its texts. Texts are
// kept as they are, characters outside any code page among them.
TEST_F(CaldataNonAddressable, OneColumnTablesAndTextsOutsideTheCodePage) {
    const auto texts = [](std::initializer_list<const char16_t*> cells) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, uint32_t(cells.size()));
        int32_t at = 0;
        for (const char16_t* cell : cells) {
            com::Variant text(cell);
            // SafeArrayPutElement stores a copy, so the local variant may go at the end of each
            // pass.
            EXPECT_EQ(SafeArrayPutElement(array, &at, text.ptr()), S_OK);
            ++at;
        }
        return com::Variant::fromArray(array);
    };
    // Gives the text back as UTF-16, as a conversion to a code page would lose the very characters
    // this test is about.
    const auto textOf = [](com::Ptr<IQzCalEntity>& e, int32_t value, int32_t row) {
        com::Bstr text;
        EXPECT_EQ(e->GetNonAddrText(value, row, text.out()), S_OK) << value << " row " << row;
        return text.str();
    };
    const auto columnOf = [](com::Ptr<IQzCalEntity>& e, const char16_t* text) {
        int32_t column = -5;
        EXPECT_EQ(e->GetNonAddrColumn(com::Bstr(text), 0, &column), S_OK);
        return column;
    };

    com::Ptr<IQzCalEntity> one = enumeration(texts({u"0B", u"Eleven", u"Elf"}));
    int32_t rows = 0, columns = 0;
    ASSERT_EQ(one->get_NumberOfNonAddrRows(&rows), S_OK);
    ASSERT_EQ(one->get_NumberOfNonAddrColumns(&columns), S_OK);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(columns, 1);
    EXPECT_EQ(textOf(one, 11, 1), u"Eleven");
    // With one column the row chooses among the texts of the same key: 0B is 11, row 1 holds
    // Eleven and row 2 holds Elf.
    EXPECT_EQ(textOf(one, 11, 2), u"Elf");
    EXPECT_EQ(textOf(one, 12, 1), u"12 Unknown");
    EXPECT_EQ(columnOf(one, u"Eleven"), 11);

    // Two texts that differ only in a character outside the code page.
    const SAFEARRAYBOUND bounds[] = {{2, 0}, {2, 0}};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    const char16_t* cells[2][2] = {{u"1", u"2"}, {u"Stufe \u03b1", u"Stufe \u03b2"}};
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 2; ++c) {
            // Row first, then column: the keys are in row 0 and the texts in row 1.
            const int32_t at[] = {r, c};
            com::Variant text(cells[r][c]);
            ASSERT_EQ(SafeArrayPutElement(array, at, text.ptr()), S_OK);
        }
    tree_ = newTree();
    // The node kept in a_ belongs to the old tree, and enumeration adds below a_, so it has to be
    // replaced together with the tree.
    a_ = add(tree_, nullptr, "A");
    ASSERT_EQ(server_->put_SymbolicTree(tree_), S_OK);
    com::Ptr<IQzCalEntity> greek = enumeration(com::Variant::fromArray(array));
    EXPECT_EQ(textOf(greek, 1, 1), u"Stufe \u03b1");
    EXPECT_EQ(textOf(greek, 2, 1), u"Stufe \u03b2");
    // If both texts were reduced to the same replacement character, this search could stop at the
    // first column and answer 1.
    EXPECT_EQ(columnOf(greek, u"Stufe \u03b2"), 2);
    EXPECT_EQ(columnOf(greek, u"Stufe \u03b1"), 1);
}

TEST_F(CaldataNonAddressable, ATableOfOneDimensionHasOneColumnAndPlainItemsNone) {
    com::Variant oneD;
    ASSERT_EQ(com::byteArrayVariant(std::vector<uint8_t>{1, 2, 3}, oneD.out()), S_OK);
    int32_t columns = 0;
    ASSERT_EQ(enumeration(oneD)->get_NumberOfNonAddrColumns(&columns), S_OK);
    EXPECT_EQ(columns, 1);
    com::Ptr<IQzCalEntity> plain = entity("A.B2");
    int32_t rows = -1;
    ASSERT_EQ(plain->get_NumberOfNonAddrRows(&rows), S_OK);
    // An item without a table has no rows, and asking for their number is no error; only the
    // search for a text fails.
    EXPECT_EQ(rows, 0);
    int32_t column = -5;
    EXPECT_EQ(plain->GetNonAddrColumn(com::Bstr("x"), 0, &column), E_NOTIMPL);
    EXPECT_EQ(chainOf().front(), "Entity contains no or invalid non-addressable data.");
}

}  // namespace
}  // namespace caldata::test
