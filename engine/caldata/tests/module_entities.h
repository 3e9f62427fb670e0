// Entities over the module double: a symbolic tree of items at module addresses, a data server
// over it at a chosen configuration, and what the tests ask of the entities (their bytes, the
// messages one call posts).
#pragma once

#include <string>
#include <vector>

#include "addressable_fixtures.h"
#include "ambrel_fixtures.h"
#include "com/safearray.h"
#include "image/harnix.h"
#include "kernel/dictionary.h"
#include "kernel_testsupport/message_recorder.h"
#include "module_double/module_double.h"

namespace caldata::test {

// A configuration text at `level`, with the two range flags when given ("" leaves one out).
inline std::string configurationText(const std::string& level, const std::string& clipping = "",
                                      const std::string& errors = "") {
    std::string text = "<Configuration><Wend_Level>" + level + "</Wend_Level>";
    if (!clipping.empty())
        text += "<AllowValueClipping>" + clipping + "</AllowValueClipping>";
    if (!errors.empty())
        text += "<AllowErrorOnOutOfRange>" + errors + "</AllowErrorOnOutOfRange>";
    return text + "</Configuration>";
}

// What the merged dispatch answers for a name: S_OK and the DISPID, or the failure.
struct NameLookup {
    const char16_t* name;
    HRESULT hr;
    DISPID id;
};
inline void expectDispatchIds(IDispatch* dispatch, std::initializer_list<NameLookup> lookups) {
    for (const NameLookup& c : lookups) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<const OLECHAR*>(c.name))};
        DISPID id = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0x0409, &id), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(id, c.id);
        }
    }
}

class ModuleEntityTest : public AmbrelOnModuleTest {
  protected:
    explicit ModuleEntityTest(moduledouble::Link link = moduledouble::Link::J1939)
        : module_(link) {
        place("Sentinel", tagQzSymbolicType::SymDataBlock, com::Variant(int32_t(0x7F00)),
              com::Variant(int32_t(1)));
    }

    // A server over the tree on the module's device with that configuration text.
    com::Ptr<IQzAmbrel> serveWith(const std::string& configuration,
                                  tagQzByteOrder order = tagQzByteOrder::LSB) {
        harnix_ = com::create<IQzHarnix>("Halvard.QzHarnix");
        EXPECT_EQ(harnix_->put_DataSource(module_.device().as<IDispatch>().get()), S_OK);
        com::Ptr<IQzAmbrel> server = newServer();
        EXPECT_EQ(server->put_Configuration(com::Bstr(configuration)), S_OK);
        EXPECT_EQ(server->put_ByteOrder(order), S_OK);
        EXPECT_EQ(server->put_Harnix(harnix_), S_OK);
        EXPECT_EQ(server->put_SymbolicTree(tree_), S_OK);
        return server;
    }
    com::Ptr<IQzAmbrel> serve(const char* level = "Wend38") {
        return serveWith(configurationText(level));
    }
    // An item of that type at `address` of `size` bytes under `parent` (the root when null).
    com::Ptr<IQzSymbolicData> place(const std::string& name, tagQzSymbolicType type,
                                    com::Variant where, com::Variant size,
                                    IQzTreeNode* parent = nullptr) {
        com::Ptr<IQzSymbolicData> data = item(name, type);
        EXPECT_EQ(data->put_Address(where.get()), S_OK);
        EXPECT_EQ(data->put_AddressingOffset(com::Variant(int32_t(0)).get()), S_OK);
        EXPECT_EQ(data->put_Size(size.get()), S_OK);
        nodes_.push_back(add(tree_, parent, data.get()));
        return data;
    }
    // An integer item of `size` bytes, its field least significant byte first (the item's
    // own bounds follow from its ByteOrder's signed bit).
    com::Ptr<IQzSymbolicData> integer(const std::string& name, int32_t address, int32_t size,
                                      bool isSigned = false, IQzTreeNode* parent = nullptr) {
        com::Ptr<IQzSymbolicData> data = place(name, tagQzSymbolicType::SymInteger,
                                               com::Variant(address), com::Variant(size), parent);
        EXPECT_EQ(data->put_ByteOrder(isSigned ? 2 | 4 : 2), S_OK);
        EXPECT_EQ(data->put_IsSigned(isSigned ? 1 : 0), S_OK);
        return data;
    }
    template <class I = IQzCalAddressableEntity>
    static com::Ptr<I> entity(IQzAmbrel* server, const std::string& name) {
        com::Ptr<IQzCalEntity> out;
        EXPECT_EQ(server->GetEntityByName(nullptr, com::Bstr(name), out.put()), S_OK) << name;
        return out.as<I>();
    }
    // An item bound that is neither a number nor a name: the item has none.
    static void noBounds(IQzSymbolicData* data) {
        com::Variant none;
        none.ptr()->vt = VT_NULL;
        EXPECT_EQ(data->put_LowerBound(none.get()), S_OK);
        EXPECT_EQ(data->put_UpperBound(none.get()), S_OK);
    }
    static void attribute(IQzSymbolicData* data, const char* key, com::Variant value) {
        com::Variant name(key);
        ASSERT_EQ(com::Ptr<IQzSymbolicData>(data).as<IQzDictionary>()->put_Item(name.ptr(),
                                                                               value.ptr()),
                  S_OK);
    }
    // A SAFEARRAY of the items, as the configuration gives related axes.
    static com::Variant dispatchList(std::initializer_list<IQzSymbolicData*> items) {
        SAFEARRAY* list = SafeArrayCreateVector(VT_DISPATCH, 0, uint32_t(items.size()));
        int32_t i = 0;
        for (IQzSymbolicData* data : items) {
            com::Ptr<IDispatch> d = com::Ptr<IQzSymbolicData>(data).as<IDispatch>();
            EXPECT_EQ(SafeArrayPutElement(list, &i, d.get()), S_OK);
            ++i;
        }
        com::Variant out;
        out.ptr()->vt = VT_ARRAY | VT_DISPATCH;
        out.ptr()->parray = list;
        return out;
    }
    static std::vector<uint8_t> read(IUnknown* e, HRESULT expected = S_OK) {
        com::Variant value;
        EXPECT_EQ(com::Ptr<IUnknown>(e).as<IQzCalAddressableEntity>()->get_RawData(value.out()),
                  expected);
        return expected == S_OK ? bytesOf(value.get()) : std::vector<uint8_t>{};
    }
    int count(tagRequestTypeEnum type) const {
        int n = 0;
        for (const moduledouble::Call& call : module_.calls())
            if (call.type == type) ++n;
        return n;
    }

    // The messages posted while `act` runs: a refused put RawData on the 1-byte item
    // "Sentinel" marks the end.
    template <class Act>
    std::vector<kernel::testsupport::SeenMessage> postedDuring(IQzAmbrel* server, Act&& act) {
        auto sentinel = entity(server, "Sentinel");
        kernel::testsupport::MessageRecorder recorder;
        act();
        EXPECT_EQ(sentinel->put_RawData(variantOf({0, 0}).get()), E_INVALIDARG);
        SetErrorInfo(0, nullptr);
        for (std::size_t n = 1;; ++n) {
            std::vector<kernel::testsupport::SeenMessage> seen = recorder.waitFor(n);
            for (std::size_t i = 0; i < seen.size(); ++i)
                if (seen[i].identifier == MSG_DIAG_EXCEEDDATASIZE &&
                    seen[i].text.find("Sentinel") != std::string::npos)
                    return {seen.begin(), seen.begin() + std::ptrdiff_t(i)};
        }
    }

    moduledouble::ModuleDouble module_;
    com::Ptr<IQzHarnix> harnix_;
    com::Ptr<IQzSymbolicTree> tree_ = newTree();
    std::vector<com::Ptr<IQzTreeNode>> nodes_;
};

}  // namespace caldata::test
