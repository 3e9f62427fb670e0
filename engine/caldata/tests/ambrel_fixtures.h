// What the data server's tests share: the build tree's registry store with the components the
// server meets (trees, configuration items, messages, logger, error chains, XML, the data
// access, the calibration image), or a root of their own with the module double's
// secured-session request, symbolic
// trees built from configuration items, and the error a failed call left on the thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "caldata/ambrel.h"
#include "caldata/ambrel_server.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/ptr.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "config/symbolic_init.h"
#include "kernel/assign_msg_group.h"
#include "kernel_testsupport/message_recorder.h"
#include "symtree_testsupport/append_node.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"

namespace caldata::test {

// The raise's text and the hops of a failed call's error chain.
inline std::vector<std::string> chainOf() {
    std::vector<std::string> out;
    for (const auto& record : testsupport::takeThreadError().chain)
        out.push_back(record.description);
    return out;
}

inline bool chainHolds(const std::string& text) {
    const std::vector<std::string> chain = chainOf();
    return std::any_of(chain.begin(), chain.end(), [&](const std::string& record) {
        return record.find(text) != std::string::npos;
    });
}

// The first `count` messages with that identifier, once they have arrived (others, posted
// before or between, are passed over).
inline std::vector<kernel::testsupport::SeenMessage> messagesWith(
    kernel::testsupport::MessageRecorder& recorder, int32_t identifier, std::size_t count = 1) {
    std::vector<kernel::testsupport::SeenMessage> out;
    for (std::size_t seen = count; out.size() < count; ++seen) {
        out.clear();
        for (const auto& message : recorder.waitFor(seen))
            if (message.identifier == identifier && out.size() < count) out.push_back(message);
    }
    return out;
}

// An enumeration's non-addressable table: rows of texts (null leaves a cell empty), row 0 the
// keys in hexadecimal, row 1 the display texts.
inline com::Variant enumerationTable(const std::vector<std::vector<const char*>>& rows) {
    const SAFEARRAYBOUND bounds[] = {{uint32_t(rows.size()), 0},
                                     {uint32_t(rows.front().size()), 0}};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    for (int32_t r = 0; r < int32_t(rows.size()); ++r)
        for (int32_t c = 0; c < int32_t(rows[r].size()); ++c) {
            if (!rows[r][c]) continue;
            const int32_t at[] = {r, c};
            com::Variant text(rows[r][c]);
            EXPECT_EQ(SafeArrayPutElement(array, at, text.ptr()), S_OK);
        }
    return com::Variant::fromArray(array);
}

inline std::string textOf(BSTR b) {
    return com::Bstr::copyOf(b).ansi();
}

class AmbrelTest : public ::testing::Test {
  protected:
    AmbrelTest() { SetErrorInfo(0, nullptr); }

    static com::Ptr<IQzAmbrel> newServer() { return com::create<IQzAmbrel>("Halvard.QzAmbrel"); }
    static com::Ptr<IQzSymbolicTree> newTree() {
        return com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
    }

    // A configuration item of that name and type.
    com::Ptr<IQzSymbolicData> item(const std::string& name,
                                   tagQzSymbolicType type = tagQzSymbolicType::SymGrouping) {
        if (!init_) init_ = com::create<IQzSymbolicInit>("Halvard.ConfigFile");
        com::Ptr<IQzSymbolicData> data;
        EXPECT_EQ(init_->CreateNewSymbolicData(com::Bstr(name), type, data.put()), S_OK);
        return data;
    }
    com::Ptr<IQzTreeNode> node(IQzSymbolicTree* tree, IQzSymbolicData* data) {
        com::Ptr<IQzTreeNode> out;
        EXPECT_EQ(tree->CreateNode(data, out.put()), S_OK);
        return out;
    }
    // A new node of that item appended as the last child of `parent` (the tree's root when
    // null).
    com::Ptr<IQzTreeNode> add(IQzSymbolicTree* tree, IQzTreeNode* parent, IQzSymbolicData* data) {
        return symtree::test_tree::appendNode(tree, parent, data);
    }
    com::Ptr<IQzTreeNode> add(IQzSymbolicTree* tree, IQzTreeNode* parent, const std::string& name,
                              tagQzSymbolicType type = tagQzSymbolicType::SymGrouping) {
        return add(tree, parent, item(name, type).get());
    }
    // A header item under "ConfigHeaders" holding `value` as its text.
    void header(IQzSymbolicTree* tree, const std::string& name, const std::string& value) {
        com::Ptr<IQzTreeNode> headers;
        if (FAILED(tree->GetDataByPathName(nullptr, com::Bstr("ConfigHeaders"), headers.put()))) {
            SetErrorInfo(0, nullptr);
            headers = add(tree, nullptr, "ConfigHeaders");
        }
        com::Ptr<IQzSymbolicData> data = item(name, tagQzSymbolicType::SymConstant);
        EXPECT_EQ(data->put_NonAddressableData(com::Variant(value).get()), S_OK);
        add(tree, headers.get(), data.get());
    }

    static std::string configurationOf(IQzAmbrel* server) {
        com::Bstr text;
        EXPECT_EQ(server->get_Configuration(text.out()), S_OK);
        return text.ansi();
    }
    static std::string nameOf(IQzCalEntity* entity, bool full = false) {
        com::Bstr name;
        EXPECT_EQ(full ? entity->get_FullName(name.out()) : entity->get_EntityName(name.out()),
                  S_OK);
        return name.ansi();
    }
    static com::Ptr<IQzTreeNode> asNode(IQzCalEntity* entity) {
        return com::Ptr<IQzCalEntity>(entity).as<IQzTreeNode>();
    }
    static com::Ptr<IQzCalEntity> asEntity(IQzTreeNode* node) {
        return com::Ptr<IQzTreeNode>(node).as<IQzCalEntity>();
    }

    testsupport::BuildRootScope root_;
    com::Ptr<IQzSymbolicInit> init_;
};

// The same in an install root of its own where the module double's secured-session request
// stands in for the device library's.
class AmbrelOnModuleTest : public AmbrelTest {
  protected:
    AmbrelOnModuleTest() {
        for (const char* library :
             {"libambrel.so", "libarbolt.so", "libquenfold.so", "libscrivel.so", "libmetadata.so",
              "libpostlet.so", "libspoorlog.so", "libgaffel.so", "libkavo_xml.so", "libharnix.so",
              "liblumbrix.so", "libbrastle.so", "libmoduledouble.so"})
            EXPECT_EQ(testsupport::registerComponent(library), S_OK) << library;
        SetErrorInfo(0, nullptr);
    }
    testsupport::TempRoot moduleRoot_{"ambrel"};
};

}  // namespace caldata::test
