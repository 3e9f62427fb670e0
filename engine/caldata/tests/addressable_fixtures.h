// What the addressable-entity tests share: a data server over a tree of data blocks on the
// module double's device, its entities and members, and the module accesses it caused.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ambrel_fixtures.h"
#include "com/safearray.h"
#include "image/bin_image.h"
#include "image/harnix.h"
#include "kernel/dictionary.h"
#include "module_double/module_double.h"

namespace caldata::test {

inline std::vector<uint8_t> bytesOf(const VARIANT& v) {
    std::vector<uint8_t> out;
    EXPECT_EQ(com::variantToBytes(v, out), S_OK);
    return out;
}

inline com::Variant variantOf(const std::vector<uint8_t>& bytes) {
    com::Variant out;
    EXPECT_EQ(com::byteArrayVariant(bytes, out.out()), S_OK);
    return out;
}

// A calibration image holding `blocks`, each at its address.
inline com::Ptr<IQzBinImage> imageOf(
    const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& blocks) {
    auto out = com::create<IQzBinImage>("Halvard.QzCalBinImage");
    for (const auto& [at, bytes] : blocks) {
        EXPECT_EQ(out->AddNewImage(at, int32_t(bytes.size())), S_OK);
        com::Variant data = variantOf(bytes);
        EXPECT_EQ(
            out.as<IQzBinaryDataList>()->WriteDataValues(at, 0, int32_t(bytes.size()), data.ptr()),
            S_OK);
    }
    return out;
}

class CaldataAddressable : public AmbrelOnModuleTest {
  protected:
    explicit CaldataAddressable(moduledouble::Link link = moduledouble::Link::J1939,
                             bool secured = false)
        : module_(link, secured) {}

    // The server over the tree on the module's device, at that level.
    com::Ptr<IQzAmbrel> serve(const char* level = "Wend38",
                              com::Ptr<IQzWnxDevice> device = nullptr) {
        harnix_ = com::create<IQzHarnix>("Halvard.QzHarnix");
        if (!device) device = module_.device();
        EXPECT_EQ(harnix_->put_DataSource(device.as<IDispatch>().get()), S_OK);
        com::Ptr<IQzAmbrel> server = newServer();
        EXPECT_EQ(server->put_Configuration(com::Bstr(std::string("<Wend_Level>") + level +
                                                      "</Wend_Level>")),
                  S_OK);
        EXPECT_EQ(server->put_Harnix(harnix_), S_OK);
        EXPECT_EQ(server->put_SymbolicTree(tree_), S_OK);
        return server;
    }
    // A data block item at `address` of `size` bytes under `parent` (the root when null).
    com::Ptr<IQzSymbolicData> block(const std::string& name, com::Variant where, com::Variant size,
                                    IQzTreeNode* parent = nullptr,
                                    tagQzSymbolicType type = tagQzSymbolicType::SymDataBlock) {
        com::Ptr<IQzSymbolicData> data = item(name, type);
        EXPECT_EQ(data->put_Address(where.get()), S_OK);
        EXPECT_EQ(data->put_AddressingOffset(com::Variant(int32_t(0)).get()), S_OK);
        EXPECT_EQ(data->put_Size(size.get()), S_OK);
        nodes_.push_back(add(tree_, parent, data.get()));
        return data;
    }
    static com::Ptr<IQzCalAddressableEntity> entity(IQzAmbrel* server, const char* name) {
        com::Ptr<IQzCalEntity> out;
        EXPECT_EQ(server->GetEntityByName(nullptr, com::Bstr(name), out.put()), S_OK) << name;
        return out.as<IQzCalAddressableEntity>();
    }
    // The member of `parent` named `name`, reached through the entity tree so that it shares
    // the parent's entity object (a lookup by name may make a new one).
    static com::Ptr<IQzCalAddressableEntity> member(IQzCalAddressableEntity* parent,
                                                    const std::string& name) {
        com::Ptr<IQzTreeNode> at;
        EXPECT_EQ(com::Ptr<IQzCalAddressableEntity>(parent).as<IQzTreeNode>()->get_FirstChild(
                      at.put()),
                  S_OK);
        while (at && nameOf(asEntity(at.get()).get()) != name) {
            com::Ptr<IQzTreeNode> next;
            EXPECT_EQ(at->get_Next(next.put()), S_OK);
            at = next;
        }
        return at.as<IQzCalAddressableEntity>();
    }
    static void attribute(IQzSymbolicData* data, const char* key, com::Variant value) {
        com::Variant name(key);
        ASSERT_EQ(com::Ptr<IQzSymbolicData>(data).as<IQzDictionary>()->put_Item(name.ptr(),
                                                                               value.ptr()),
                  S_OK);
    }
    int count(tagRequestTypeEnum type) const {
        int n = 0;
        for (const moduledouble::Call& call : module_.calls())
            if (call.type == type) ++n;
        return n;
    }
    static std::vector<uint8_t> read(IQzCalAddressableEntity* e, HRESULT expected = S_OK) {
        com::Variant value;
        EXPECT_EQ(e->get_RawData(value.out()), expected);
        return expected == S_OK ? bytesOf(value.get()) : std::vector<uint8_t>{};
    }

    moduledouble::ModuleDouble module_;
    com::Ptr<IQzHarnix> harnix_;
    com::Ptr<IQzSymbolicTree> tree_ = newTree();
    std::vector<com::Ptr<IQzTreeNode>> nodes_;
};

// The same on a J1708 module, whose data access prefers name-table addressing.
class CaldataAddressableJ1708 : public CaldataAddressable {
  protected:
    CaldataAddressableJ1708() : CaldataAddressable(moduledouble::Link::J1708) {}
};

}  // namespace caldata::test
