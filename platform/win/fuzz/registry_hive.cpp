// A registry hive file may be damaged on disk: any bytes either parse into a tree or are
// refused as corrupt, and a parsed tree writes out as a file that reads back as the same tree.
#include "registry_tree.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace win::registry_detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RegNode root;
    if (!parseHive(text, root)) return 0;

    const std::string written = formatHive(root);
    RegNode again;
    if (!parseHive(written, again)) std::abort();
    if (formatHive(again) != written) std::abort();

    // Walk down the first child of every key, as a lookup by path does.
    std::string path;
    for (const RegNode* node = &root; !node->children.empty();
         node = node->children.front().get())
        path += (path.empty() ? "" : "\\") + node->children.front()->name;
    std::vector<std::string> parts;
    if (splitKeyPath(path, parts) && !parts.empty() && !findNode(root, parts)) std::abort();
    return 0;
}
