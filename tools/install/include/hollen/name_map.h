// The name map in memory: the user's alternative names for virtual names, as NAMEMAPKAVO.INI
// keeps them. The record owns its mappings and their texts (C heap); FreeNameMapIni frees
// them all.
#pragma once

#include <cstdint>

extern "C" {

typedef struct TNameMap {
    char* virtName;
    char* altName;
    struct TNameMap* next;
} TNameMap;

typedef struct TNameMapIni {
    int32_t version;  // the Version key; 1 for a map Hollen starts
    int32_t count;    // NoOfNameMaps
    TNameMap* maps;   // first mapping
} TNameMapIni;

}  // extern "C"
