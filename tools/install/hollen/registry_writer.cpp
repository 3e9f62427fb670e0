// The NT 4 registry writer and Hollen's keys (contract in registry_writer.h).
#include "registry_writer.h"

#include "base/byte_order.h"
#include "hollen/kavo_type.h"
#include "hollen/log.h"
#include "win/error.h"
#include "win/registry.h"

namespace hollen {
namespace {

using win::RegHive;
using win::RegKey;

// Relative to HKLM. The trailing backslash lets callers append a key name directly.
constexpr const char* kServices = "System\\CurrentControlSet\\Services\\";
constexpr size_t kCompareBuffer = 256;

// A value that is missing or cannot be read counts as different, so writeValues then writes it.
bool sameAsStored(const RegKey& key, const RegistryValue& value) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (key.queryValue(value.name, type, data) != win::ERROR_SUCCESS) return false;
    // A longer stored value counts as different without being compared, so it is written again
    // even if its bytes are equal.
    if (data.size() > kCompareBuffer) return false;  // more than the compare buffer holds
    return type == value.type && data == value.data;
}

}  // namespace

// The bytes are stored low byte first: 0x1000 becomes 00 10 00 00.
RegistryValue dwordValue(std::string_view name, uint32_t value) {
    std::vector<uint8_t> data(4);
    base::writeLe32(data.data(), value);
    return {std::string(name), win::REG_DWORD, data};
}

// The terminating zero is part of the data, so "kavo" takes 5 bytes. The comparison with the
// stored value includes it.
RegistryValue textValue(std::string_view name, std::string_view text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return {std::string(name), win::REG_SZ, data};
}

bool writeValues(std::string_view keyPath, const std::vector<RegistryValue>& values,
                 int32_t* changed) {
    RegKey existing;
    // Must come before the create call, which also succeeds for an existing key and so would not
    // show whether the key is new.
    bool existed = RegKey::open(RegHive::LocalMachine, keyPath, existing) == win::ERROR_SUCCESS;
    RegKey key;
    if (RegKey::create(RegHive::LocalMachine, keyPath, key) != win::ERROR_SUCCESS) return false;
    // Once true it stays true, and the remaining values are written without a comparison. If only
    // the second of three values differs, the first is left alone and the second and third are
    // written.
    bool writing = !existed;
    for (const RegistryValue& value : values) {
        if (!writing && sameAsStored(key, value)) continue;
        writing = true;
        if (key.setValue(value.name, value.type, value.data) != win::ERROR_SUCCESS) return false;
        // Set after each successful write, so a failure further on still reports that the registry
        // was changed.
        if (changed) *changed = 1;
    }
    return true;
}

bool deleteKey(std::string_view keyPath, int32_t* changed) {
    RegKey key;
    // Opening serves only as a test for existence. Any error here, not just a missing key, is
    // treated as nothing to delete.
    if (RegKey::open(RegHive::LocalMachine, keyPath, key) != win::ERROR_SUCCESS) return true;
    if (changed) *changed = 1;
    return RegKey::deleteTree(RegHive::LocalMachine, keyPath) == win::ERROR_SUCCESS;
}

void deleteCardParameterKeys(std::string_view prefix, int32_t* changed) {
    // Results are ignored, so a subkey that cannot be deleted does not keep the others from being
    // tried.
    for (int i = 0; i < 8; ++i) deleteKey(std::string(prefix) + "\\" + std::to_string(i), changed);
}

bool writeKavoServiceValues(int32_t* changed) {
    return writeValues(
        std::string(kServices) + "Kavo",
        {dwordValue("Type", 1), dwordValue("Start", 2), dwordValue("ErrorControl", 1)}, changed);
}

bool putPcCardIntoRegistry(const TDevInfo* list, int32_t* changed) {
    const TDevInfo* card = nullptr;
    // The loop stops at the first PC card; later ones have no effect on the keys.
    for (const TDevInfo* e = list; e && !card; e = e->next)
        if (kavo::isPcCard(e->type)) card = e;
    std::string kavo1 = std::string(kServices) + "Kavo1";
    bool ok = true;
    if (card == nullptr) {
        // The subkey goes first. If deleting it fails, Kavo1 is not touched and the step fails.
        ok = deleteKey(kavo1 + "\\Parameters", changed) && deleteKey(kavo1, changed);
    } else {
        // All three database keys are written whichever PC card type was found. After a failure ok
        // stays false, which skips the remaining writes.
        for (const char* name : {"KAVOcard", "KAVOcardC", "KAVOcard2"}) {
            std::string key = std::string(kServices) + "Pcmcia\\DataBase\\Brenlow GmbH\\" + name +
                              " PCMCIA Interface";
            ok = ok &&
                 writeValues(key,
                             {dwordValue("AttributeMemorySize", 0x1000),
                              dwordValue("CardMemorySize", 0x1000), textValue("Driver", "kavo")},
                             changed);
        }
        // Only kTypePcCard2 gives 1, and the same value goes into Address_16 and
        // AttributeMemory_16.
        uint32_t wide = card->type == kavo::kTypePcCard2 ? 1 : 0;
        ok = ok && writeValues(kavo1 + "\\Parameters",
                               {dwordValue("MemoryMappedBaseAddress", card->u.dpram.memAddress),
                                dwordValue("MemoryMappedSize", card->u.dpram.memSize),
                                dwordValue("InterruptNumber", card->irq),
                                dwordValue("PCCARDAttributeMemoryAddress", card->attribMemAddress),
                                dwordValue("PCCARDAttributeMemorySize", card->attribMemSize),
                                dwordValue("Pcmcia", 1), dwordValue("Address_16", wide),
                                dwordValue("AttributeMemory_16", wide)},
                               changed);
    }
    if (!ok) processLog().write(1, "PutPCMCIAIntoRegistry failed\r\n");
    return ok;
}

}  // namespace hollen
