// The three lookups of CSymbolicTreeComponent: by name, by dotted path, by identifier.
#include <cstdint>
#include <string_view>

#include "com/bstr.h"
#include "com/com_error.h"
#include "kernel/error_report.h"
#include "node_access.h"
#include "symbolic_tree_component.h"
#include "tree_walk.h"

namespace arbolt {

namespace {
// Identifiers and their classes (the upper 16 bits) for the regions of GetDataByID.
constexpr int32_t kMaxItemId = 0x4FFFFFFF;
// For example, 0x20000005 masks to 0x20000000, the operation class.
constexpr uint32_t kIdClassMask = 0xFFFF0000u;
constexpr uint32_t kOperationClass = 0x20000000u;  // anywhere below "ConfigFile"
constexpr uint32_t kGroupClass = 0x30000000u;      // children of "ConfigGroups"

// Names compare as the C run time's wide string functions do: up to the first U+0000.
std::u16string_view textOf(BSTR text) {
    // A string view must not be built from a null pointer, so a null BSTR becomes the empty text.
    return text ? std::u16string_view(text) : u"";
}
// The view points into the Bstr's own buffer. Calls such as textOf(nameOf(item)) are sound only
// because the temporary lives to the end of the full expression; never store such a view.
std::u16string_view textOf(const com::Bstr& text) {
    return textOf(text.get());
}

// 'Q' (0x51) becomes 'q' (0x71); letters outside A to Z, such as an accented capital, stay as they
// are and match only themselves.
char16_t foldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Folding maps one unit to one unit, so texts of different length cannot match, and equal lengths
// keep b[i] in range.
bool equalFoldingAscii(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// Each lookup calls this first, so any later throw leaves the caller's pointer null.
void clearOut(IQzTreeNode** out) {
    if (!out) kernel::raiseError(E_POINTER, iidOf<IQzSymbolicTree>(), "pData parameter was NULL");
    *out = nullptr;
}

bool hasId(IQzTreeNode* node, int32_t id) {
    com::Ptr<IQzSymbolicData> item = itemOf(node);
    return item && idOf(item) == id;
}
}  // namespace

com::Ptr<IQzTreeNode> CSymbolicTreeComponent::findByName(IQzTreeNode* start,
                                                         std::u16string_view name) {
    // The false leaves the start node out of the comparison.
    return firstInPreOrder(start, false, [&](IQzTreeNode* node) {
        com::Ptr<IQzSymbolicData> item = itemOf(node);
        return item && equalFoldingAscii(textOf(nameOf(item)), name);
    });
}

HRESULT CSymbolicTreeComponent::GetDataByName(BSTR bstrName, IQzTreeNode** pData) {
    return kernel::guardMethod("CSymbolicTreeComponent::GetDataByName", kTreeClsid, [&] {
        clearOut(pData);
        // SysStringLen gives 0 for a null BSTR too, so both cases end here with a new reference to
        // the root.
        if (SysStringLen(bstrName) == 0) return root_.copyTo(pData);
        com::Ptr<IQzTreeNode> found = findByName(root_, textOf(bstrName));
        // No match is a failure, not S_OK with a null node; findInRegion relies on this.
        if (!found)
            kernel::raiseError(E_NOINTERFACE, iidOf<IQzTreeNode>(),
                               "Node named %s not found in the symbolic tree",
                               com::bstrToAnsi(bstrName).c_str());
        *pData = found.detach();
        return S_OK;
    });
}

HRESULT CSymbolicTreeComponent::GetDataByPathName(IQzTreeNode* pNode, BSTR bstrPathName,
                                                  IQzTreeNode** pData) {
    return kernel::guardMethod("CSymbolicTreeComponent::GetDataByPathName", kTreeClsid, [&] {
        clearOut(pData);
        IQzTreeNode* start = pNode ? pNode : root_.get();
        const std::u16string_view path = textOf(bstrPathName);
        const size_t dot = path.find(u'.');
        // For "A.B.C" dot is 1 and the segment "A"; without a dot, find gives npos and substr
        // takes the whole text.
        const std::u16string_view segment = path.substr(0, dot);
        for (com::Ptr<IQzTreeNode> child = firstChildOf(start); child; child = nextOf(child)) {
            com::Ptr<IQzSymbolicData> item = itemOf(child);
            if (!item || textOf(nameOf(item)) != segment) continue;
            if (dot == std::u16string_view::npos) {
                *pData = child.detach();
                return S_OK;
            }
            // The rest of the path below this child, through the tree's own interface: each
            // level that fails adds its hop to the chain.
            com::Bstr rest(path.substr(dot + 1));
            // The first matching child decides: if this call fails, later siblings with the same
            // name are not tried. With "A.B.C" it receives "B.C"; with "A." it receives an empty
            // path, which matches only a child with an empty name.
            HRESULT hr = treeInterface()->GetDataByPathName(child, rest, pData);
            com::check(hr, treeInterface(), iidOf<IQzSymbolicTree>());
            return hr;
        }
        // Reached when no child matches the segment. In a nested call the message names only the
        // remaining path, such as "B.C".
        kernel::raiseError(E_NOINTERFACE, iidOf<IQzTreeNode>(),
                           "Path named %s not found in the symbolic tree",
                           com::bstrToAnsi(bstrPathName).c_str());
    });
}

com::Ptr<IQzTreeNode> CSymbolicTreeComponent::findInSubtree(IQzTreeNode* start, int32_t id) {
    return firstInPreOrder(start, true, [&](IQzTreeNode* node) { return hasId(node, id); });
}

com::Ptr<IQzTreeNode> CSymbolicTreeComponent::findInRegion(int32_t id) {
    // 0x30000001 gives the group class and searches "ConfigGroups"; 0x20000005 and 0x00000010 both
    // search "ConfigFile", the first at any depth, the second among the children only.
    const uint32_t idClass = uint32_t(id) & kIdClassMask;
    com::Bstr regionName(idClass == kGroupClass ? u"ConfigGroups" : u"ConfigFile");
    com::Ptr<IQzTreeNode> region;
    // The region is the first node with that name at any depth, ASCII case folded, not necessarily
    // a child of the root.
    if (FAILED(treeInterface()->GetDataByName(regionName, region.put()))) {
        // The failed lookup left its error information on the thread; clearing it keeps that from
        // mixing with the report GetDataByID makes.
        SetErrorInfo(0, nullptr);  // no region: nothing found, reported below
        return nullptr;
    }
    // The loop starts at the children, so the region node itself is never a result.
    for (com::Ptr<IQzTreeNode> child = firstChildOf(region); child; child = nextOf(child)) {
        if (idClass == kOperationClass) {
            if (com::Ptr<IQzTreeNode> found = findInSubtree(child, id)) return found;
        } else if (hasId(child, id)) {
            return child;
        }
    }
    return nullptr;
}

HRESULT CSymbolicTreeComponent::GetDataByID(IQzTreeNode* pNode, int32_t ID, IQzTreeNode** pData) {
    return kernel::guardMethod("CSymbolicTreeComponent::GetDataByID", kTreeClsid, [&] {
        clearOut(pData);
        // Refusing negative values also keeps -1 from matching items that have no identifier yet.
        if (ID < 0 || ID > kMaxItemId)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzSymbolicTree>(), "ID value was invalid");
        // With a start node the identifier's class plays no part; the whole subtree is searched.
        com::Ptr<IQzTreeNode> found = pNode ? findInSubtree(pNode, ID) : findInRegion(ID);
        if (!found)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzSymbolicTree>(),
                               "Node with id %d not found in symbolic tree", ID);
        *pData = found.detach();
        return S_OK;
    });
}

}  // namespace arbolt
