#include "win/path_case.h"

#include "base/text.h"

namespace win {

namespace fs = std::filesystem;

fs::path matchPathCase(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) return path;

    fs::path matched = path.root_path();
    const fs::path relative = path.relative_path();
    auto part = relative.begin();
    const auto end = relative.end();
    for (; part != end; ++part) {
        const fs::path exact = matched / *part;
        if (*part == "." || *part == ".." || fs::exists(fs::symlink_status(exact, ec))) {
            matched = exact;
            continue;
        }
        const std::string wanted = part->string();
        fs::path found;
        const fs::path folder = matched.empty() ? fs::path(".") : matched;
        for (fs::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
            if (base::ansiEqualNoCase(it->path().filename().string(), wanted)) {
                found = matched / it->path().filename();
                break;
            }
        }
        if (found.empty()) break;
        matched = found;
    }
    for (; part != end; ++part) matched /= *part;
    return matched;
}

}  // namespace win
