// A second process for the registry store's cross-process tests. The install root comes
// from $KAVO_ROOT, which the test sets before starting it.
//
//   win_registry_tool set <key> <name> <text>     writes a REG_SZ value under HKLM
//   win_registry_tool get <key> <name>            prints the REG_SZ value, exit 1 if missing
//   win_registry_tool fill <key> <prefix> <count> writes <prefix><i> = i for i < count
//   win_registry_tool has-key <key>               exit 0 when the key opens, else 1
#include "win/registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string command = argv[1];
    win::RegKey key;
    if (command == "set" && argc == 5) {
        if (win::RegKey::create(win::RegHive::LocalMachine, argv[2], key) != 0) return 1;
        return key.setString(argv[3], argv[4]) == 0 ? 0 : 1;
    }
    if (command == "get" && argc == 4) {
        std::string value;
        if (win::RegKey::open(win::RegHive::LocalMachine, argv[2], key) != 0 ||
            key.queryString(argv[3], value) != 0)
            return 1;
        std::fputs(value.c_str(), stdout);
        return 0;
    }
    if (command == "fill" && argc == 5) {
        if (win::RegKey::create(win::RegHive::LocalMachine, argv[2], key) != 0) return 1;
        int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i)
            if (key.setDword(std::string(argv[3]) + std::to_string(i), uint32_t(i)) != 0)
                return 1;
        return 0;
    }
    if (command == "has-key" && argc == 3)
        return win::RegKey::open(win::RegHive::LocalMachine, argv[2], key) == 0 ? 0 : 1;
    return 2;
}
