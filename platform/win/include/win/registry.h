// The registry store: hierarchical keys holding typed values, shared by every process that
// uses the same install root.
//
// Contract
// - Four hives; each is one text file under registryDirectory() ("HKCR.reg", "HKCU.reg",
//   "HKLM.reg", "HKU.reg"). Classes-root is its own hive, not a view of the machine hive.
// - Key paths use '\' separators ('/' accepted too); empty parts are skipped. Names compare
//   case-insensitively (Windows-1252 folding), the case given at creation is kept.
// - Names and string data are ANSI (Windows-1252) bytes. REG_SZ / REG_EXPAND_SZ data as
//   stored includes the terminating NUL the way the platform stores it; setString adds it,
//   queryString strips it. REG_MULTI_SZ is the strings each NUL-terminated plus a final NUL.
// - Every change is a read-modify-write of the hive file under an exclusive lock on a
//   companion lock file, written to a temp file and renamed into place, so no reader ever sees
//   a half-written file and no writer loses another's change. Readers re-read the file when
//   its identity (inode, size, mtime) differs from what they last parsed. A RegBatch groups
//   the changes of one thread to one hive into one such write.
// - Volatile keys (create(..., isVolatile = true)) live only in this process's memory: they
//   are never written to the file, other processes do not see them, and they vanish when the
//   process ends. A persistent key cannot be created under a volatile one
//   (ERROR_CHILD_MUST_BE_VOLATILE, as the platform answers).
// - A hive file that cannot be parsed gives ERROR_BADDB on every call that reads it. It is
//   never overwritten: the first create() that finds it corrupt renames it to
//   "<hive>.reg.corrupt-<time>-<pid>" and starts the hive empty; open/query keep failing with
//   ERROR_BADDB until then, so the bad data stays where a person can look at it.
// - A RegKey names its key by path: if another process deletes the key, later calls on the
//   handle answer ERROR_KEY_DELETED.
//
// Return values are the ERROR_* numbers of win/error.h (ERROR_SUCCESS on success); the
// thread's last error is not touched. An out-parameter is left unchanged when a call fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace win {

namespace registry_detail {
class HiveStore;
}

enum class RegHive { ClassesRoot, CurrentUser, LocalMachine, Users };

enum RegType : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

// Not in win/error.h's common list: the platform's answer for a persistent key under a
// volatile one.
inline constexpr uint32_t ERROR_CHILD_MUST_BE_VOLATILE = 1021;

// An open key; movable, not copyable. A default-constructed key is not open and every call on
// it answers ERROR_INVALID_HANDLE.
class RegKey {
public:
    RegKey() = default;
    RegKey(RegKey&& other) noexcept;
    RegKey& operator=(RegKey&& other) noexcept;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() = default;

    // ERROR_FILE_NOT_FOUND when the key does not exist. An empty subKey opens the hive root.
    static uint32_t open(RegHive hive, std::string_view subKey, RegKey& out);
    // Creates every missing key along the path; opens it when it exists already.
    static uint32_t create(RegHive hive, std::string_view subKey, RegKey& out,
                           bool isVolatile = false);
    uint32_t openSubKey(std::string_view subKey, RegKey& out) const;
    uint32_t createSubKey(std::string_view subKey, RegKey& out, bool isVolatile = false) const;

    // "" names the key's default value. ERROR_FILE_NOT_FOUND when the value does not exist.
    uint32_t queryValue(std::string_view name, uint32_t& type, std::vector<uint8_t>& data) const;
    // REG_SZ / REG_EXPAND_SZ (ERROR_INVALID_DATA for other types), without the trailing NUL.
    uint32_t queryString(std::string_view name, std::string& out) const;
    // REG_DWORD with 4 bytes of data (ERROR_INVALID_DATA otherwise).
    uint32_t queryDword(std::string_view name, uint32_t& out) const;
    // REG_MULTI_SZ split at its NULs, the empty terminator strings dropped.
    uint32_t queryMultiString(std::string_view name, std::vector<std::string>& out) const;

    uint32_t setValue(std::string_view name, uint32_t type, std::span<const uint8_t> data) const;
    // type is REG_SZ or REG_EXPAND_SZ; stores value + NUL.
    uint32_t setString(std::string_view name, std::string_view value,
                       uint32_t type = REG_SZ) const;
    uint32_t setDword(std::string_view name, uint32_t value) const;
    uint32_t setMultiString(std::string_view name, const std::vector<std::string>& values) const;

    // Enumeration by index in the order of creation; ERROR_NO_MORE_ITEMS past the end.
    uint32_t enumSubKey(uint32_t index, std::string& name) const;
    uint32_t enumValue(uint32_t index, std::string& name, uint32_t& type,
                       std::vector<uint8_t>& data) const;

    uint32_t deleteValue(std::string_view name) const;
    // Deletes subKey with everything below it. An empty subKey deletes this key's contents
    // (values and subkeys), as the platform does.
    uint32_t deleteSubKeyTree(std::string_view subKey) const;
    static uint32_t deleteTree(RegHive hive, std::string_view subKey);

    bool isOpen() const { return open_; }
    void close();

    RegHive hive() const { return hive_; }
    // The key's path from the hive root, '\'-separated, in the stored case.
    const std::string& path() const { return path_; }

private:
    bool open_ = false;
    RegHive hive_ = RegHive::LocalMachine;
    std::string path_;
};

// Groups the changes this thread makes to one hive while the batch lives: the hive file is
// written once, when the outermost batch of the hive on this thread ends (commit() or the
// destructor), and other processes see the changes all at once from then on. Meanwhile this
// thread holds the hive: other threads and processes that change it wait, other processes read
// it as it was, this thread reads its own changes. A registration that sets a dozen keys so
// writes the file once rather than a dozen times.
// Lock order: a thread that holds batches of two hives takes them in the order of RegHive.
class RegBatch {
public:
    explicit RegBatch(RegHive hive);
    // Ends the batch when commit() has not; a failed write is then lost to the caller.
    ~RegBatch();
    RegBatch(const RegBatch&) = delete;
    RegBatch& operator=(const RegBatch&) = delete;

    // Ends the batch: the result of writing the file (ERROR_SUCCESS when nothing was to be
    // written, or when an outer batch of the same hive will write it), or the error that kept
    // the batch from starting. Calls after the first answer ERROR_SUCCESS.
    uint32_t commit();

private:
    registry_detail::HiveStore* store_;
    uint32_t startError_;
};

// The hive's short name as used in file names and in .reg-style text ("HKLM", ...).
std::string_view regHiveName(RegHive hive);

}  // namespace win
