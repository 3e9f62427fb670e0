/*
 * Finds, removes and moves keys in the tree. Names compare without regard to ANSI case, and the
 * first match in order wins. splitKeyPath cuts a path into the parts that findNode walks down, and
 * graftVolatileKeys cuts the volatile subtrees out of one tree and uses findNode to hang them
 * under the same parents in another.
 */
#include "registry_tree.h"

#include "base/text.h"

#include <algorithm>

namespace win::registry_detail {
namespace {

constexpr size_t kMaxKeyNameLength = 255;

// Collects the topmost volatile subtrees below node, each with the path of its parent.
void takeVolatile(RegNode& node, std::vector<std::string>& path,
                  std::vector<std::pair<std::vector<std::string>, std::unique_ptr<RegNode>>>& out) {
    for (auto& child : node.children) {
        if (child->isVolatile) {
            out.emplace_back(path, std::move(child));
        } else {
            path.push_back(child->name);
            takeVolatile(*child, path, out);
            path.pop_back();
        }
    }
    // The moves above leave null slots, cleared only here so the loop never walks a list that
    // shrinks.
    std::erase(node.children, nullptr);
}

}  // namespace

RegNode* RegNode::findChild(std::string_view childName) const {
    for (const auto& child : children)
        if (base::ansiEqualNoCase(child->name, childName)) return child.get();
    return nullptr;
}

RegValue* RegNode::findValue(std::string_view valueName) {
    for (auto& value : values)
        if (base::ansiEqualNoCase(value.name, valueName)) return &value;
    return nullptr;
}

bool RegNode::removeChild(std::string_view childName) {
    auto it = std::find_if(children.begin(), children.end(), [&](const auto& child) {
        return base::ansiEqualNoCase(child->name, childName);
    });
    if (it == children.end()) return false;
    children.erase(it);
    return true;
}

bool splitKeyPath(std::string_view path, std::vector<std::string>& parts) {
    parts.clear();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) {
            if (end - start > kMaxKeyNameLength || parts.size() == kMaxKeyDepth) return false;
            parts.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return true;
}

RegNode* findNode(RegNode& root, const std::vector<std::string>& parts) {
    RegNode* node = &root;
    for (const auto& part : parts) {
        node = node->findChild(part);
        if (!node) return nullptr;
    }
    return node;
}

void graftVolatileKeys(RegNode& from, RegNode& to) {
    std::vector<std::pair<std::vector<std::string>, std::unique_ptr<RegNode>>> subtrees;
    std::vector<std::string> path;
    takeVolatile(from, path, subtrees);
    for (auto& [parentPath, subtree] : subtrees) {
        RegNode* parent = findNode(to, parentPath);
        // A subtree whose parent is gone, or whose name the new tree already has there, is dropped
        // with subtrees; from has lost it either way.
        if (parent && !parent->findChild(subtree->name))
            parent->children.push_back(std::move(subtree));
    }
}

}  // namespace win::registry_detail
