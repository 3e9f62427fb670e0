// How many bytes an addressable entity has: a number in its item, another entity's value, a
// size the module tells through a secured-session operation, an array's count times its
// element, a structure's laid-out members, or a measured text. Structures lay their members
// out here, setting the sizes of array members from counts read before them.
#include <cstdio>

#include "addressable_entity.h"
#include "ambrel.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "device/wnx_device.h"
#include "entity_messages.h"
#include "item_values.h"
#include "kernel/dictionary.h"
#include "kernel/error_report.h"
#include "util/byte_order.h"

namespace caldata {

namespace {

constexpr const char* kSizeSignature = "HRESULT CAddressableEntity::GetSize()";
constexpr int32_t kParameterSize = 28;

// Does not return, so a caller can go straight on to use the pointer it has just tested. The
// posted text may carry detail such as a parameter name, while the raised text is passed
// separately for the error.
[[noreturn]] void postSizeError(int32_t group, const std::string& posted, HRESULT hr,
                                const char* raised) {
    postAndRaise(group, MSG_DIAG_SIZEERROR, kSizeSignature, posted, hr, raised);
}

// Bytes that stand before an array's elements: a 2-byte word for the listed codes, and for other
// codes when the item's legacy_style attribute is true, else none. LayoutStructure uses it both to
// step over the word of a container and to count the word of a member.
int32_t prefixOf(uint8_t code, IQzSymbolicData* item) {
    if (code == 13 || code == 'T' || code == 'X' || code == 'Y' || code == 0xFF) return 2;
    return truthOf(attribute(item, "legacy_style")) ? 2 : 0;
}

int32_t sizeOf(IUnknown* entity) {
    int32_t size = 0;
    com::check(com::Ptr<IUnknown>(entity).as<IQzCalAddressableEntity>()->get_Size(&size));
    return size;
}

// An object without the IQzCalEntity interface gives an empty name here, not an error.
std::u16string entityNameOf(IUnknown* entity) {
    com::Bstr name;
    if (auto e = com::Ptr<IUnknown>(entity).as<IQzCalEntity>()) com::check(e->get_EntityName(name.out()));
    return name.str();
}

}  // namespace

// The value -1 marks an empty cache, so a stored 0 counts as a known size. GetSize decides which
// results it stores; those it leaves out are worked out again on the next call.
int32_t AddressableCore::sizeLocked() {
    int32_t size = sizeCache_ != -1 ? sizeCache_ : GetSize();
    VARIANT_BOOL inArray = VARIANT_FALSE;
    com::check(core().entity()->get_IsArrayDescendent(&inArray));
    // A structure inside an array hands its size to that array, also when the size came from the
    // cache, so the array learns it from the element's own layout. A parent that is no ArrayLayout
    // is left alone.
    if (inArray && core().entityType() == tagQzSymbolicType::SymStructure && !relative_) {
        com::Ptr<IQzTreeNode> parent = core().GetContainerParent(true);
        if (auto* array = dynamic_cast<ArrayLayout*>(
                EntityCore::coreOf(parent.as<IQzCalEntity>().get())))
            array->setElementSize(size);
    }
    return size;
}

// Multiplies the count by the size of the first child, which stands for all elements, and adds 2
// where a length word precedes them: 5 elements of 4 bytes give 20, or 22 with the word. An entity
// without an ArrayLayout gets the count back unchanged.
int32_t AddressableCore::arraySize(int32_t count, bool sizeNamed) {
    auto* array = dynamic_cast<ArrayLayout*>(&core());
    if (!array) return count;
    com::Ptr<IQzTreeNode> child;
    com::check(com::Ptr<IQzCalEntity>(core().entity()).as<IQzTreeNode>()->get_FirstChild(child.put()));
    auto element = child.as<IQzCalAddressableEntity>();
    if (!element)
        postSizeError(core().group(), "Array entity has no child element entity.", E_FAIL,
                      "Array entity has no child element entity.");
    int32_t size = count * sizeOf(element.get());
    const uint8_t code = configFileType();
    if (code == 13 || code == 'T' || code == 'X' || code == 'Y')
        size += 2;
    else if (truthOf(attribute(core().GetSymbolicData().get(), "legacy_style")))
        size += 2;
    // A count taken from another entity can change with that entity's value, so the product is not
    // stored and the next call reads the count again.
    if (!sizeNamed) sizeCache_ = size;
    return size;
}

// Picks the source of the size in a fixed order: the configuration code, then a name in the item's
// Size property, then the symbolic type. The name test precedes the type tests, so a named size
// applies to whatever type the entity has. Results that follow other values are returned without
// filling sizeCache_.
int32_t AddressableCore::GetSize() {
    com::Ptr<IQzSymbolicData> item = core().GetSymbolicData();
    const tagQzSymbolicType type = core().entityType();
    if (configFileType() == 'A') {
        sizeCache_ = 4;
        return 4;
    }
    com::Variant value;
    com::check(item->get_Size(value.out()));
    int32_t size = 0;
    bool named = false;
    if (value.vt() == VT_BSTR) {
        named = true;
        const std::u16string name = com::Bstr::copyOf(value.get().bstrVal).str();
        com::Ptr<IQzCalEntity> entity = GetNamedNode(name);
        auto* reading = dynamic_cast<ValueReading*>(EntityCore::coreOf(entity.get()));
        if (!reading)
            postSizeError(core().group(),
                          "The value relative size parameter could not be found. Parameter "
                          "name: " + com::Bstr(name).ansi(),
                          E_FAIL, "Could not find value relative size entity.");
        // The conversion to an integer drops any fraction, so 12.7 gives 12. For an array this
        // number is an element count, not bytes, and goes on to arraySize at the end.
        size = int32_t(reading->scaledFloat());
        if (type != tagQzSymbolicType::SymArray) return size;
    } else if (type == tagQzSymbolicType::SymUnknown) {
        int32_t given = 0;
        numberOf(value.get(), &given);
        // A size of -1 means that the module has to be asked. dynamicSize writes the answer into
        // the item, so a later call finds a plain number here and does not ask again.
        return given == -1 ? dynamicSize(item.get()) : given;
    } else if (type == tagQzSymbolicType::SymArray) {
        auto* array = dynamic_cast<ArrayLayout*>(&core());
        size = array ? array->numberOfElements() : 0;
    } else if (type == tagQzSymbolicType::SymStructure) {
        size = LayoutStructure(core().entity(), 0);
        com::Ptr<IQzCalAddressableEntity> container = GetContainer();
        com::Ptr<IQzSymbolicData> holder =
            container ? EntityCore::coreOf(container.get())->GetSymbolicData() : item;
        // The layout may depend on counts held in the data, so its result is kept only when
        // hasStaticSize is present on the container's item, or on the structure's own item if it
        // has no container.
        if (hasAttribute(holder.get(), "hasStaticSize")) sizeCache_ = size;
        return size;
    } else if (type == tagQzSymbolicType::SymString) {
        com::Variant length = attribute(item.get(), "max_length");
        if (length.vt() != VT_EMPTY) {
            com::Variant number;
            com::check(VariantChangeType(number.out(), &length.get(), 0, VT_I4));
            sizeCache_ = number.get().lVal;
            return sizeCache_;
        }
        sizeCache_ = 0;
        FillDataCache();
        return 0;
    } else if (numberOf(value.get(), &size)) {
        sizeCache_ = size;
    } else {
        postSizeError(core().group(), "The size property contains an unsupported VARIANT type.",
                      E_INVALIDARG, "The size property contains an unsupported VARIANT type.");
    }
    if (type == tagQzSymbolicType::SymArray) return arraySize(size, named);
    return size;
}

// Sends the item's identifier to the device through a request object, which is created once and
// reused, and decodes the reply as an integer of up to 4 bytes. The result goes into the item's
// Size property and not into sizeCache_. A data source that is no WNX device is raised as an error
// before anything is sent.
int32_t AddressableCore::dynamicSize(IQzSymbolicData* item) {
    int32_t id = 0;
    com::check(item->get_ID(&id));
    com::Ptr<IDispatch> source;
    if (com::Ptr<IQzHarnix> access = harnix()) com::check(access->get_DataSource(source.put()));
    auto device = source.as<IQzWnxDevice>();
    if (!device) kernel::raiseError(E_FAIL, addressableIid(), "Data source is not a WNX device");
    if (!sizeRequest_ && FAILED(com::createInstance("Halvard.VornRequest", sizeRequest_)))
        kernel::raiseError(E_FAIL, addressableIid(), "Could not create a Vorn request.");
    tagQzByteOrder serverOrder{};
    com::check(core().server()->get_ByteOrder(&serverOrder));
    int32_t itemOrder = 0;
    com::check(item->get_ByteOrder(&itemOrder));
    const uint32_t ordered =
        util::ConvertByteOrder(uint32_t(id), 4, uint32_t(serverOrder), uint32_t(itemOrder),
                               util::kOrderLsb);
    // The low byte goes first whatever the host's own order: an ordered value of 0x00000102 is
    // sent as 02 01 00 00.
    const uint8_t idBytes[4] = {uint8_t(ordered), uint8_t(ordered >> 8), uint8_t(ordered >> 16),
                                uint8_t(ordered >> 24)};
    com::Variant args;
    com::check(com::byteArrayVariant(idBytes, args.out()));
    com::check(sizeRequest_->ExecuteOperation(kParameterSize, args.ptr()));
    auto request = sizeRequest_.as<IQzRequest>();
    com::Variant reply;
    com::check(com::byteArrayVariant(std::vector<uint8_t>(1024), reply.out()));
    com::check(request->put_ReqData(reply.get()));
    const HRESULT processed = device->Process(request.get());
    // Starts as a failure, because the status is read only when Process itself succeeded.
    tagRequestStatusEnum status = REQUEST_FAIL;
    if (SUCCEEDED(processed)) com::check(request->get_ReqStatus(&status));
    if (FAILED(processed) || status != REQUEST_SUCCESS) {
        // Clears the COM error object pending on this thread before the request's own description
        // is raised. The size in the item becomes 0 in place of -1, so this call fails but later
        // ones get 0 without another exchange.
        SetErrorInfo(0, nullptr);
        com::Variant zero(int32_t(0));
        com::check(item->put_Size(zero.get()));
        com::Bstr description;
        sizeRequest_->get_ResponseCodeDescription(description.out());
        kernel::raiseError(E_FAIL, addressableIid(), "%s", description.ansi().c_str());
    }
    com::Variant answer;
    com::check(request->get_ReqData(answer.out()));
    std::vector<uint8_t> bytes;
    com::check(com::variantToBytes(answer.get(), bytes));
    // Only a 4-byte size can be held: the first 4 bytes of a longer reply count.
    const uint32_t count = uint32_t(std::min<std::size_t>(bytes.size(), 4));
    // The bytes are joined low byte first, then converted over the width actually received: a
    // reply of 10 01 in hexadecimal becomes 0x0110, which is 272 before any reordering. An empty
    // reply gives 0 and skips the conversion.
    uint32_t raw = 0;
    for (uint32_t i = 0; i < count; ++i) raw |= uint32_t(bytes[i]) << (8 * i);
    const int32_t size = count == 0 ? 0
                                    : int32_t(util::ConvertByteOrder(raw, count, uint32_t(serverOrder),
                                                                     uint32_t(itemOrder),
                                                                     util::kOrderLsb));
    com::Variant kept;
    com::check(item->get_Size(kept.out()));
    com::Variant learnt(size);
    // The learnt number takes on the VARIANT type the property already had, so the item's size
    // keeps its type. An empty or null property has no type to follow and gets the integer as it
    // is.
    if (kept.vt() != VT_EMPTY && kept.vt() != VT_NULL)
        com::check(VariantChangeType(learnt.ptr(), learnt.ptr(), 0, kept.vt()));
    com::check(item->put_Size(learnt.get()));
    return size;
}

// Walks the members in order and returns the position after the last one. The argument c is where
// the structure begins, so a call with 0 returns the size, while a nested call with 10 for a
// structure of 6 bytes returns 16. On the way it stores the sizes of array members in their
// caches. The start entity is passed down unchanged, so nested levels read their counts from the
// same data.
int32_t AddressableCore::LayoutStructure(IQzCalEntity* start, int32_t c) {
    const int32_t begin = c;
    com::Ptr<IQzSymbolicData> item = core().GetSymbolicData();
    const uint8_t code = configFileType();
    VARIANT_BOOL inArray = VARIANT_FALSE, inStructure = VARIANT_FALSE;
    com::check(core().entity()->get_IsArrayDescendent(&inArray));
    com::check(core().entity()->get_IsStructDescendent(&inStructure));
    tagQzAddressingMode preferred = preferredMode();
    if (preferred == nameTableName) {
        cacheConfiguration();
        if (wendLevel_ == "Wend45") preferred = parameterID;
    }
    if (code == 0xFF) c += 2;
    AddressableCore* startCore = addressableOf(start);
    com::Ptr<IQzCalAddressableEntity> startContainer =
        startCore ? startCore->GetContainer() : nullptr;
    // The bytes are read from the container of the start entity if it has one, otherwise from the
    // start entity itself.
    com::Ptr<IQzCalAddressableEntity> data =
        startContainer ? startContainer : com::Ptr<IQzCalEntity>(start).as<IQzCalAddressableEntity>();
    // Two positions are kept: c adds up the layout, while b is where this structure lies in the
    // data that is read. They differ when the container has a length word or when the structure is
    // one element of an array.
    int32_t b = c;
    if (startContainer) {
        EntityCore* containerCore = EntityCore::coreOf(startContainer.get());
        com::Ptr<IQzSymbolicData> containerItem = containerCore->GetSymbolicData();
        uint8_t containerCode = 0;
        com::check(containerItem->get_ConfigFileType(&containerCode));
        b += prefixOf(containerCode, containerItem.get());
    }
    if (inArray) {
        if (auto* array = dynamic_cast<ArrayLayout*>(EntityCore::coreOf(startContainer.get())))
            b += array->elementOffset();
    } else if (inStructure && begin == 0) {
        // With begin at 0 no outer walk has supplied a position, so the place in the container is
        // looked up. A nested call with another begin already has its position in c.
        b = GetOffsetInContainer(core().entity());
    }
    // Under index-table addressing, lengths can be read from the data only if its item has the itn
    // attribute. The flag is tested when an array needs such a read, so a structure without arrays
    // is still laid out.
    bool itn = true;
    EntityCore* dataCore = EntityCore::coreOf(data.get());
    if (preferred == indexTableNumber && dataCore)
        itn = hasAttribute(dataCore->GetSymbolicData().get(), "itn");

    // Records the members laid out so far, so that a later member can find its count by name. With
    // code 16, a 2-byte Count holding 5 is recorded at offset 0 with size 2; an array sized by
    // Count, with 4-byte elements and no prefix, then adds 20 and c goes from 2 to 22. A count
    // that comes after its array is not in the table yet and reads as 0.
    std::vector<LayoutRecord> table;
    int32_t o = 0;
    com::Ptr<IQzTreeNode> child;
    com::check(com::Ptr<IQzCalEntity>(core().entity()).as<IQzTreeNode>()->get_FirstChild(child.put()));
    tagQzByteOrder serverOrder{};
    com::check(core().server()->get_ByteOrder(&serverOrder));
    int32_t itemOrder = 0;
    com::check(item->get_ByteOrder(&itemOrder));
    while (child) {
        auto member = child.as<IQzCalAddressableEntity>();
        // A child that is not addressable ends the walk; members after it are not counted.
        if (!member) break;
        const int32_t memberStart = c;
        EntityCore* memberCore = EntityCore::coreOf(member.get());
        AddressableCore* memberAddressable = addressableOf(member.get());
        com::Ptr<IQzSymbolicData> memberItem = memberCore->GetSymbolicData();
        uint8_t memberCode = 0;
        com::check(memberItem->get_ConfigFileType(&memberCode));
        com::Variant memberSize;
        com::check(memberItem->get_Size(memberSize.out()));
        // The value of a member of `owner` read from the data, else the size of `sized` (asked
        // only then: its size may be the very value being laid out).
        auto namedValue = [&](IQzCalEntity* named, IUnknown* owner, IUnknown* sized) {
            com::Ptr<IQzTreeNode> namedParent;
            com::check(com::Ptr<IQzCalEntity>(named).as<IQzTreeNode>()->get_Parent(namedParent.put()));
            // Membership is decided by comparing the parents' names, not the objects.
            if (namedParent && entityNameOf(namedParent.get()) == entityNameOf(owner))
                return ReadLayoutValue(table, named, data.as<IQzCalEntity>().get(), b, item.get());
            return sizeOf(sized);
        };
        const tagQzSymbolicType memberType = memberCore->entityType();
        if (memberType == tagQzSymbolicType::SymArray) {
            auto* array = dynamic_cast<ArrayLayout*>(memberCore);
            // For codes other than 16 an array's length comes from the data itself. With code 16
            // it comes from the member's Size property, either as the name of a count or through
            // the member's own size.
            if (code != 16) {
                if (!itn)
                    kernel::raiseError(E_FAIL, addressableIid(),
                                       "The parameter is not offline accessible");
                // The structure's size is what is being worked out: its length words are
                // read one by one, never through its whole bytes.
                IQzCalEntity* dataEntity = data.as<IQzCalEntity>().get();
                if (memberCode == 'Z' || memberCode == 12) {
                    b += o;
                    const int32_t length = SumRelatedAxisLengths(dataEntity, b, item.get());
                    if (memberAddressable) memberAddressable->setSizeCache(length);
                    c += length;
                } else {
                    const std::vector<uint8_t> bytes =
                        ReadLayoutBytes(dataEntity, b + o, 2, "the structure's layout");
                    const uint32_t v = util::ConvertByteOrder(
                        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8, 2,
                        uint32_t(serverOrder), uint32_t(itemOrder), util::kOrderLsb);
                    com::Ptr<IQzTreeNode> element;
                    com::check(child->get_FirstChild(element.put()));
                    const int32_t e = element ? sizeOf(element.get()) : 0;
                    // For code 13 the word counts elements, for the others it counts bytes: a word
                    // of 3 with 4-byte elements gives 12 or 3. The word's own 2 bytes are added to
                    // both the position and the cached size.
                    const int32_t r = memberCode == 13 ? int32_t(v) * e : int32_t(v);
                    c += r + 2;
                    if (memberAddressable) memberAddressable->setSizeCache(r + 2);
                    if (array) array->resetElementSizes(0);
                }
            } else if (memberSize.vt() == VT_BSTR) {
                com::Ptr<IQzCalEntity> named =
                    GetNamedNode(com::Bstr::copyOf(memberSize.get().bstrVal).str());
                const int32_t n = namedValue(named.get(), core().entity(), member.get());
                com::Ptr<IQzTreeNode> element;
                com::check(child->get_FirstChild(element.put()));
                int32_t e = 0;
                if (element) {
                    com::Ptr<IQzSymbolicData> elementItem =
                        EntityCore::coreOf(element.get())->GetSymbolicData();
                    com::Variant elementSize;
                    com::check(elementItem->get_Size(elementSize.out()));
                    // The element size may itself be named, and is then looked up as a member of
                    // the array rather than of the structure.
                    if (elementSize.vt() == VT_BSTR) {
                        com::Ptr<IQzCalEntity> named2 =
                            GetNamedNode(com::Bstr::copyOf(elementSize.get().bstrVal).str());
                        e = namedValue(named2.get(), member.get(), element.get());
                    } else {
                        e = sizeOf(element.get());
                    }
                }
                const int32_t r = prefixOf(memberCode, memberItem.get()) + e * n;
                c += r;
                if (memberAddressable) memberAddressable->setSizeCache(r);
                if (array) array->resetElementSizes(n);
            } else {
                const int32_t size = sizeOf(member.get());
                c += size;
                if (memberAddressable) memberAddressable->setSizeCache(size);
            }
        } else if (memberType == tagQzSymbolicType::SymStructure && memberAddressable) {
            // The nested structure continues from the running position and returns the position
            // after it, so its size is the difference from memberStart.
            c = memberAddressable->LayoutStructure(start, c);
        } else if (memberSize.vt() == VT_BSTR) {
            com::Ptr<IQzCalEntity> named =
                GetNamedNode(com::Bstr::copyOf(memberSize.get().bstrVal).str());
            c += namedValue(named.get(), core().entity(), member.get());
        } else {
            c += sizeOf(member.get());
        }
        // The record is added after the member's size is known and before o moves on, so it pairs
        // the member's own start with its length. Offsets count from begin, not from the outermost
        // structure: with begin at 10 and c at 14, the next member is recorded at 4.
        table.push_back({entityNameOf(member.get()), o, c - memberStart});
        o = c - begin;
        com::Ptr<IQzTreeNode> next;
        com::check(child->get_Next(next.put()));
        child = std::move(next);
    }
    return c;
}

// Finds the named member in the layout table, reads its bytes and turns them into a size or count.
// The first record wins when names repeat. A name that is missing or has no bytes gives 0, and one
// longer than 4 bytes is an error because the value is built in 32 bits.
int32_t AddressableCore::ReadLayoutValue(const std::vector<LayoutRecord>& table,
                                         IQzCalEntity* named, IQzCalEntity* data, int32_t cursor,
                                         IQzSymbolicData* structureItem) {
    const std::u16string name = entityNameOf(named);
    int32_t offset = 0, length = 0;
    for (const LayoutRecord& record : table)
        if (record.name == name) {
            offset = record.offset;
            length = record.size;
            break;
        }
    if (length > 4)
        kernel::raiseError(E_FAIL, addressableIid(),
                           "The member %s is too long to give a size or count.",
                           com::Bstr(name).ansi().c_str());
    if (length <= 0) return 0;
    const std::vector<uint8_t> bytes = ReadLayoutBytes(
        data, cursor + offset, length, ("the member " + com::Bstr(name).ansi()).c_str());
    uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) value |= uint32_t(bytes[i]) << (8 * i);
    tagQzByteOrder serverOrder{};
    com::check(core().server()->get_ByteOrder(&serverOrder));
    int32_t itemOrder = 0;
    com::check(structureItem->get_ByteOrder(&itemOrder));
    const int32_t namedSize = sizeOf(named);
    int32_t result = int32_t(value);
    // The byte order is converted over the named entity's own size; outside 1 to 4 bytes the value
    // stays as it was joined, low byte first.
    if (namedSize >= 1 && namedSize <= 4)
        result = int32_t(util::ConvertByteOrder(value, uint32_t(namedSize), uint32_t(serverOrder),
                                                uint32_t(itemOrder), util::kOrderLsb));
    // An integer member gives the length it reports as its value, as a length named outside the
    // structure does (GetSize); a member without scaling gives its bytes as they are.
    if (auto* scaling = dynamic_cast<LengthScaling*>(EntityCore::coreOf(named)))
        result = scaling->ScaleIndexValue(result, namedSize);
    return result;
}

// Reads one 2-byte length for each entry of the WendRelatedAxis array and adds them up; the
// entries themselves are not looked at, only their number. The cursor belongs to the caller and
// moves by each length, so a length of 6 read at 10 puts the next read at 16. Without an array the
// result is 0 and the cursor stays.
int32_t AddressableCore::SumRelatedAxisLengths(IQzCalEntity* data, int32_t& cursor,
                                               IQzSymbolicData* item) {
    com::Variant axes = attribute(item, "WendRelatedAxis");
    if (!(axes.vt() & VT_ARRAY)) return 0;
    int32_t upper = -1;
    com::check(SafeArrayGetUBound(axes.get().parray, 1, &upper));
    int32_t sum = 0;
    for (int32_t k = upper; k >= 0; --k) {
        const std::vector<uint8_t> word = ReadLayoutBytes(data, cursor, 2, "the related axes");
        const int32_t length = int16_t(uint16_t(word[0] | word[1] << 8));
        cursor += length;
        sum += length;
    }
    return sum;
}

// Returns exactly the requested number of bytes or raises an error naming what was being read.
// They come from the outermost entity's cache, from its whole raw data, or from a server read of
// just that slice, in this order of preference.
std::vector<uint8_t> AddressableCore::ReadLayoutBytes(IQzCalEntity* data, int32_t at,
                                                      int32_t length, const char* what) {
    AddressableCore* outer = addressableOf(data);
    if (!outer) kernel::raiseError(E_POINTER, addressableIid(), "The layout has no data.");
    // An entity inside a container has no bytes of its own: they are a slice of its container's,
    // which needs its size, the very thing being laid out. The bytes are looked for in the
    // outermost container instead, at the entity's place in it.
    int32_t where = at;
    // Adds up the offsets level by level: byte 2 of an entity at offset 8, in a container at
    // offset 100 of the outermost one, is byte 110 there. Each level's lock is released before the
    // next container is taken up.
    while (com::Ptr<IQzCalAddressableEntity> container = outer->GetContainer()) {
        {
            std::lock_guard hold(outer->lock());
            where += outer->GetLocation().offset;
        }
        outer = addressableOf(container.get());
        if (!outer) kernel::raiseError(E_POINTER, addressableIid(), "The layout has no data.");
    }
    std::lock_guard hold(outer->lock());
    std::vector<uint8_t> bytes;
    // A filled cache in the dataVolatile mode does not count, so those bytes are read afresh.
    const bool cached = outer->cacheFilled_ && outer->cacheMode_ != dataVolatile;
    // A negative position reads nothing and ends in the error below.
    if (at >= 0 && where >= 0) {
        std::vector<uint8_t> all;
        bool whole = cached;
        if (cached) {
            // A value changed in the data cache and not yet written is the one laid out.
            all = outer->cache_;
        } else if (outer->GetLocation().mode == parameterID) {
            // Read by its identifier, the outermost entity's bytes come whole without its size.
            com::Variant raw;
            com::check(outer->selfAddressable()->get_RawData(raw.out()));
            com::check(com::variantToBytes(raw.get(), all));
            whole = true;
        }
        if (whole) {
            // The sum is made in 64 bits so that a large offset cannot wrap round and pass the
            // test. A slice past the end leaves the result empty: offset 6 with length 4 in 8
            // bytes fails.
            if (int64_t(where) + length <= int64_t(all.size()))
                bytes.assign(all.begin() + where, all.begin() + where + length);
        } else {
            int32_t base = 0;
            com::check(outer->getAddress(&base));
            com::Variant raw;
            // The slice is asked for by base, offset and length, so the size of the outermost
            // entity is not needed here.
            com::check(core().server()->ReadData(address, base, where, length, 0, 0, raw.out()));
            com::check(com::variantToBytes(raw.get(), bytes));
        }
    }
    if (bytes.size() < std::size_t(length))
        kernel::raiseError(E_FAIL, addressableIid(),
                           "Failed attempting to read past end of raw data for %s.", what);
    // A server reply longer than asked is cut to the requested length.
    bytes.resize(std::size_t(length));
    return bytes;
}

}  // namespace caldata
