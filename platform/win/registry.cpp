/*
 * Implements registry keys, values and batches on the HiveStore of each hive. An open RegKey holds
 * no node, just its hive and the path in stored case, and its calls look the node up anew inside
 * the store's read or modify. A key deleted in the meantime is therefore reported as
 * ERROR_KEY_DELETED instead of leaving a dangling pointer. Value access runs through readKey and
 * changeKey, creation and deletion of keys through createPath and deleteBelow. Those that change
 * something tell the store through persistentChanged whether the file is affected.
 */
#include "win/registry.h"

#include "registry_store.h"
#include "win/error.h"

#include <functional>

namespace win {

using registry_detail::findNode;
using registry_detail::HiveStore;
using registry_detail::RegNode;
using registry_detail::RegValue;
using registry_detail::splitKeyPath;

namespace {

// The parts of base (an open key's path, already clean) followed by those of subKey; false
// when a name is too long or the whole path nests deeper than keys may.
bool joinedParts(std::string_view base, std::string_view subKey, std::vector<std::string>& parts) {
    std::vector<std::string> tail;
    if (!splitKeyPath(base, parts) || !splitKeyPath(subKey, tail)) return false;
    parts.insert(parts.end(), tail.begin(), tail.end());
    // Both halves can be within the limit and still be too deep together.
    return parts.size() <= registry_detail::kMaxKeyDepth;
}

// The path of the node at parts as stored (stored case), '\'-separated.
std::string storedPath(RegNode& root, const std::vector<std::string>& parts) {
    std::string path;
    RegNode* node = &root;
    for (const auto& part : parts) {
        // The result is used unchecked, so every part must exist. Callers have found or created
        // the path just before, within the same read or modify.
        node = node->findChild(part);
        if (!path.empty()) path += '\\';
        path += node->name;
    }
    return path;
}

// Looks base + subKey up and returns its path in stored case; path is left alone on failure. An
// empty subKey checks base itself, which openSubKey relies on.
uint32_t openPath(RegHive hive, std::string_view base, std::string_view subKey,
                  std::string& path) {
    std::vector<std::string> parts;
    if (!joinedParts(base, subKey, parts)) return ERROR_INVALID_PARAMETER;
    return HiveStore::forHive(hive).read([&](RegNode& root) -> uint32_t {
        if (!findNode(root, parts)) return ERROR_FILE_NOT_FOUND;
        path = storedPath(root, parts);
        return ERROR_SUCCESS;
    });
}

// Creates the missing keys of base + subKey. base must exist (else ERROR_KEY_DELETED).
uint32_t createPath(RegHive hive, std::string_view base, std::string_view subKey,
                    bool isVolatile, std::string& path) {
    std::vector<std::string> baseParts, parts;
    if (!splitKeyPath(base, baseParts) || !joinedParts(base, subKey, parts))
        return ERROR_INVALID_PARAMETER;
    return HiveStore::forHive(hive).modify(
        [&](RegNode& root, bool& persistentChanged) -> uint32_t {
            // Without this check the loop below would quietly create a deleted base again for a
            // handle that is still open.
            if (!findNode(root, baseParts)) return ERROR_KEY_DELETED;
            RegNode* node = &root;
            size_t i = 0;
            // Stops at the first missing part, with node on the deepest existing key. For A\B\C
            // with just A present, i ends at 1 and node is A.
            for (; i < parts.size(); ++i) {
                RegNode* child = node->findChild(parts[i]);
                if (!child) break;
                node = child;
            }
            // A persistent key cannot live under a volatile one. The test comes before the first
            // insertion, so a refused call changes nothing, and it is skipped when the whole path
            // exists.
            if (i < parts.size() && node->isVolatile && !isVolatile)
                return ERROR_CHILD_MUST_BE_VOLATILE;
            // Every key added here gets the same isVolatile. When nothing was missing the loop
            // does not run: the call just opens the key, whatever isVolatile says, and reports no
            // change.
            for (; i < parts.size(); ++i) {
                node->children.push_back(std::make_unique<RegNode>());
                node = node->children.back().get();
                node->name = parts[i];
                node->isVolatile = isVolatile;
                if (!isVolatile) persistentChanged = true;
            }
            path = storedPath(root, parts);
            return ERROR_SUCCESS;
        },
        /*recoverCorrupt=*/true);
}

// Removes the key at base + subKey with all below it, or empties base when subKey adds no parts.
uint32_t deleteBelow(RegHive hive, std::string_view base, std::string_view subKey) {
    std::vector<std::string> baseParts, parts;
    if (!splitKeyPath(base, baseParts) || !joinedParts(base, subKey, parts))
        return ERROR_INVALID_PARAMETER;
    return HiveStore::forHive(hive).modify(
        [&](RegNode& root, bool& persistentChanged) -> uint32_t {
            RegNode* baseNode = findNode(root, baseParts);
            if (!baseNode) return ERROR_KEY_DELETED;
            // Looked up apart from base, so that a missing subkey gives ERROR_FILE_NOT_FOUND and a
            // lost base ERROR_KEY_DELETED.
            RegNode* target = findNode(root, parts);
            if (!target) return ERROR_FILE_NOT_FOUND;
            // Has to be read before the removal, which destroys target.
            persistentChanged = !target->isVolatile;
            if (parts.size() == baseParts.size()) {  // the key itself: empty it
                target->values.clear();
                target->children.clear();
                return ERROR_SUCCESS;
            }
            // parts is longer than baseParts here, so it has a last element to cut off. The parent
            // must exist, since target was just found below it.
            std::vector<std::string> parentParts(parts.begin(), parts.end() - 1);
            findNode(root, parentParts)->removeChild(parts.back());
            return ERROR_SUCCESS;
        },
        /*recoverCorrupt=*/false);
}

// Runs fn on the node of an open key, read-only (ERROR_KEY_DELETED when it is gone).
uint32_t readKey(bool isOpen, RegHive hive, const std::string& path,
                 const std::function<uint32_t(RegNode&)>& fn) {
    if (!isOpen) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    // The result needs no check: the path was built from stored names when the key was opened.
    splitKeyPath(path, parts);
    return HiveStore::forHive(hive).read([&](RegNode& root) -> uint32_t {
        RegNode* node = findNode(root, parts);
        return node ? fn(*node) : ERROR_KEY_DELETED;
    });
}

// Runs fn on the node of an open key under the hive's lock; a successful change of a
// persistent key is written to the file.
uint32_t changeKey(bool isOpen, RegHive hive, const std::string& path,
                   const std::function<uint32_t(RegNode&)>& fn) {
    if (!isOpen) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    splitKeyPath(path, parts);
    return HiveStore::forHive(hive).modify(
        [&](RegNode& root, bool& persistentChanged) -> uint32_t {
            RegNode* node = findNode(root, parts);
            if (!node) return ERROR_KEY_DELETED;
            uint32_t rc = fn(*node);
            // A failing fn counts as no change, so fn must do its checks before it alters the
            // node.
            persistentChanged = rc == ERROR_SUCCESS && !node->isVolatile;
            return rc;
        },
        /*recoverCorrupt=*/false);
}

}  // namespace

// Opens a batch on the hive's store. If that fails, store_ becomes null and the error is kept for
// commit() to return.
RegBatch::RegBatch(RegHive hive) : store_(&HiveStore::forHive(hive)) {
    startError_ = store_->beginBatch();
    if (startError_ != ERROR_SUCCESS) store_ = nullptr;
}

// Ends a batch that is still open, but the result is lost; a caller who needs it calls commit()
// first.
RegBatch::~RegBatch() { commit(); }

uint32_t RegBatch::commit() {
    // No store means that the batch never began or has ended. The first commit after a failed
    // start returns that error, later ones ERROR_SUCCESS, so the destructor can follow an explicit
    // commit.
    if (!store_) {
        const uint32_t rc = startError_;
        startError_ = ERROR_SUCCESS;
        return rc;
    }
    const uint32_t rc = store_->endBatch();
    store_ = nullptr;
    return rc;
}

std::string_view regHiveName(RegHive hive) {
    switch (hive) {
    case RegHive::ClassesRoot: return "HKCR";
    case RegHive::CurrentUser: return "HKCU";
    case RegHive::LocalMachine: return "HKLM";
    case RegHive::Users: return "HKU";
    }
    return "HKLM";
}

RegKey::RegKey(RegKey&& other) noexcept
    : open_(other.open_), hive_(other.hive_), path_(std::move(other.path_)) {
    // A moved-from string has no defined content, so the source is closed and its path cleared.
    other.close();
}

RegKey& RegKey::operator=(RegKey&& other) noexcept {
    if (this != &other) {
        open_ = other.open_;
        hive_ = other.hive_;
        path_ = std::move(other.path_);
        other.close();
    }
    return *this;
}

void RegKey::close() {
    open_ = false;
    path_.clear();
}

uint32_t RegKey::open(RegHive hive, std::string_view subKey, RegKey& out) {
    std::string path;
    uint32_t rc = openPath(hive, {}, subKey, path);
    // out is written on success alone; after a failure it still holds the key it had.
    if (rc != ERROR_SUCCESS) return rc;
    out.open_ = true;
    out.hive_ = hive;
    out.path_ = std::move(path);
    return ERROR_SUCCESS;
}

uint32_t RegKey::create(RegHive hive, std::string_view subKey, RegKey& out, bool isVolatile) {
    std::string path;
    uint32_t rc = createPath(hive, {}, subKey, isVolatile, path);
    if (rc != ERROR_SUCCESS) return rc;
    out.open_ = true;
    out.hive_ = hive;
    out.path_ = std::move(path);
    return ERROR_SUCCESS;
}

uint32_t RegKey::openSubKey(std::string_view subKey, RegKey& out) const {
    if (!open_) return ERROR_INVALID_HANDLE;
    std::string path;
    uint32_t rc = openPath(hive_, path_, subKey, path);
    // ERROR_FILE_NOT_FOUND can mean that the subkey or this key itself is gone. A second lookup of
    // the own path tells the two apart.
    if (rc == ERROR_FILE_NOT_FOUND && openPath(hive_, path_, {}, path) != ERROR_SUCCESS)
        return ERROR_KEY_DELETED;
    if (rc != ERROR_SUCCESS) return rc;
    out.open_ = true;
    out.hive_ = hive_;
    // The new path was built in a local string, so out may be this very key.
    out.path_ = std::move(path);
    return ERROR_SUCCESS;
}

uint32_t RegKey::createSubKey(std::string_view subKey, RegKey& out, bool isVolatile) const {
    if (!open_) return ERROR_INVALID_HANDLE;
    std::string path;
    uint32_t rc = createPath(hive_, path_, subKey, isVolatile, path);
    if (rc != ERROR_SUCCESS) return rc;
    RegHive hive = hive_;  // out may be *this
    out.open_ = true;
    out.hive_ = hive;
    out.path_ = std::move(path);
    return ERROR_SUCCESS;
}

uint32_t RegKey::queryValue(std::string_view name, uint32_t& type,
                            std::vector<uint8_t>& data) const {
    // Type and data are copied inside the read, so they belong to the same state of the value.
    return readKey(open_, hive_, path_, [&](RegNode& node) -> uint32_t {
        RegValue* value = node.findValue(name);
        if (!value) return ERROR_FILE_NOT_FOUND;
        type = value->type;
        data = value->data;
        return ERROR_SUCCESS;
    });
}

uint32_t RegKey::queryString(std::string_view name, std::string& out) const {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    uint32_t rc = queryValue(name, type, data);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    while (!data.empty() && data.back() == 0) data.pop_back();
    // Closing zero bytes are gone by now, so text stored with or without a terminator reads alike.
    // A zero byte in the middle stays in the string.
    out.assign(data.begin(), data.end());
    return ERROR_SUCCESS;
}

uint32_t RegKey::queryDword(std::string_view name, uint32_t& out) const {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    uint32_t rc = queryValue(name, type, data);
    if (rc != ERROR_SUCCESS) return rc;
    // A value of the right type but another length is refused, since the four bytes are read by
    // index.
    if (type != REG_DWORD || data.size() != 4) return ERROR_INVALID_DATA;
    // The lowest byte comes first whatever the host's byte order: 78 56 34 12 gives 0x12345678.
    out = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
          uint32_t(data[3]) << 24;
    return ERROR_SUCCESS;
}

uint32_t RegKey::queryMultiString(std::string_view name, std::vector<std::string>& out) const {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    uint32_t rc = queryValue(name, type, data);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != REG_MULTI_SZ) return ERROR_INVALID_DATA;
    // The list ends at the first empty string, as its readers on the platform take it.
    std::vector<std::string> strings;
    // Collects bytes up to a zero: "ab", 0, "c", 0, 0 gives "ab" and "c", and the second zero in a
    // row ends the list.
    std::string current;
    for (uint8_t b : data) {
        if (b != 0) {
            current += char(b);
            continue;
        }
        if (current.empty()) break;
        strings.push_back(std::move(current));
        current.clear();
    }
    // Data that stops without a terminator still yields its last string.
    if (!current.empty()) strings.push_back(std::move(current));
    out = std::move(strings);
    return ERROR_SUCCESS;
}

uint32_t RegKey::setValue(std::string_view name, uint32_t type,
                          std::span<const uint8_t> data) const {
    return changeKey(open_, hive_, path_, [&](RegNode& node) -> uint32_t {
        RegValue* value = node.findValue(name);
        if (!value) {
            node.values.push_back(RegValue{std::string(name), 0, {}});
            // Taken after push_back, which may move the whole array and make earlier pointers into
            // it invalid.
            value = &node.values.back();
        }
        // An existing value gets the new type too, but keeps its name as first stored.
        value->type = type;
        value->data.assign(data.begin(), data.end());
        return ERROR_SUCCESS;
    });
}

uint32_t RegKey::setString(std::string_view name, std::string_view value, uint32_t type) const {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> data(value.begin(), value.end());
    // The terminator is part of the stored data, so an empty string takes one byte.
    data.push_back(0);
    return setValue(name, type, data);
}

uint32_t RegKey::setDword(std::string_view name, uint32_t value) const {
    // Split by shifts, lowest byte first, to match queryDword on every host.
    const uint8_t data[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                             uint8_t(value >> 24)};
    return setValue(name, REG_DWORD, data);
}

uint32_t RegKey::setMultiString(std::string_view name,
                                const std::vector<std::string>& values) const {
    std::vector<uint8_t> data;
    for (const auto& s : values) {
        // An empty string or an embedded NUL would end the list early for every reader.
        if (s.empty() || s.find('\0') != std::string::npos) return ERROR_INVALID_PARAMETER;
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(0);
    }
    // The extra zero closes the list: "ab" and "c" are stored as "ab", 0, "c", 0, 0. An empty list
    // is a single zero, which queryMultiString reads back as no strings.
    data.push_back(0);
    return setValue(name, REG_MULTI_SZ, data);
}

uint32_t RegKey::enumSubKey(uint32_t index, std::string& name) const {
    return readKey(open_, hive_, path_, [&](RegNode& node) -> uint32_t {
        // The index is a position in the current list and each call looks anew, so changes between
        // two calls can shift what an index means.
        if (index >= node.children.size()) return ERROR_NO_MORE_ITEMS;
        name = node.children[index]->name;
        return ERROR_SUCCESS;
    });
}

uint32_t RegKey::enumValue(uint32_t index, std::string& name, uint32_t& type,
                           std::vector<uint8_t>& data) const {
    return readKey(open_, hive_, path_, [&](RegNode& node) -> uint32_t {
        if (index >= node.values.size()) return ERROR_NO_MORE_ITEMS;
        const RegValue& value = node.values[index];
        name = value.name;
        type = value.type;
        data = value.data;
        return ERROR_SUCCESS;
    });
}

uint32_t RegKey::deleteValue(std::string_view name) const {
    return changeKey(open_, hive_, path_, [&](RegNode& node) -> uint32_t {
        RegValue* value = node.findValue(name);
        if (!value) return ERROR_FILE_NOT_FOUND;
        // findValue points into the values array, so the difference from its start is the position
        // to erase. Later values move down by one, which matters to a caller counting up with
        // enumValue.
        node.values.erase(node.values.begin() + (value - node.values.data()));
        return ERROR_SUCCESS;
    });
}

// An empty subKey clears this key's values and subkeys but keeps the key, so the handle stays
// usable.
uint32_t RegKey::deleteSubKeyTree(std::string_view subKey) const {
    if (!open_) return ERROR_INVALID_HANDLE;
    return deleteBelow(hive_, path_, subKey);
}

// The base is the hive's root here, so an empty subKey clears the whole hive.
uint32_t RegKey::deleteTree(RegHive hive, std::string_view subKey) {
    return deleteBelow(hive, {}, subKey);
}

}  // namespace win
