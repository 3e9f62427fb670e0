/*
 * Loads the interface API library at run time and forwards calls to it through a table of function
 * pointers. The caller first turns the configured folder into a native one with kavolibFolder,
 * then load finds the file there, loads it and fills the table by way of bind. After that each
 * wrapper method goes through call, which covers a slot that stayed empty. The table does not
 * change after load, and the loaded module lives exactly as long as the KavoApi object that owns
 * it.
 */
#include "kavo_api.h"

#include <string>
#include <system_error>

#include "base/text.h"
#include "kavolib/export_names.h"
#include "win/install_root.h"

namespace kestrum {

namespace fs = std::filesystem;

// One slot for each export, null until load fills it. The signatures here must match the library's
// own: bindTo casts an untyped address to the slot's type, so neither compiler nor loader notices
// a difference. A new function needs a slot, a bindTo line in load and a wrapper that uses call.
struct KavoApi::Functions {
    int16_t (*admInit)() = nullptr;
    int16_t (*admEnd)() = nullptr;
    int16_t (*admActivate)() = nullptr;
    int16_t (*admDeactivate)() = nullptr;
    int16_t (*checkAdmStatus)(int32_t*, int32_t*) = nullptr;
    int16_t (*init)(int32_t*, const char*, const char*) = nullptr;
    int16_t (*end)(int32_t) = nullptr;
    int16_t (*getConfigLong)(int32_t, const char*, int32_t*) = nullptr;
    int16_t (*setConfigLong)(int32_t, const char*, int32_t) = nullptr;
    int16_t (*open)(int32_t) = nullptr;
    int16_t (*close)(int32_t) = nullptr;
    int16_t (*reset)(int32_t) = nullptr;
    int16_t (*getStatusEnhanced)(int32_t, int16_t*, int16_t*, int16_t*) = nullptr;
    int16_t (*getError)(int32_t) = nullptr;
    int16_t (*getTextForErrorNumber)(int32_t, char*, int32_t) = nullptr;
    int16_t (*getTextForEnhancedState)(int32_t, int32_t, char*, int32_t) = nullptr;
    int16_t (*setEcuComm)(int32_t, int32_t, int32_t, uint8_t*) = nullptr;
    int16_t (*setTelParameter)(int32_t, int32_t, void*) = nullptr;
    int16_t (*sendEcuTel)(int32_t, int32_t, void*) = nullptr;
    int16_t (*comTrcActivate)(int32_t, int32_t*) = nullptr;
    int16_t (*comTrcDeactivate)(int32_t, int32_t*) = nullptr;
    int16_t (*comTrcSynchronize)(int32_t, int32_t*) = nullptr;
    int16_t (*comTrcGetItem)(int32_t, int32_t*, uint8_t**, uint16_t*) = nullptr;
};

namespace {

constexpr const char* kLibraryName = "Kavolib.DLL";

// Calls a bound function, or answers what an unbound one does.
template <typename F, typename... Args>
int16_t call(F* f, Args... args) {
    // The arguments are not touched when the slot is null, so output parameters keep what the
    // caller put in them. Callers that read outputs after a failed call must set them beforehand.
    return f ? f(args...) : int16_t(10);
}

// The native file of the library in `folder`, compared without regard to case.
fs::path libraryFile(const fs::path& folder) {
    // The error_code forms keep file system errors from being thrown: a folder that is missing or
    // cannot be read simply gives no match.
    std::error_code ec;
    for (const std::string& name : win::nativeLibraryNames(kLibraryName)) {
        // The exact spelling is tried first; the folder is scanned only when that fails. Both are
        // done for one candidate name before the next, so the order of nativeLibraryNames decides
        // which file wins.
        if (fs::is_regular_file(folder / name, ec)) return folder / name;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (base::ansiEqualNoCase(it->path().filename().string(), name) &&
                it->is_regular_file(ec))
                return it->path();
    }
    // The empty path means "not found"; load turns it into nullptr.
    return {};
}

}  // namespace

fs::path kavolibFolder(std::string_view configured, const fs::path& ownFolder) {
    // An empty setting counts as ".", which is this library's own folder.
    fs::path folder = win::toNativePath(configured.empty() ? "." : configured);
    if (folder.is_relative()) folder = ownFolder / folder;
    // Tidies the path by its text alone, without looking at the disk: "../api" under
    // "/opt/host/lib" becomes "/opt/host/api".
    return folder.lexically_normal();
}

// Only names listed in kExportNames can be found, because the decorated form is built from the
// table entry. A name that is not listed gives nullptr, the same as an export the library lacks.
void* KavoApi::bind(std::string_view name) const {
    for (const kavolib::ExportName& e : kavolib::kExportNames)
        if (e.name == name) return win::getProcAddress(module_, kavolib::decoratedName(e));
    return nullptr;
}

std::shared_ptr<KavoApi> KavoApi::load(const fs::path& folder) {
    const fs::path file = libraryFile(folder);
    if (file.empty()) return nullptr;
    // A native path with a folder part is loaded as it stands, never searched for.
    win::ModuleHandle module = win::loadLibrary(file.string());
    if (!module) return nullptr;
    // The constructor is private, so make_shared cannot reach it. From the next line on the object
    // owns the module, and its destructor frees it if a later step throws. bind also reads
    // module_, so it must be set before the first bindTo.
    std::shared_ptr<KavoApi> api(new KavoApi);
    api->module_ = module;
    api->path_ = file;
    api->f_ = std::make_unique<Functions>();
    Functions& f = *api->f_;
    auto bindTo = [&](auto& slot, std::string_view name) {
        // The slot is passed by reference, so the reference is stripped to get the pointer type to
        // cast to.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(api->bind(name));
    };
    // A missing export is no reason to fail: its slot stays null, load still succeeds, and only
    // calls of that function answer 10.
    bindTo(f.admInit, "KavoAdmInit");
    bindTo(f.admEnd, "KavoAdmEnd");
    bindTo(f.admActivate, "KavoAdmActivate");
    bindTo(f.admDeactivate, "KavoAdmDeactivate");
    bindTo(f.checkAdmStatus, "KavoCheckAdmStatus");
    bindTo(f.init, "KavoInit");
    bindTo(f.end, "KavoEnd");
    bindTo(f.getConfigLong, "KavoGetConfigLong");
    bindTo(f.setConfigLong, "KavoSetConfigLong");
    bindTo(f.open, "KavoOpen");
    bindTo(f.close, "KavoClose");
    bindTo(f.reset, "KavoReset");
    bindTo(f.getStatusEnhanced, "KavoGetStatusEnhanced");
    bindTo(f.getError, "KavoGetError");
    bindTo(f.getTextForErrorNumber, "KavoGetTextForErrorNumber");
    bindTo(f.getTextForEnhancedState, "KavoGetTextForEnhancedState");
    bindTo(f.setEcuComm, "KavoSetEcuComm");
    bindTo(f.setTelParameter, "KavoSetTelParameter");
    bindTo(f.sendEcuTel, "KavoSendEcuTel");
    bindTo(f.comTrcActivate, "KavoComTrcActivate");
    bindTo(f.comTrcDeactivate, "KavoComTrcDeactivate");
    bindTo(f.comTrcSynchronize, "KavoComTrcSynchronize");
    bindTo(f.comTrcGetItem, "KavoComTrcGetItem");
    return api;
}

KavoApi::~KavoApi() {
    // Every pointer in f_ is dead after this, which is why users hold the object by shared_ptr
    // while they call it.
    if (module_) win::freeLibrary(module_);
}

// This and the following wrappers hand arguments and result through unchanged and do no checks or
// locking of their own.
int16_t KavoApi::admInit() const {
    return call(f_->admInit);
}
int16_t KavoApi::admEnd() const {
    return call(f_->admEnd);
}
int16_t KavoApi::admActivate() const {
    return call(f_->admActivate);
}
int16_t KavoApi::admDeactivate() const {
    return call(f_->admDeactivate);
}
int16_t KavoApi::checkAdmStatus(int32_t* activated, int32_t* configured) const {
    return call(f_->checkAdmStatus, activated, configured);
}
int16_t KavoApi::init(int32_t* handle, const char* unit, const char* application) const {
    return call(f_->init, handle, unit, application);
}
int16_t KavoApi::end(int32_t h) const {
    return call(f_->end, h);
}
int16_t KavoApi::getConfigLong(int32_t h, const char* key, int32_t* value) const {
    return call(f_->getConfigLong, h, key, value);
}
int16_t KavoApi::setConfigLong(int32_t h, const char* key, int32_t value) const {
    return call(f_->setConfigLong, h, key, value);
}
int16_t KavoApi::open(int32_t h) const {
    return call(f_->open, h);
}
int16_t KavoApi::close(int32_t h) const {
    return call(f_->close, h);
}
int16_t KavoApi::reset(int32_t h) const {
    return call(f_->reset, h);
}
int16_t KavoApi::getStatusEnhanced(int32_t h, int16_t* status, int16_t* high, int16_t* low) const {
    return call(f_->getStatusEnhanced, h, status, high, low);
}
int16_t KavoApi::getError(int32_t h) const {
    return call(f_->getError, h);
}
int16_t KavoApi::getTextForErrorNumber(int32_t error, char* text, int32_t length) const {
    return call(f_->getTextForErrorNumber, error, text, length);
}
int16_t KavoApi::getTextForEnhancedState(int32_t high, int32_t low, char* text,
                                         int32_t length) const {
    return call(f_->getTextForEnhancedState, high, low, text, length);
}
int16_t KavoApi::setEcuComm(int32_t h, int32_t mode, int32_t length, uint8_t* parameters) const {
    return call(f_->setEcuComm, h, mode, length, parameters);
}
int16_t KavoApi::setTelParameter(int32_t h, int32_t length, void* data) const {
    return call(f_->setTelParameter, h, length, data);
}
int16_t KavoApi::sendEcuTel(int32_t h, int32_t length, void* telegram) const {
    return call(f_->sendEcuTel, h, length, telegram);
}
int16_t KavoApi::comTrcActivate(int32_t h, int32_t* ctStatus) const {
    return call(f_->comTrcActivate, h, ctStatus);
}
int16_t KavoApi::comTrcDeactivate(int32_t h, int32_t* ctStatus) const {
    return call(f_->comTrcDeactivate, h, ctStatus);
}
int16_t KavoApi::comTrcSynchronize(int32_t h, int32_t* ctStatus) const {
    return call(f_->comTrcSynchronize, h, ctStatus);
}
int16_t KavoApi::comTrcGetItem(int32_t h, int32_t* ctStatus, uint8_t** item,
                               uint16_t* length) const {
    // When unbound, this answers 10 and leaves ctStatus as it was. The assembler starts it at 0
    // (ready), so it goes on to look at the result and ends the reader with an error block.
    return call(f_->comTrcGetItem, h, ctStatus, item, length);
}

}  // namespace kestrum
