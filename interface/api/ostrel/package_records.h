// What a generation reads from the firmware include and the protocols include, and the three
// element lists built from them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "element_table.h"

namespace ostrel {

struct Area {
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t cursor = 0;  // flash-store areas: the next free address
};

// A module: its binary and its element file.
struct ModuleFiles {
    std::filesystem::path binary;
    std::filesystem::path elements;
};

struct FirmwareInclude {
    std::string version;    // at most 31
    std::string title;      // at most 63
    std::string limitMode;  // at most 7; "REL" pages relative to each area's start
    std::filesystem::path binFile;
    std::filesystem::path cnfFile;
    uint32_t pageLimit = 0;
    uint32_t cnfStart = 0;
    uint32_t cnfLen = 0;
    std::vector<Area> protocolAreas;
    std::vector<Area> flashBlocks;
    std::vector<Area> flashStores;
    std::vector<ModuleFiles> addFiles;
};

struct ProtocolsInclude {
    std::string version;  // at most 31
    std::string title;    // at most 63
    std::filesystem::path cnfFile;
    std::filesystem::path cnfFileBin;
    std::vector<ModuleFiles> protocolFiles;
    std::vector<ModuleFiles> extendedFiles;
};

struct ElementLists {
    ElementList applications;
    ElementList configuration;
    ElementList protocols;
};

}  // namespace ostrel
