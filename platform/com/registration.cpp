// Writing and removing the registry keys of a component class.
#include "com/registration.h"

#include <dlfcn.h>

#include <string>

#include "win/error.h"
#include "win/registry.h"

namespace com {
namespace {

using win::RegHive;
using win::RegKey;

// Creates HKCR\<path> and sets its default value (when `value` is given).
bool writeKey(const std::string& path, std::string_view value, bool withValue = true) {
    RegKey key;
    if (RegKey::create(RegHive::ClassesRoot, path, key) != win::ERROR_SUCCESS) return false;
    return !withValue || key.setString("", value) == win::ERROR_SUCCESS;
}

// An empty curVer writes no CurVer key. The versioned ProgID is written that way; the
// version-independent one passes the versioned name.
bool writeProgId(std::string_view progId, const ClassInfo& info, const std::string& clsid,
                 std::string_view curVer) {
    std::string key(progId);
    return writeKey(key, info.description) && writeKey(key + "\\CLSID", clsid) &&
           (curVer.empty() || writeKey(key + "\\CurVer", curVer));
}

// Deletes HKCR\<progId> only when it still names this class.
bool removeProgId(std::string_view progId, const std::string& clsid) {
    if (progId.empty()) return true;
    RegKey key;
    // A ProgID without a CLSID subkey does not name this class, so there is nothing to remove and
    // that counts as success.
    if (RegKey::open(RegHive::ClassesRoot, std::string(progId) + "\\CLSID", key) !=
        win::ERROR_SUCCESS)
        return true;
    std::string registered;
    key.queryString("", registered);
    // The handle refers to a key inside the tree that is about to be deleted, so it is closed
    // first.
    key.close();
    if (registered != clsid) return true;
    uint32_t error = RegKey::deleteTree(RegHive::ClassesRoot, progId);
    return error == win::ERROR_SUCCESS || error == win::ERROR_FILE_NOT_FOUND;
}

}  // namespace

HRESULT registerClass(const ClassInfo& info, const std::filesystem::path& libraryPath) {
    // The class's keys reach the hive file in one write, and other processes see them whole.
    win::RegBatch batch(RegHive::ClassesRoot);
    const std::string clsid = guidToString(info.clsid);
    const std::string classKey = "CLSID\\" + clsid;
    // `ok` carries the first failure forward: each later write is skipped once it is false.
    bool ok = writeKey(classKey, info.description);
    if (!info.progId.empty()) ok = ok && writeKey(classKey + "\\ProgID", info.progId);
    if (!info.versionIndependentProgId.empty()) {
        ok = ok && writeKey(classKey + "\\VersionIndependentProgID", info.versionIndependentProgId);
    }
    // Programmable is a bare key whose presence is the information, so no default value is set.
    ok = ok && writeKey(classKey + "\\Programmable", {}, false);
    ok = ok && writeKey(classKey + "\\InprocServer32", libraryPath.string());
    if (ok) {
        // writeKey sets only the default value, so the key is opened again for the named
        // ThreadingModel value.
        RegKey server;
        ok = RegKey::open(RegHive::ClassesRoot, classKey + "\\InprocServer32", server) ==
                 win::ERROR_SUCCESS &&
             server.setString("ThreadingModel", info.threadingModel) == win::ERROR_SUCCESS;
    }
    if (info.typeLib != GUID_NULL)
        ok = ok && writeKey(classKey + "\\TypeLib", guidToString(info.typeLib));
    if (!info.progId.empty()) ok = ok && writeProgId(info.progId, info, clsid, {});
    // With equal names the second pass would add a CurVer that points at its own key.
    if (!info.versionIndependentProgId.empty() && info.versionIndependentProgId != info.progId) {
        ok = ok && writeProgId(info.versionIndependentProgId, info, clsid, info.progId);
    }
    // commit() stands left of &&, so it runs even after a failed write; S_OK needs both to
    // succeed.
    ok = batch.commit() == win::ERROR_SUCCESS && ok;
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT unregisterClass(const ClassInfo& info) {
    win::RegBatch batch(RegHive::ClassesRoot);
    const std::string clsid = guidToString(info.clsid);
    bool ok = removeProgId(info.progId, clsid);
    // The call comes before `&& ok` so that the second ProgID is handled even when the first could
    // not be removed.
    ok = removeProgId(info.versionIndependentProgId, clsid) && ok;
    // A class key that is already gone counts as removed, so unregistering an absent class is not
    // an error here.
    uint32_t error = RegKey::deleteTree(RegHive::ClassesRoot, "CLSID\\" + clsid);
    ok = ok && (error == win::ERROR_SUCCESS || error == win::ERROR_FILE_NOT_FOUND);
    ok = batch.commit() == win::ERROR_SUCCESS && ok;
    return ok ? S_OK : SELFREG_E_CLASS;
}

// dladdr finds the loaded module containing the address; an address in none gives an empty path.
// The name is resolved to an absolute path without links, or returned as the loader reports it
// when that fails.
std::filesystem::path modulePathOf(const void* addressInModule) {
    Dl_info info{};
    if (!dladdr(addressInModule, &info) || !info.dli_fname) return {};
    std::error_code ec;
    auto path = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path(info.dli_fname) : path;
}

}  // namespace com
