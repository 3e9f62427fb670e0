// The array entity on the module double: element counts from the item, its size, a stored
// length or related axes; the current index and its bounds; element offsets and slices; the
// array sizes the addressable entity works out; lookups that index an array; its dispatch.
#include <thread>
#include <tuple>

#include "module_entities.h"

namespace caldata::test {
namespace {

// Builds symbolic items over a fake module memory, serves them and checks how the array entity
// counts, places and reads its elements. The tests share one path: items and their attributes are
// placed first, memory is set, serve() then gives a server, and entities are looked up by name. An
// array has one child entity for its element, and the array's current index decides which element
// that child stands for. Counts, element sizes and resolved addresses are kept between calls, so
// several tests change memory or the index and then clear one cache to show which value depended
// on it.
class CaldataArray : public ModuleEntityTest {
  protected:
    // An array item at `address` with a `elementSize`-byte integer element named "El".
    com::Ptr<IQzSymbolicData> array(const std::string& name, int32_t address, com::Variant size,
                                    int32_t elementSize, IQzTreeNode* parent = nullptr) {
        com::Ptr<IQzSymbolicData> data =
            place(name, tagQzSymbolicType::SymArray, com::Variant(address), size, parent);
        // With byte order 2 the low byte comes first, so the memory bytes 5, 0 read as 5.
        EXPECT_EQ(data->put_ByteOrder(2), S_OK);
        // place() has just appended the array's node, so back() is the parent of the element;
        // nothing else may be placed in between.
        integer("El", 0, elementSize, false, nodes_.back().get());
        return data;
    }
    // An array of `count` structures "Rec" at `address` (no length in front); gives Rec's node.
    com::Ptr<IQzTreeNode> recordArray(const std::string& name, int32_t address, int32_t count) {
        com::Ptr<IQzSymbolicData> data =
            place(name, tagQzSymbolicType::SymArray, com::Variant(address), com::Variant());
        // The item has no size, so the count has to come from this attribute.
        attribute(data.get(), "element_count", com::Variant(count));
        attribute(data.get(), "legacy_style", com::Variant(false));
        place("Rec", tagQzSymbolicType::SymStructure, com::Variant(int32_t(0)), com::Variant(),
              nodes_.back().get());
        // Rec was placed last, so this is its node and not the array's; callers hang the members
        // on it.
        return nodes_.back();
    }
    static int32_t countOf(IQzCalArrayEntity* a, HRESULT expected = S_OK) {
        // Starts at -1, which is no valid count, so a call that writes nothing cannot pass for an
        // empty array.
        int32_t n = -1;
        EXPECT_EQ(a->get_NumberOfElements(&n), expected);
        return n;
    }
    static com::Ptr<IQzCalAddressableEntity> firstChild(IUnknown* e) {
        com::Ptr<IQzTreeNode> child;
        // The node and the addressable entity are two interfaces of one object, so the walk goes
        // through the tree and then asks for the other interface.
        EXPECT_EQ(com::Ptr<IUnknown>(e).as<IQzTreeNode>()->get_FirstChild(child.put()), S_OK);
        return child.as<IQzCalAddressableEntity>();
    }
    static int32_t offsetOf(IQzCalAddressableEntity* e) {
        tagQzAddressingMode mode{};
        int32_t location = 0, offset = -1;
        EXPECT_EQ(e->GetLocation(&mode, &location, &offset), S_OK);
        return offset;
    }
    static int32_t sizeOf(IUnknown* e) {
        int32_t size = -1;
        EXPECT_EQ(com::Ptr<IUnknown>(e).as<IQzCalAddressableEntity>()->get_Size(&size), S_OK);
        return size;
    }
    static std::string firstRecord() {
        const std::vector<std::string> chain = chainOf();
        // The guard keeps a call that left no error from indexing an empty chain; the comparison
        // then fails with a readable text.
        return chain.empty() ? "" : chain[0];
    }
};

TEST_F(CaldataArray, ElementCountsAndTheCurrentIndex) {
    com::Ptr<IQzSymbolicData> counted = array("Counted", 0x1000, com::Variant(), 2);
    attribute(counted.get(), "element_count", com::Variant(int32_t(4)));
    // No count is stored here: 12 bytes of 4-byte elements make 3.
    array("Sized", 0x1100, com::Variant(int32_t(12)), 4);
    com::Ptr<IQzSymbolicData> byElements = array("ByElements", 0x1200, com::Variant(), 1);
    ASSERT_EQ(byElements->put_ConfigFileType(13), S_OK);
    array("ByBytes", 0x1300, com::Variant(), 2);
    array("Empty", 0x1400, com::Variant(int32_t(8)), 0);
    module_.setMemory(0x1200, {5, 0});
    module_.setMemory(0x1300, {5, 0});
    com::Ptr<IQzAmbrel> server = serve();

    // Four sources of a count: Counted from its attribute, Sized from its size, and the last two
    // from the word in memory. ByBytes has 5 bytes of 2-byte elements, and the odd byte is
    // dropped: 5 / 2 gives 2.
    struct Case {
        const char* name;
        int32_t count;
    } cases[] = {{"Counted", 4}, {"Sized", 3}, {"ByElements", 5}, {"ByBytes", 2}};
    for (const Case& c : cases)
        EXPECT_EQ(countOf(entity<IQzCalArrayEntity>(server, c.name)), c.count) << c.name;

    auto a = entity<IQzCalArrayEntity>(server, "Counted");
    int32_t lower = -1, index = -1;
    ASSERT_EQ(a->get_LowerBound(&lower), S_OK);
    EXPECT_EQ(lower, 0);
    // 3 is the highest index of four elements, as the bounds run from 0 to the count less one.
    ASSERT_EQ(a->put_CurrentIndex(3), S_OK);
    ASSERT_EQ(a->get_CurrentIndex(&index), S_OK);
    EXPECT_EQ(index, 3);
    struct Refused {
        int32_t index;
        const char* text;
    } refused[] = {
        {4, "The upper bound is less than the array index. index=0x4; upper bound=0x3"},
        {-1, "The index is less than the lower bound of the array. index=0xffffffff; lower "
             "bound=0x0"}};
    // The texts print the numbers in hexadecimal as unsigned values, so -1 appears as 0xffffffff.
    for (const Refused& r : refused) {
        EXPECT_EQ(a->put_CurrentIndex(r.index), E_INVALIDARG);
        EXPECT_EQ(firstRecord(), r.text);
    }
    // Neither refused index replaced the 3 set before.
    ASSERT_EQ(a->get_CurrentIndex(&index), S_OK);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(a->get_CurrentIndex(nullptr), E_POINTER);
    EXPECT_EQ(a->get_NumberOfElements(nullptr), E_POINTER);

    // An element size of 0 gives no count, and nothing is kept.
    auto empty = entity<IQzCalArrayEntity>(server, "Empty");
    // The second round must fail in the same way; a count stored by the first would make it
    // succeed.
    for (int round = 0; round < 2; ++round) {
        countOf(empty, E_FAIL);
        EXPECT_EQ(firstRecord(), "The array element size is 0.");
    }

    // The count is kept until ClearCache.
    auto stored = entity<IQzCalArrayEntity>(server, "ByElements");
    EXPECT_EQ(countOf(stored), 5);
    module_.setMemory(0x1200, {7, 0});
    EXPECT_EQ(countOf(stored), 5);
    // Dropping the cache goes through the addressable interface, yet it also drops the array's
    // count, so the next call reads the 7 from memory.
    ASSERT_EQ(stored.as<IQzCalAddressableEntity>()->ClearCache(), S_OK);
    EXPECT_EQ(countOf(stored), 7);
}

TEST_F(CaldataArray, AMultiAxisTableCountsTheProductOfItsAxes) {
    // Axes counted by "element_count", and axes counted by the length word in front of each
    // (in bytes of 2-byte elements): each at its own place, apart from the table's own word.
    com::Ptr<IQzTreeNode> file = add(tree_, nullptr, "ConfigFile");
    struct Axis {
        const char* name;
        uint8_t code;
        int32_t address, count;
        bool stored;
    };
    // The first two axes can share an address because their counts come from attributes and their
    // memory is not read for them. The other two keep a length word in memory and need places of
    // their own.
    const Axis axes[] = {{"AxisX", 'X', 0x2000, 3, false}, {"AxisY", 'Y', 0x2000, 4, false},
                         {"WordX", 'X', 0x2200, 3, true}, {"WordY", 'Y', 0x2300, 4, true}};
    std::vector<com::Ptr<IQzSymbolicData>> items;
    for (const Axis& a : axes) {
        com::Ptr<IQzSymbolicData> axis = array(a.name, a.address, com::Variant(), 2, file.get());
        ASSERT_EQ(axis->put_ConfigFileType(a.code), S_OK);
        if (a.stored) {
            // The word is in bytes, so 3 elements of 2 bytes are stored as 6 and 4 elements as 8.
            module_.setMemory(a.address, {uint8_t(2 * a.count), 0});
        } else {
            attribute(axis.get(), "legacy_style", com::Variant(false));
            attribute(axis.get(), "element_count", com::Variant(a.count));
        }
        items.push_back(axis);
    }
    // The last two numbers are positions in items: Table is spanned by AxisX and AxisY, Stored by
    // WordX and WordY.
    for (const auto& [name, address, x, y] :
         {std::tuple{"Table", 0x2100, 0, 1}, std::tuple{"Stored", 0x2400, 2, 3}}) {
        com::Ptr<IQzSymbolicData> table = array(name, address, com::Variant(), 2);
        ASSERT_EQ(table->put_ConfigFileType('Z'), S_OK);
        attribute(table.get(), "WendRelatedAxis",
                  dispatchList({items[std::size_t(x)].get(), items[std::size_t(y)].get()}));
        // The table's own word would give 20 / 2 = 10 elements, so a result of 12 can only be the
        // axes' product, 3 * 4.
        module_.setMemory(address, {20, 0});
    }
    com::Ptr<IQzAmbrel> server = serve();
    EXPECT_EQ(countOf(entity<IQzCalArrayEntity>(server, "Table")), 12);
    EXPECT_EQ(countOf(entity<IQzCalArrayEntity>(server, "Stored")), 12);
}

TEST_F(CaldataArray, ElementsAreSlicesAtTheOffsetOfTheIndexTheyLastResolved) {
    com::Ptr<IQzSymbolicData> walk = array("Walk", 0x3000, com::Variant(), 2);
    attribute(walk.get(), "element_count", com::Variant(int32_t(3)));
    module_.setMemory(0x3000, {1, 2, 3, 4, 5, 6});
    com::Ptr<IQzAmbrel> server = serve();
    auto a = entity<IQzCalArrayEntity>(server, "Walk");
    // Three elements of 2 bytes, with no length word added.
    EXPECT_EQ(sizeOf(a.get()), 6);
    auto element = firstChild(a.get());
    EXPECT_EQ(read(element.get()), (std::vector<uint8_t>{1, 2}));
    // The element has already resolved its address for index 0 and does not notice the move; only
    // ClearAddressCache makes it ask the array again, and then it finds bytes 3 and 4.
    ASSERT_EQ(a->put_CurrentIndex(1), S_OK);
    EXPECT_EQ(read(element.get()), (std::vector<uint8_t>{1, 2}));
    ASSERT_EQ(element->ClearAddressCache(), S_OK);
    EXPECT_EQ(read(element.get()), (std::vector<uint8_t>{3, 4}));
    // Both elements are cut from the bytes the array read once, so clearing the element's address
    // costs no second read of the module.
    EXPECT_EQ(count(BRASTLE_READ), 1);
}

TEST_F(CaldataArray, ArraysOfStructuresSumTheSizesOfTheElementsBefore) {
    // Each element is a structure whose one member is as long as "Len" says.
    integer("Len", 0x6000, 1);
    module_.setMemory(0x6000, {3});
    place("Data", tagQzSymbolicType::SymDataBlock, com::Variant(int32_t(0)), com::Variant("Len"),
          recordArray("Vary", 0x5000, 3).get());
    com::Ptr<IQzAmbrel> server = serve();
    auto a = entity<IQzCalArrayEntity>(server, "Vary");
    auto rec = firstChild(a.get());

    ASSERT_EQ(a->put_CurrentIndex(2), S_OK);
    // Elements 0 and 1 are 3 bytes long each, so element 2 starts at 6.
    EXPECT_EQ(offsetOf(rec), 6);
    // The sizes of elements 0 and 1 were kept: a longer Len changes nothing until the index is
    // set again.
    module_.setMemory(0x6000, {5});
    // This makes the element ask for its offset again, but the array answers from its kept sizes.
    ASSERT_EQ(rec->ClearAddressCache(), S_OK);
    EXPECT_EQ(offsetOf(rec), 6);
    // Setting the same index again still drops the kept sizes. The element's own address has to be
    // cleared as well before the new offset, 5 + 5, is seen.
    ASSERT_EQ(a->put_CurrentIndex(2), S_OK);
    ASSERT_EQ(rec->ClearAddressCache(), S_OK);
    EXPECT_EQ(offsetOf(rec), 10);
}

TEST_F(CaldataArray, ArraySizesAndElementOffsets) {
    // A 'T' array carries a 2-byte length in front of its elements.
    com::Ptr<IQzSymbolicData> prefixed = array("Prefixed", 0x4000, com::Variant(), 4);
    ASSERT_EQ(prefixed->put_ConfigFileType('T'), S_OK);
    // 16 bytes of 4-byte elements make 4, so index 3 below is the last one allowed.
    module_.setMemory(0x4000, {16, 0});
    com::Ptr<IQzSymbolicData> sized = array("Sized", 0x4100, com::Variant(int32_t(12)), 4);
    ASSERT_EQ(sized->put_ConfigFileType('T'), S_OK);
    com::Ptr<IQzSymbolicData> modern = array("Modern", 0x4200, com::Variant(), 2);
    attribute(modern.get(), "legacy_style", com::Variant(false));
    attribute(modern.get(), "element_count", com::Variant(int32_t(5)));
    com::Ptr<IQzAmbrel> server = serve();

    auto a = entity<IQzCalArrayEntity>(server, "Prefixed");
    ASSERT_EQ(a->put_CurrentIndex(3), S_OK);
    // The 2-byte length word comes first, then three elements of 4 bytes, which gives 14.
    EXPECT_EQ(offsetOf(firstChild(a.get())), 2 + 12);
    // The size counts the length word too: 12 bytes of elements and 2 in front. Modern has no such
    // word, so its size is just 5 * 2.
    EXPECT_EQ(sizeOf(entity(server, "Sized").get()), 14);
    EXPECT_EQ(sizeOf(entity(server, "Modern").get()), 10);
}

TEST_F(CaldataArray, AStructuresArrayCountedByItsFirstMemberTakesTheCountFromTheModule) {
    com::Ptr<IQzSymbolicData> counted = place("Counted", tagQzSymbolicType::SymStructure,
                                              com::Variant(int32_t(0x3000)), com::Variant());
    ASSERT_EQ(counted->put_ConfigFileType(16), S_OK);
    ASSERT_EQ(counted->put_ByteOrder(2), S_OK);
    com::Ptr<IQzTreeNode> structure = nodes_.back();
    integer("Count", 0, 2, false, structure.get());
    // The size is the name of a sibling item, so the length is the value read for Count. Without
    // legacy_style set to false a length word of its own could be expected in front of the
    // elements.
    com::Ptr<IQzSymbolicData> items = array("Items", 0, com::Variant("Count"), 1, structure.get());
    attribute(items.get(), "legacy_style", com::Variant(false));
    module_.setMemory(0x3000, {3, 0, 7, 8, 9});
    com::Ptr<IQzAmbrel> server = serve();

    auto s = entity(server, "Counted");
    // Two bytes of Count and three 1-byte elements.
    EXPECT_EQ(sizeOf(s.get()), 5);
    com::Ptr<IQzTreeNode> second;
    // The first child is Count, and its next sibling is Items.
    ASSERT_EQ(asNode(firstChild(s.get()).as<IQzCalEntity>().get())->get_Next(second.put()), S_OK);
    EXPECT_EQ(countOf(second.as<IQzCalArrayEntity>()), 3);
    EXPECT_EQ(read(second.get()), (std::vector<uint8_t>{7, 8, 9}));
}

TEST_F(CaldataArray, StructureElementsOfDifferentLengthsFollowEachOther) {
    // Each element is a 2-byte length and that many data bytes: 6, 8 and 10 bytes long.
    com::Ptr<IQzTreeNode> rec = recordArray("Vary", 0x5000, 3);
    // Here Len is a member of the record, so every element has a length of its own.
    integer("Len", 0, 2, false, rec.get());
    place("Data", tagQzSymbolicType::SymDataBlock, com::Variant(int32_t(0)), com::Variant("Len"),
          rec.get());
    const std::vector<uint8_t> memory = {4, 0, 1, 1, 1, 1, 6, 0, 2, 2, 2, 2,
                                         2, 2, 8, 0, 3, 3, 3, 3, 3, 3, 3, 3};
    module_.setMemory(0x5000, memory);
    com::Ptr<IQzAmbrel> server = serve();
    auto a = entity<IQzCalArrayEntity>(server, "Vary");
    auto element = firstChild(a.get());

    ASSERT_EQ(a->put_CurrentIndex(2), S_OK);
    // Elements 0 and 1 take 6 and 8 bytes.
    EXPECT_EQ(offsetOf(element), 14);
    // The lengths of elements 0 and 1 were read once: placing element 2 again reads nothing.
    const int reads = count(BRASTLE_READ);
    ASSERT_EQ(element->ClearAddressCache(), S_OK);
    EXPECT_EQ(offsetOf(element), 14);
    EXPECT_EQ(count(BRASTLE_READ), reads);
    // Element 2 runs from byte 14 to the end: its length word 8, 0 and eight data bytes.
    EXPECT_EQ(read(element.get()), (std::vector<uint8_t>(memory.begin() + 14, memory.end())));
}

TEST_F(CaldataArray, AMembersCountIsTheValueItsScalingGives) {
    // As above, with the count stored under the count member's own scaling: each row holds 3
    // elements.
    struct Case {
        const char* name;
        com::Variant multiplier, offset;
        uint8_t stored;
    } cases[] = {{"Halved", com::Variant(0.5), com::Variant(), 6},
                 {"Shifted", com::Variant(), com::Variant(-1.0), 4}};
    int32_t address = 0x3000;
    for (const Case& c : cases) {
        // Each counter needs its own name, because the array finds its count by name.
        const std::string count = std::string(c.name) + "Count";
        com::Ptr<IQzSymbolicData> counted =
            place(c.name, tagQzSymbolicType::SymStructure, com::Variant(address), com::Variant());
        ASSERT_EQ(counted->put_ConfigFileType(16), S_OK);
        ASSERT_EQ(counted->put_ByteOrder(2), S_OK);
        com::Ptr<IQzTreeNode> structure = nodes_.back();
        com::Ptr<IQzSymbolicData> counter = integer(count, 0, 2, false, structure.get());
        ASSERT_EQ(counter->put_ScalarMultiplier(c.multiplier.get()), S_OK);
        ASSERT_EQ(counter->put_ScalarOffset(c.offset.get()), S_OK);
        com::Ptr<IQzSymbolicData> items =
            array(std::string(c.name) + "Items", 0, com::Variant(count), 1, structure.get());
        attribute(items.get(), "legacy_style", com::Variant(false));
        // More data bytes follow than the scaled count needs, so using the raw 6 or 4 would show
        // as extra elements in the read.
        module_.setMemory(uint32_t(address), {c.stored, 0, 7, 8, 9, 10, 11, 12});
        address += 0x100;
    }
    com::Ptr<IQzAmbrel> server = serve();

    for (const Case& c : cases) {
        auto s = entity(server, c.name);
        EXPECT_EQ(sizeOf(s.get()), 2 + 3) << c.name;
        com::Ptr<IQzTreeNode> second;
        ASSERT_EQ(asNode(firstChild(s.get()).as<IQzCalEntity>().get())->get_Next(second.put()),
                  S_OK);
        EXPECT_EQ(countOf(second.as<IQzCalArrayEntity>()), 3) << c.name;
        EXPECT_EQ(read(second.get()), (std::vector<uint8_t>{7, 8, 9})) << c.name;
    }
}

TEST_F(CaldataArray, ALookupWithAnIndexSelectsTheElementOfThatIndex) {
    com::Ptr<IQzSymbolicData> recs =
        place("Recs", tagQzSymbolicType::SymArray, com::Variant(int32_t(0x3000)), com::Variant());
    attribute(recs.get(), "element_count", com::Variant(int32_t(3)));
    place("Rec", tagQzSymbolicType::SymStructure, com::Variant(int32_t(0)), com::Variant(),
          nodes_.back().get());
    com::Ptr<IQzTreeNode> rec = nodes_.back();
    integer("A", 0, 1, false, rec.get());
    // A and B are both declared at address 0, yet members follow one another, so B is the second
    // byte of a record.
    integer("B", 0, 1, false, rec.get());
    module_.setMemory(0x3000, {10, 11, 12, 13, 14, 15});
    com::Ptr<IQzAmbrel> server = serve();

    com::Ptr<IQzCalEntity> b;
    // Records are 2 bytes long, so record 2 starts at byte 4 and its B is byte 5, which holds 15.
    ASSERT_EQ(server->GetEntityByName(nullptr, com::Bstr("Recs[2].B"), b.put()), S_OK);
    EXPECT_EQ(nameOf(b.get()), "B");
    EXPECT_EQ(read(b.get()), (std::vector<uint8_t>{15}));
    com::Ptr<IQzTreeNode> element, owner;
    // The way up from B leads to the record and then to the array that owns it.
    ASSERT_EQ(asNode(b.get())->get_Parent(element.put()), S_OK);
    ASSERT_EQ(element->get_Parent(owner.put()), S_OK);
    int32_t index = -1;
    // The lookup selects its element by setting the array's current index, which stays set
    // afterwards and is shared by whoever else uses that array.
    ASSERT_EQ(owner.as<IQzCalArrayEntity>()->get_CurrentIndex(&index), S_OK);
    EXPECT_EQ(index, 2);
}

TEST_F(CaldataArray, TheArrayInterfaceComesFirstInTheMergedDispatch) {
    com::Ptr<IQzSymbolicData> a = array("Arr", 0x1000, com::Variant(), 2);
    attribute(a.get(), "element_count", com::Variant(int32_t(4)));
    com::Ptr<IQzAmbrel> server = serve();
    com::Ptr<IDispatch> dispatch = entity<IDispatch>(server, "Arr");
    // The third number is the id, whose upper part tells which of the merged interfaces answered;
    // CurrentIndex has 1 there. A name none of them knows gives DISP_E_UNKNOWNNAME.
    expectDispatchIds(dispatch.get(), {{u"CurrentIndex", S_OK, 0x10014},
                                       {u"RawData", S_OK, 0x30034},
                                       {u"FullName", S_OK, 0x2000A},
                                       {u"Group", S_OK, 0x50001},
                                       {u"address", DISP_E_UNKNOWNNAME, 0}});
    com::Variant two(int32_t(2));
    // A property put through IDispatch has to name its value argument with DISPID_PROPERTYPUT.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{two.ptr(), &named, 1, 1};
    ASSERT_EQ(dispatch->Invoke(0x10014, IID_NULL, 0x0409, DISPATCH_PROPERTYPUT, &put, nullptr,
                               nullptr, nullptr),
              S_OK);
    int32_t index = -1;
    ASSERT_EQ(dispatch.as<IQzCalArrayEntity>()->get_CurrentIndex(&index), S_OK);
    EXPECT_EQ(index, 2);
}

TEST_F(CaldataArray, TwoThreadsReadElementsAndPlaceThem) {
    // One thread reads a member of an element (member, element, array), the other moves the
    // index and places the element (array, then its elements' sizes).
    com::Ptr<IQzSymbolicData> recs =
        place("Recs", tagQzSymbolicType::SymArray, com::Variant(int32_t(0x3000)), com::Variant());
    attribute(recs.get(), "element_count", com::Variant(int32_t(3)));
    place("Rec", tagQzSymbolicType::SymStructure, com::Variant(int32_t(0)), com::Variant(),
          nodes_.back().get());
    com::Ptr<IQzTreeNode> rec = nodes_.back();
    integer("A", 0, 1, false, rec.get());
    integer("B", 0, 1, false, rec.get());
    module_.setMemory(0x3000, {10, 11, 12, 13, 14, 15});
    com::Ptr<IQzAmbrel> server = serve();
    // The entities are looked up before the second thread starts, so that the threads compete only
    // over reading and placing.
    auto a = entity<IQzCalArrayEntity>(server, "Recs");
    auto element = firstChild(a.get());
    com::Ptr<IQzTreeNode> member;
    ASSERT_EQ(element.as<IQzTreeNode>()->get_FirstChild(member.put()), S_OK);
    auto first = member.as<IQzCalAddressableEntity>();
    constexpr int kRounds = 2000;
    std::thread reader([&] {
        for (int i = 0; i < kRounds; ++i) {
            com::Variant value;
            // Only success is checked: the index moves meanwhile, so which record's byte comes
            // back is not fixed.
            ASSERT_EQ(first->get_RawData(value.out()), S_OK);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(a->put_CurrentIndex(i % 3), S_OK);
        ASSERT_EQ(element->ClearAddressCache(), S_OK);
        // Records are 2 bytes long, so the offsets go 0, 2, 4 and round again. The exact value can
        // be expected because this thread alone moves the index.
        ASSERT_EQ(offsetOf(element), 2 * (i % 3));
    }
    // The reader uses first by reference, so it must have ended before the locals go.
    reader.join();
}

}  // namespace
}  // namespace caldata::test
