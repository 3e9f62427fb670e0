// Where an addressable entity lives: the addressing mode, location and offset, from its item,
// from other entities (relative addresses and offsets), from the data access's preferred mode,
// from the module (pointer items) and from its place inside arrays and structures; and the
// entity's copy of the data server's configuration. A relative chain that comes back to an
// entity already being resolved fails instead of recursing.
#include <string>

#include "addressable_entity.h"
#include "ambrel.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "device/wnx_device.h"
#include "device_configuration_xml.h"
#include "entity_configuration.h"
#include "entity_messages.h"
#include "item_values.h"
#include "kernel/dictionary.h"
#include "kernel/error_report.h"
#include "util/byte_order.h"
#include "xml/classes.h"
#include "xml/dom.h"

namespace caldata {

namespace {

constexpr const char* kLocationSignature = "HRESULT CAddressableEntity::GetLocation()";
constexpr const char* kOffsetSignature = "HRESULT CAddressableEntity::GetAddressOffset()";

tagQzSymbolicType typeOf(IQzCalEntity* entity) {
    tagQzSymbolicType type{};
    com::check(entity->get_EntityType(&type));
    return type;
}

}  // namespace

// The chain is a linked list of stack objects, one for each entity being resolved, the newest in
// front. If A is relative to B and B to A, B receives the chain A, then A is asked again with B,
// A, finds its own node there and raises. A link has to outlive only the nested call that it is
// passed to.
AddressableCore::Location AddressableCore::GetLocation(const ResolvingChain* outer) {
    return kernel::guardRoutine("CAddressableEntity::GetLocation", [&] {
        // Entities are made anew by each lookup, so a loop is seen by the nodes on the chain.
        for (const ResolvingChain* at = outer; at; at = at->outer)
            if (at->node == core().node())
                kernel::raiseError(E_FAIL, addressableIid(),
                                   "Circular reference in relative address entity");
        return resolveLocation(ResolvingChain{core().node(), outer});
    });
}

// Works in a fixed order: mode and location from the cache or the item, then the offset, then the
// pointer read for items that need one, and the cache last. Each step builds on the one before,
// for instance the offset on relative_ and the pointer read on the mode and location.
AddressableCore::Location AddressableCore::resolveLocation(const ResolvingChain& chain) {
    Location at;
    // The same condition guards the cached offset in GetAddressOffset, so mode, location and
    // offset come from the cache together or are all worked out again. A volatile entity does not
    // use the cache even when it is filled.
    const bool fromCache = locationKnown_ && cacheMode_ != dataVolatile;
    com::Ptr<IQzSymbolicData> item = core().GetSymbolicData();
    if (fromCache) {
        at.mode = locationCache_.mode;
        at.location = locationCache_.location;
    } else {
        com::Variant value;
        com::check(item->get_Address(value.out()));
        if (value.vt() == VT_BSTR) {
            // Has to be set before the offset is worked out, because GetAddressOffset and
            // GetOffsetInContainer treat the place in a structure differently for relative
            // entities.
            relative_ = true;
            const std::u16string name = com::Bstr::copyOf(value.get().bstrVal).str();
            const std::string nameText = com::Bstr(name).ansi();
            std::string mode = attributeText(item.get(), "addressMode");
            // An address given as a name without an addressMode attribute is taken as relative to
            // the named entity's address.
            if (mode.empty()) mode = "addressRelative";
            com::Ptr<IQzCalEntity> named = GetNamedNode(name);
            if (mode == "addressRelative") {
                auto target = named.as<IQzCalAddressableEntity>();
                if (!target)
                    postAndRaise(core().group(), MSG_DIAG_ADDRESSERROR, kLocationSignature,
                                 "The address relative address parameter could not be found. "
                                 "Parameter name: " + nameText,
                                 E_FAIL, "Could not find relative address entity.");
                // One of this component's entities is asked directly, under its lock, with the
                // chain, so that a loop back to an entity on it is seen.
                if (AddressableCore* other = addressableOf(target.get())) {
                    std::lock_guard hold(other->lock());
                    // Takes over the target's offset along with its mode and location;
                    // GetAddressOffset receives that offset below as its starting value.
                    at = other->GetLocation(&chain);
                } else {
                    com::check(target->GetLocation(&at.mode, &at.location, &at.offset));
                }
            } else if (mode == "valueRelative") {
                auto* reading = dynamic_cast<ValueReading*>(EntityCore::coreOf(named.get()));
                if (!reading)
                    postAndRaise(core().group(), MSG_DIAG_ADDRESSERROR, kLocationSignature,
                                 "The value relative address parameter could not be found. "
                                 "Parameter name: " + nameText,
                                 E_FAIL, "Could not find relative value entity.");
                // The named entity's scaled value itself is the location here, not the place where
                // that entity lives. The conversion drops the fraction, so 4096.7 gives 4096.
                at.location = int32_t(reading->scaledFloat());
            } else {
                postAndRaise(core().group(), MSG_DIAG_ADDRESSERROR, kLocationSignature,
                             "Unknown relative address mode. Mode: " + mode, E_INVALIDARG,
                             "Unknown relative address mode.");
            }
        } else {
            int32_t number = 0;
            // An item without an address (VT_EMPTY) stands at address 0: the data access's
            // preferred mode places it, as it does an item whose address is 0.
            const bool numeric = value.vt() == VT_EMPTY || numberOf(value.get(), &number);
            // An address that is not 0 keeps this mode, as does any item when there is no harnix.
            // Only an item at 0 or without an address is placed by the preferred mode.
            int32_t preferred = address;
            if (harnix() && numeric && number == 0) {
                preferred = preferredMode();
                if (preferred == nameTableName) {
                    // wendLevel_ is filled from the server's configuration, so it has to be
                    // brought up to date before it is compared.
                    cacheConfiguration();
                    if (wendLevel_ == "Wend45") preferred = parameterID;
                }
            }
            switch (preferred) {
                case parameterID: {
                    int32_t id = 0;
                    com::check(item->get_ID(&id));
                    // Keeps the low 28 bits of the ID and clears the top four: 0x12345678 becomes
                    // 0x02345678.
                    at.location = id & 0x0FFFFFFF;
                    at.mode = parameterID;
                    break;
                }
                case indexTableNumber:
                    com::check(item->get_IndexTable(&at.location));
                    at.mode = indexTableNumber;
                    break;
                case nameTableName:
                    com::check(item->get_NameTableName(&at.location));
                    at.mode = nameTableName;
                    break;
                case address:
                    // A value that is no number ends here, since the preferred mode is consulted
                    // only for numeric addresses and the mode is therefore still address.
                    if (!numeric)
                        postAndRaise(core().group(), MSG_DIAG_ADDRESSERROR, kLocationSignature,
                                     "The address property contains an unsupported VARIANT type.",
                                     E_INVALIDARG,
                                     "The address property contains an unsupported VARIANT "
                                     "type.");
                    at.mode = address;
                    at.location = number;
                    break;
                default:
                    postAndRaise(core().group(), MSG_DIAG_ADDRESSERROR, kLocationSignature,
                                 "The preferred addressing mode is not supported. Mode: " +
                                     std::to_string(preferred),
                                 E_INVALIDARG,
                                 "The specified preferred addressing mode is not supported.");
            }
        }
    }
    // For an address-relative item the argument is the target's offset. With a cached location the
    // call returns the cached offset and ignores the argument.
    at.offset = GetAddressOffset(at.offset);

    // Pointer items: the location is read from the module.
    const uint8_t fileType = configFileType();
    const tagQzAddressingMode preferredNow = preferredMode();
    // In this method the protocol decides only whether more file types are read through a pointer.
    // That read is skipped for indexTableNumber, so fetching the protocol is skipped for it too.
    if (!deviceProtocolRead_ && preferredNow != indexTableNumber && harnix()) ReadDeviceProtocol();
    // Replaces the mode and location with the address stored in the module at the given place. The
    // offset worked out above is left alone, so it applies to the address pointed to and not to
    // the pointer, which is read at offset 0.
    auto readPointer = [&](tagQzAddressingMode mode, int32_t location) {
        com::Variant data;
        com::check(core().server()->ReadData(mode, location, 0, 2, timeout_, retry_, data.out()));
        std::vector<uint8_t> bytes;
        com::check(com::variantToBytes(data.get(), bytes));
        if (bytes.size() < 2)
            kernel::raiseError(E_FAIL, addressableIid(),
                               "Unable to get the raw data for the current entity.");
        tagQzByteOrder serverOrder{}, itemOrder{};
        com::check(core().server()->get_ByteOrder(&serverOrder));
        int32_t order = 0;
        com::check(item->get_ByteOrder(&order));
        itemOrder = tagQzByteOrder(order);
        // The two bytes are first put together with the lower one in front, so 0x34 0x12 gives
        // 0x1234, and then converted from the server's byte order to the item's.
        const uint32_t value = util::ConvertByteOrder(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8,
                                                      2, uint32_t(serverOrder), uint32_t(itemOrder),
                                                      util::kOrderLsb);
        at.mode = address;
        at.location = int32_t(value);
    };
    const bool noCrc16 = deviceProtocol_ == "BRASTLE_MFPJ1708_16_NOCRC";
    // A cached location has already been followed. Following it again would take the data it
    // points to for another pointer, so both pointer branches leave cached locations as they are.
    if (fileType == 'R' && !fromCache) {
        auto second = harnix().as<IQzHarnix2>();
        if (!second) kernel::raiseError(E_FAIL, addressableIid(), "Unable to find the location.");
        com::Variant offsetValue;
        // The item's own offset is fetched again because GetAddressOffset has put the related axis
        // in its place for this file type. Here it helps to find the pointer, whose two bytes then
        // give the location.
        com::check(item->get_AddressingOffset(offsetValue.out()));
        int32_t pointerOffset = 0;
        numberOf(offsetValue.get(), &pointerOffset);
        int32_t pointer = 0;
        com::check(second->GetAddress(at.mode, at.location, pointerOffset, core().server(),
                                      &pointer));
        readPointer(address, pointer);
    } else if (fileType == 'O' || (noCrc16 && (fileType == 'T' || fileType == 'X' ||
                                               fileType == 'Y' || fileType == 'Z'))) {
        // Here the item's own mode and location say where the pointer is, without a detour through
        // GetAddress.
        if (!fromCache && preferredNow != indexTableNumber) readPointer(at.mode, at.location);
    }
    // The flag is set last. GetAddressOffset tests it too, and had it been set before that call,
    // the offset would have come from a cache not yet filled for this entity. The location stored
    // is the one after the pointer read.
    if (cacheMode_ != dataVolatile) {
        locationCache_.mode = at.mode;
        locationCache_.location = at.location;
        locationKnown_ = true;
    }
    return at;
}

// The incoming offset is only a starting value: a lengthRelative offset adds to it, while a
// valueRelative or numeric one replaces it. The place inside an array or structure is added
// afterwards, and the sum is what gets cached.
int32_t AddressableCore::GetAddressOffset(int32_t offset) {
    com::Ptr<IQzSymbolicData> item = core().GetSymbolicData();
    com::Variant value;
    // The cached offset is the whole one, its place in the container included: an element
    // keeps the offset of the element it last resolved until its location cache is cleared.
    if (locationKnown_ && cacheMode_ != dataVolatile) return locationCache_.offset;
    com::check(item->get_AddressingOffset(value.out()));
    if (value.vt() == VT_BSTR) {
        relative_ = true;
        const std::u16string name = com::Bstr::copyOf(value.get().bstrVal).str();
        const std::string nameText = com::Bstr(name).ansi();
        com::Ptr<IQzCalEntity> named = GetNamedNode(name);
        // Unlike addressMode, this attribute has no default: a named offset without a mode ends in
        // the error branch.
        const std::string mode = attributeText(item.get(), "offsetMode");
        if (mode == "valueRelative") {
            auto* reading = dynamic_cast<ValueReading*>(EntityCore::coreOf(named.get()));
            if (!reading)
                postAndRaise(core().group(), MSG_DIAG_OFFSETERROR, kOffsetSignature,
                             "The value relative offset parameter could not be found. "
                             "Parameter name: " + nameText,
                             E_FAIL, "Could not find value relative offset entity.");
            offset = int32_t(reading->scaledFloat());
        } else if (mode == "lengthRelative") {
            auto target = named.as<IQzCalAddressableEntity>();
            if (!target)
                postAndRaise(core().group(), MSG_DIAG_OFFSETERROR, kOffsetSignature,
                             "The length relative offset parameter could not be found. "
                             "Parameter name: " + nameText,
                             E_FAIL, "Could not find length relative offset entity.");
            int32_t size = 0;
            com::check(target->get_Size(&size));
            // Places the item behind the named entity's bytes: a starting offset of 4 and a size
            // of 8 give 12.
            offset += size;
        } else {
            postAndRaise(core().group(), MSG_DIAG_OFFSETERROR, kOffsetSignature,
                         "The relative offset mode is not supported. Mode: " + mode, E_INVALIDARG,
                         "The relative offset mode is not supported.");
        }
    } else if (int32_t number = 0; numberOf(value.get(), &number)) {
        offset = number;
        // For this file type the number only has to be readable; the related axis is used in its
        // place.
        if (configFileType() == 'R') {
            int32_t axis = 0;
            com::check(item->get_RelatedAxis(&axis));
            offset = int32_t(uint32_t(axis));
        }
    } else {
        postAndRaise(core().group(), MSG_DIAG_OFFSETERROR, kOffsetSignature,
                     "The offset property contains an unsupported VARIANT type.", E_INVALIDARG,
                     "The offset property contains an unsupported VARIANT type.");
    }
    VARIANT_BOOL inArray = VARIANT_FALSE, inStructure = VARIANT_FALSE;
    com::check(core().entity()->get_IsArrayDescendent(&inArray));
    com::check(core().entity()->get_IsStructDescendent(&inStructure));
    // Array descendants get their place in the container even when they are relative. For an
    // entity inside a structure but no array, a relative address or offset already decides the
    // place, so nothing is added.
    if (inArray || (inStructure && !relative_)) {
        const int32_t d = GetOffsetInContainer(core().entity());
        bool structInArray = false;
        com::Ptr<IQzTreeNode> parent;
        com::check(core().node()->get_Parent(parent.put()));
        if (parent) {
            com::Ptr<IQzSymbolicData> parentItem = core().GetSymbolicData(parent.get());
            com::Ptr<IQzTreeNode> grand;
            com::check(parent->get_Parent(grand.put()));
            tagQzSymbolicType a{}, b{};
            com::Ptr<IQzSymbolicData> grandItem =
                grand ? core().GetSymbolicData(grand.get()) : nullptr;
            // True when the node is a member of a structure that is itself an array element. Both
            // types must be readable; otherwise the node is treated like any other array
            // descendant.
            structInArray = parentItem && grandItem && SUCCEEDED(parentItem->get_Type(&a)) &&
                            SUCCEEDED(grandItem->get_Type(&b)) &&
                            a == tagQzSymbolicType::SymStructure && b == tagQzSymbolicType::SymArray;
        }
        // A relative member of a structure in an array leaves out its container offset, whereas a
        // relative entity standing directly in an array still gets it.
        if (!(structInArray && relative_)) offset += d;
    }
    locationCache_.offset = offset;
    return offset;
}

// Adds up the entity's distance from the start of its container, calling itself for the parent
// when that lies in an array too. relative_ is the flag of the object the first call was made on,
// also while the recursion looks at outer entities.
int32_t AddressableCore::GetOffsetInContainer(IQzCalEntity* entity) {
    if (!entity)
        kernel::raiseError(E_POINTER, addressableIid(), "Input IQzCalEntity pointer is null.");
    int32_t r = 0;
    com::Ptr<IQzTreeNode> parentNode;
    com::check(com::Ptr<IQzCalEntity>(entity).as<IQzTreeNode>()->get_Parent(parentNode.put()));
    auto parent = parentNode.as<IQzCalEntity>();
    // At the top of the tree, or below a node that is no calibration entity, there is no container
    // and so no distance.
    if (!parent) return 0;
    VARIANT_BOOL parentInArray = VARIANT_FALSE, parentInStructure = VARIANT_FALSE;
    com::check(parent->get_IsArrayDescendent(&parentInArray));
    com::check(parent->get_IsStructDescendent(&parentInStructure));
    if (parentInArray) r = GetOffsetInContainer(parent.get());
    // What the outer containers contributed is kept only if the parent lies in a structure or this
    // entity is relative; otherwise counting starts afresh at the direct parent.
    if (!parentInStructure && !relative_) r = 0;
    const tagQzSymbolicType parentType = typeOf(parent.get());
    EntityCore* parentCore = EntityCore::coreOf(parent.get());
    if (parentType == tagQzSymbolicType::SymArray) {
        com::Ptr<IQzSymbolicData> parentItem = parentCore->GetSymbolicData();
        com::Variant size;
        com::check(parentItem->get_Size(size.out()));
        uint8_t parentFileType = 0;
        com::check(parentItem->get_ConfigFileType(&parentFileType));
        // An array item without a size can shift its elements by 2. The legacy_style attribute
        // decides when it is present, even if it says no; the file type is asked only when it is
        // absent. With the shift, the element at index 3 with a size of 4 lies at 2 + 4 * 3 = 14.
        if (size.vt() == VT_EMPTY || size.vt() == VT_NULL) {
            if (hasAttribute(parentItem.get(), "legacy_style")) {
                if (truthOf(attribute(parentItem.get(), "legacy_style"))) r += 2;
            } else if (parentFileType == 13 || parentFileType == 'X' || parentFileType == 'Y' ||
                       parentFileType == 'T') {
                r += 2;
            }
        }
        auto* array = dynamic_cast<ArrayLayout*>(parentCore);
        // Without a layout there is no index to count with, so only what has been gathered so far
        // is returned.
        if (!array) return r;
        const int32_t i = array->relativeIndex();
        EntityCore* own = EntityCore::coreOf(entity);
        uint8_t ownFileType = 0;
        if (own && own->GetSymbolicData())
            com::check(own->GetSymbolicData()->get_ConfigFileType(&ownFileType));
        // Structure elements take their distance from the array. Those with file type 16, those of
        // a relative entity and all other kinds of element use their own size times the index.
        if (typeOf(entity) == tagQzSymbolicType::SymStructure && ownFileType != 16 && !relative_) {
            r += array->elementOffset();
        } else {
            int32_t size = 0;
            com::check(com::Ptr<IQzCalEntity>(entity).as<IQzCalAddressableEntity>()->get_Size(&size));
            r += size * i;
        }
    } else if (parentType == tagQzSymbolicType::SymStructure && !relative_) {
        // Members count from the start of their structure, so the outer distance is dropped. A
        // relative entity does not come here and keeps the outer distance as its result.
        r = 0;
        uint8_t parentFileType = 0;
        com::check(parentCore->GetSymbolicData()->get_ConfigFileType(&parentFileType));
        if (parentFileType == 0xFF) r = 2;
        com::Ptr<IQzTreeNode> sibling;
        com::check(com::Ptr<IQzCalEntity>(entity).as<IQzTreeNode>()->get_Previous(sibling.put()));
        // Adds the sizes of the members in front, with no padding between them: behind members of
        // 1, 2 and 4 bytes the next one lies at 7, or at 9 when the structure's file type is 0xFF.
        // Siblings that are not addressable take no room.
        while (sibling) {
            if (auto member = sibling.as<IQzCalAddressableEntity>()) {
                int32_t size = 0;
                com::check(member->get_Size(&size));
                r += size;
            }
            com::Ptr<IQzTreeNode> before;
            com::check(sibling->get_Previous(before.put()));
            sibling = std::move(before);
        }
    }
    return r;
}

// Splits the name into a scope and a path, climbs from this entity to the nearest node named like
// the scope and descends from there along the path. If no such node exists, the server is asked
// for the path and then the core for the full name.
com::Ptr<IQzCalEntity> AddressableCore::GetNamedNode(std::u16string_view name) {
    return kernel::guardRoutine("CAddressableEntity::GetNamedNode", [&]() -> com::Ptr<IQzCalEntity> {
        if (name.empty())
            kernel::raiseError(E_INVALIDARG, addressableIid(), "Named node not specified.");
        if (!GetContainer()) return core().GetNamedNode(name);
        std::u16string_view scope, path;
        // Anything up to and including the prefix is dropped. "ConfigFile.A.B.C" gives scope A and
        // path B.C, "ConfigFile.A" gives A for both, and without the prefix "A.B" gives scope A
        // and path B.
        if (const std::size_t at = name.find(u"ConfigFile."); at != std::u16string_view::npos) {
            const std::u16string_view rest = name.substr(at + 11);
            const std::size_t dot = rest.find(u'.');
            scope = rest.substr(0, dot);
            path = dot == std::u16string_view::npos ? scope : rest.substr(dot + 1);
        } else if (const std::size_t dot = name.find(u'.'); dot != std::u16string_view::npos) {
            scope = name.substr(0, dot);
            path = name.substr(dot + 1);
        } else {
            scope = path = name;
        }
        com::Ptr<IQzTreeNode> at(core().entity() ? com::Ptr<IQzCalEntity>(core().entity())
                                                       .as<IQzTreeNode>()
                                                 : nullptr);
        auto nameOf = [&](IQzTreeNode* node) {
            com::Bstr text;
            if (auto entity = com::Ptr<IQzTreeNode>(node).as<IQzCalEntity>())
                com::check(entity->get_EntityName(text.out()));
            return text.str();
        };
        // The entity itself is compared first, so a scope can name it as well as one of its
        // ancestors. Nodes that are no entities have an empty name and are climbed past.
        while (at && nameOf(at.get()) != scope) {
            com::Ptr<IQzTreeNode> up;
            com::check(at->get_Parent(up.put()));
            at = std::move(up);
        }
        if (at) {
            // A name of one part stands for the scope node itself, so there is nothing to descend
            // to.
            if (path == scope) return at.as<IQzCalEntity>();
            std::u16string_view rest = path;
            while (!rest.empty()) {
                const std::size_t dot = rest.find(u'.');
                const std::u16string_view component = rest.substr(0, dot);
                rest = dot == std::u16string_view::npos ? std::u16string_view{}
                                                         : rest.substr(dot + 1);
                com::Ptr<IQzTreeNode> child;
                com::check(at->get_FirstChild(child.put()));
                while (child && nameOf(child.get()) != component) {
                    com::Ptr<IQzTreeNode> next;
                    com::check(child->get_Next(next.put()));
                    child = std::move(next);
                }
                if (!child) {
                    // A missing last part returns null, which lets the caller report the parameter
                    // with its own message; a missing part before it raises, because the rest of
                    // the path cannot be followed.
                    if (rest.empty()) return nullptr;
                    kernel::raiseError(E_POINTER, addressableIid(), "Named node not found.");
                }
                at = std::move(child);
            }
            return at.as<IQzCalEntity>();
        }
        com::Ptr<IQzCalEntity> found;
        if (SUCCEEDED(core().server()->GetEntityByName(nullptr, com::Bstr(path), found.put())) &&
            found)
            return found;
        // Clears the error information that the failed server lookup may have left on the thread,
        // so that it is not taken for the result of the lookup that follows.
        SetErrorInfo(0, nullptr);
        return core().GetNamedNode(name);
    });
}

// Reads the configuration again only when the server's generation differs from the one remembered.
// A server that is not a CQzAmbrel is logged but still read through its interface.
void AddressableCore::cacheConfiguration() {
    CQzAmbrel* server = CQzAmbrel::serverBehind(core().server());
    if (!server)
        if (IQzLog* logger = entityLogger())
            logger->LogMessage(com::Bstr("Fatal error found in cacheConfiguration, cannot cast to "
                                         "CQzAmbrel."),
                               QzLowLevel, QzLogError, com::Bstr("AddressableEntity"), __LINE__, 0);
    // Without a generation to compare, the configuration is read every time.
    if (configurationRead_ && server && server->configurationGeneration() == configurationGeneration_)
        return;
    com::Bstr text;
    com::check(core().server()->get_Configuration(text.out()));
    EntityConfiguration read;
    if (!readEntityConfiguration(text.ansi(), &read))
        kernel::raiseError(E_FAIL, addressableIid(),
                           "Unable to get the Wend Level node from the configuration.");
    // Nothing is stored until the text was read in full, so after a failure the earlier values and
    // generation stand and the next call tries again.
    wendLevel_ = read.wendLevel;
    allowValueClipping_ = read.allowValueClipping;
    allowErrorOnOutOfRange_ = read.allowErrorOnOutOfRange;
    configurationRead_ = true;
    if (server) configurationGeneration_ = server->configurationGeneration();
}

// Walks the device configuration by position, not by element name, and keeps the text of one
// element as the protocol.
void AddressableCore::ReadDeviceProtocol() {
    com::Ptr<IDispatch> source;
    com::check(harnix()->get_DataSource(source.put()));
    auto device = source.as<IQzWnxDevice>();
    // An image has no instruction protocol: it has no pointer items to follow either.
    if (!device) {
        // Marks the work as done with whatever protocol text is held, so that later resolutions do
        // not ask the data source again.
        deviceProtocolRead_ = true;
        return;
    }
    com::Ptr<IXMLDOMElement> root = deviceConfigurationRoot(device.get());
    if (!root)
        kernel::raiseError(E_FAIL, addressableIid(),
                           "Failed to load the WNX DeviceConfiguration XML!");
    // The element wanted is the second child of the root's first child. Each step is taken only if
    // the one before found a node; when one is missing the flag stays unset, and the next
    // resolution looks again.
    com::Ptr<IXMLDOMNode> protocol, link, instruction;
    com::check(root->get_firstChild(protocol.put()));
    if (protocol) com::check(protocol->get_firstChild(link.put()));
    if (link) com::check(link->get_nextSibling(instruction.put()));
    if (instruction) {
        com::Bstr text;
        com::check(instruction->get_text(text.out()));
        deviceProtocol_ = text.ansi();
        deviceProtocolRead_ = true;
    }
}

}  // namespace caldata
