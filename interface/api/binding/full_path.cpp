// Full-path building (contract in full_path.h).
#include "binding/full_path.h"

#include "trace/admin_trace.h"

namespace kavolib {

// Joins the three parts as given and adds only the backslash, so an empty directory yields
// "\name".
bool buildFullPath(std::string_view directory, std::string_view name, std::string_view extension,
                   std::string& out) {
    // The views must not refer to out, which is emptied before they are read.
    out.clear();
    if (name.empty()) return false;
    out = directory;
    if (out.empty() || out.back() != '\\') out += '\\';
    out += name;
    out += extension;
    if (out.size() > kMaxFullPath) out.resize(kMaxFullPath);
    admtrace::text("system1", "FullPath", admtrace::kFilePaths, "FullPath", "=", out);
    return true;
}

}  // namespace kavolib
