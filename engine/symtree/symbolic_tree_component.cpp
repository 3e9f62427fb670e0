// Construction, teardown, node creation and attaching of CSymbolicTreeComponent.
#include "symbolic_tree_component.h"

#include "com/bstr.h"
#include "kernel/error_report.h"
#include "node_access.h"
#include "tree_node.h"
#include "tree_walk.h"
#include "win/thread.h"

namespace arbolt {

HRESULT CSymbolicTreeComponent::finalConstruct() {
    return kernel::guardMethod("CSymbolicTreeComponent::FinalConstruct", kTreeClsid, [&] {
        logger_ = createLogger();
        com::Ptr<CSymbolicTreeNode> root;
        com::check(com::create(root));
        // root_ holds its own reference, so the node outlives the local pointer.
        root_ = root->nodeInterface();
        return S_OK;
    });
}

void CSymbolicTreeComponent::tearDown(IQzTreeNode* node) {
    // The first failing DetachNode throws out of the walk, so nodes not yet visited keep their
    // links.
    forEachInPostOrder(node, [](IQzTreeNode* each) { checkNodeCall(each->DetachNode(), each); });
}

void CSymbolicTreeComponent::finalRelease() {
    if (root_) {
        try {
            // Must run before root_ is reset: a parent and its first child hold counted references
            // to each other, so dropping root_ alone would free neither.
            tearDown(root_);
        } catch (...) {  // a release cannot fail: the teardown just ends here
            // The line is taken here, so the log entry points at this handler and not at the
            // helper.
            logTeardownFailure(__LINE__);
        }
    }
    root_.reset();
    // Goes last, because the handler above still needs the logger.
    logger_.reset();
}

void CSymbolicTreeComponent::logTeardownFailure(int32_t line) noexcept {
    if (!logger_) return;
    com::Bstr text("CSymbolicTreeComponent::FinalRelease COM exception");
    com::Bstr file(kernel::sourceBaseName(__FILE__));
    logger_->LogMessage(text, QzLowLevel, int32_t(QzLogStructures), file, line,
                        int32_t(win::currentThreadId()));
}

HRESULT CSymbolicTreeComponent::CreateNode(IQzSymbolicData* pData, IQzTreeNode** pNode) {
    return kernel::guardMethod("CSymbolicTreeComponent::CreateNode", kTreeClsid, [&] {
        // Checked before the write below; every later failure then leaves the caller with a null
        // node.
        if (!pNode)
            kernel::raiseError(E_POINTER, iidOf<IQzSymbolicTree>(), "pNode parameter was NULL");
        *pNode = nullptr;
        com::Ptr<CSymbolicTreeNode> node;
        com::check(com::create(node));
        // Tested only after the creation, so a node that cannot be made is reported even for a
        // null pData.
        if (!pData) return S_OK;  // the new node goes again at once
        // The caller sees E_INVALIDARG whatever code put_Data returned.
        if (FAILED(node->put_Data(pData)))
            kernel::raiseError(E_INVALIDARG, iidOf<IQzSymbolicTree>(), "Unable to create new node");
        *pNode = com::Ptr<IQzTreeNode>(node->nodeInterface()).detach();
        return S_OK;
    });
}

HRESULT CSymbolicTreeComponent::AddToTree(IQzTreeNode* pNode) {
    return kernel::guardMethod("CSymbolicTreeComponent::AddToTree", kTreeClsid, [&] {
        if (!pNode)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzSymbolicTree>(), "pNode parameter was NULL");
        // The root does the linking, so a failure carries the root's error information, and this
        // method's guard adds its hop.
        checkNodeCall(root_->InsertNode(pNode, tagQzInsertLocation::Child), root_);
        return S_OK;
    });
}

}  // namespace arbolt
