// Loading a library from the program's folder first.
#include "program_libraries.h"

#include "win/install_root.h"
#include "win/path_case.h"
#include "win/path_util.h"

namespace olmstave {

// Tries the native spellings of the name in the folder it gives under folder_. The first regular
// file found decides the result, even if its load fails; without one, win::loadLibrary gets the
// name as given.
win::ModuleHandle ProgramLibraries::load(std::string_view name) const {
    const std::filesystem::path folder =
        folder_ / win::toNativePath(win::path_util::directoryOf(name));
    for (const std::string& native : win::nativeLibraryNames(name)) {
        const std::filesystem::path file = win::matchPathCase(folder / native);
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) return win::loadLibrary(file.string());
    }
    return win::loadLibrary(name);
}

}  // namespace olmstave
