// Resources built into a module: the bytes the build gave a shared library or program under a
// type and a name (CMake: kavo_resource(<target> TYPE <type> NAME <name> FILE <file>)), found
// again by module, type and name, as the platform's resource calls find them.
//
// The build puts each resource into the module's ELF section ".kavo_resources" as one record,
// integers little-endian:
//   "KAVORES1"                      8 bytes
//   length of what follows          u32
//   type, name                      zero-terminated texts
//   the resource's bytes            the rest of the record, as the file held them
// Records follow each other (zero bytes between them are skipped). Types and names are
// compared without regard to ASCII letter case; the first record that matches wins. The
// section is read from the module's file by path, without loading it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "win/library.h"

namespace win {

// The bytes of the resource, or nothing when the file has no such resource (or is no module,
// or cannot be read).
std::optional<std::vector<uint8_t>> findResource(const std::filesystem::path& moduleFile,
                                                 std::string_view type, std::string_view name);
// The same for a loaded module (nullptr: the running program).
std::optional<std::vector<uint8_t>> findResource(ModuleHandle module, std::string_view type,
                                                 std::string_view name);

}  // namespace win
