// What the symbolic-tree tests share: a foreign node that fails on request, a fixture that
// makes trees, nodes and items (test_item.h) by ProgID from the build tree's registry store
// (where the build registered Arbolt, the logger and Gaffel), and a reader for the error
// chain a failed call leaves on the thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/object.h"
#include "symtree/symbolic_tree.h"
#include "symtree_testsupport/append_node.h"
#include "test_item.h"
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"

namespace symtree::test {

// A foreign IQzTreeNode that keeps no links (so it closes no reference cycle) and fails the
// one call it is told to fail, with error information of its own.
class FailingNode
    : public com::Object<FailingNode, IQzTreeNode, com::SupportErrorInfo<IQzTreeNode>> {
  public:
    enum class Fails { Nothing, PutPrevious, DetachNode };
    explicit FailingNode(Fails fails) : fails_(fails) {}
    static constexpr HRESULT kFailure = E_ACCESSDENIED;
    static constexpr char kText[] = "the neighbour refused";

    HRESULT InsertNode(IQzTreeNode*, tagQzInsertLocation) override { return E_NOTIMPL; }
    HRESULT DetachNode() override { return result(Fails::DetachNode); }
    HRESULT get_Next(IQzTreeNode** pVal) override { return none(pVal); }
    HRESULT put_Next(IQzTreeNode*) override { return S_OK; }
    HRESULT get_Previous(IQzTreeNode** pVal) override { return none(pVal); }
    HRESULT put_Previous(IQzTreeNode*) override { return result(Fails::PutPrevious); }
    HRESULT get_FirstChild(IQzTreeNode** pVal) override { return none(pVal); }
    HRESULT put_FirstChild(IQzTreeNode*) override { return S_OK; }
    HRESULT get_Parent(IQzTreeNode** pVal) override { return none(pVal); }
    HRESULT put_Parent(IQzTreeNode*) override { return S_OK; }
    HRESULT get_SiblingCount(int32_t* pVal) override { return *pVal = 1, S_OK; }
    HRESULT get_ChildCount(int32_t* pVal) override { return *pVal = 0, S_OK; }
    HRESULT get_Data(IDispatch** pData) override { return *pData = nullptr, S_OK; }
    HRESULT put_Data(IDispatch*) override { return S_OK; }

  protected:
    ~FailingNode() = default;

  private:
    HRESULT result(Fails call) const {
        return fails_ == call ? com::setError(kFailure, kText, iidOf<IQzTreeNode>()) : S_OK;
    }
    static HRESULT none(IQzTreeNode** pVal) { return *pVal = nullptr, S_OK; }
    Fails fails_;
};

// The thread's error information and the records of its chain.
using testsupport::ChainRecord;
using testsupport::takeThreadError;
using testsupport::ThreadError;

inline std::string codeText(HRESULT hr) {
    return std::to_string(hr);
}

class SymtreeTest : public ::testing::Test {
  protected:
    SymtreeTest() { SetErrorInfo(0, nullptr); }

    static com::Ptr<IQzSymbolicTree> newTree() {
        com::Ptr<IQzSymbolicTree> tree;
        EXPECT_EQ(com::createInstance("Halvard.SymbolicTree", tree), S_OK);
        return tree;
    }
    static com::Ptr<IQzTreeNode> newNode() {
        com::Ptr<IQzTreeNode> node;
        EXPECT_EQ(com::createInstance("Halvard.TreeNode", node), S_OK);
        return node;
    }
    static com::Ptr<IQzSymbolicData> item(std::u16string_view name, int32_t id = -1) {
        return com::make<TestItem>(name, id);
    }
    // A node made by the tree, carrying a new item.
    static com::Ptr<IQzTreeNode> itemNode(IQzSymbolicTree* tree, std::u16string_view name,
                                          int32_t id = -1) {
        com::Ptr<IQzTreeNode> node;
        EXPECT_EQ(tree->CreateNode(item(name, id), node.put()), S_OK);
        return node;
    }
    // A new item node as the last child of `parent`.
    static com::Ptr<IQzTreeNode> addChild(IQzSymbolicTree* tree, IQzTreeNode* parent,
                                          std::u16string_view name, int32_t id = -1) {
        com::Ptr<IQzTreeNode> node = itemNode(tree, name, id);
        symtree::test_tree::appendChild(parent, node.get());
        return node;
    }
    // The name of the item a node carries ("<root>" for a node without one).
    static std::string nameOf(IQzTreeNode* node) {
        if (!node) return "<null>";
        com::Ptr<IDispatch> data;
        if (node->get_Data(data.put()) != S_OK || !data) return "<root>";
        com::Ptr<IQzSymbolicData> item = data.as<IQzSymbolicData>();
        com::Bstr name;
        if (!item || item->get_Name(name.out()) != S_OK) return "<no name>";
        return name.ansi();
    }
    static com::Ptr<IQzTreeNode> link(IQzTreeNode* node,
                                      HRESULT (IQzTreeNode::*get)(IQzTreeNode**)) {
        com::Ptr<IQzTreeNode> out;
        EXPECT_EQ((node->*get)(out.put()), S_OK);
        return out;
    }
    static com::Ptr<IQzTreeNode> parentOf(IQzTreeNode* n) {
        return link(n, &IQzTreeNode::get_Parent);
    }
    static com::Ptr<IQzTreeNode> firstChildOf(IQzTreeNode* n) {
        return link(n, &IQzTreeNode::get_FirstChild);
    }
    static com::Ptr<IQzTreeNode> nextOf(IQzTreeNode* n) { return link(n, &IQzTreeNode::get_Next); }
    static com::Ptr<IQzTreeNode> previousOf(IQzTreeNode* n) {
        return link(n, &IQzTreeNode::get_Previous);
    }
    // The names of a node's children, in sibling order: "A,B,C".
    static std::string childNames(IQzTreeNode* parent) {
        std::string out;
        for (com::Ptr<IQzTreeNode> c = firstChildOf(parent); c; c = nextOf(c))
            out += (out.empty() ? "" : ",") + nameOf(c);
        return out;
    }

    testsupport::BuildRootScope buildRoot_;
};

}  // namespace symtree::test
