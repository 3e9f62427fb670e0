// The bound sibling libraries and their forwarders (siblings.h).
#include "binding/siblings.h"

#include <array>

#include "corrimet/corrimet.h"
#include "dabbrel/dabbrel.h"
#include "gaskil/gaskil.h"
#include "hovrel/hovrel.h"
#include "jastle/jastle.h"
#include "ostrel/ostrel.h"

namespace kavolib {
namespace {

// Hollen's look-up and revival calls, as the interface API uses them.
using FindKavoFn = int32_t (*)(const char* virtualName, TDevInfo** node);
using ReviveKavosFn = int32_t (*)(void);
using FreeOneDevInfoFn = void (*)(TDevInfo* node);
using DevInfoTestFn = int32_t (*)(const TDevInfo* node);

// Creates the bindings at the first call. The array is allocated and never deleted, so no
// destructor runs on it at process exit and code that runs late can still reach it.
std::array<LibraryBinding, std::size_t(Library::count)>& bindings() {
    // The elements must stand in the order of Library, since binding() turns the enumerator
    // straight into an array index.
    static auto* all = new std::array<LibraryBinding, std::size_t(Library::count)>{
        LibraryBinding(librarySpec(Library::hovrel)),
        LibraryBinding(librarySpec(Library::corrimet)),
        LibraryBinding(librarySpec(Library::hollen)),
        LibraryBinding(librarySpec(Library::dabbrel)),
        LibraryBinding(librarySpec(Library::gaskil)),
        LibraryBinding(librarySpec(Library::jastle)),
        LibraryBinding(librarySpec(Library::ostrel)),
    };
    return *all;
}

// Hovrel comes last, so its trace entries stay callable while the other libraries are freed.
// Nothing compares this list with Library::count: a library added to the enumeration must be added
// here too, or unbindAll would leave it loaded.
constexpr Library kUnbindOrder[] = {Library::dabbrel, Library::hollen, Library::corrimet,
                                    Library::gaskil,  Library::jastle, Library::ostrel,
                                    Library::hovrel};

}  // namespace

LibraryBinding& binding(Library library) { return bindings()[std::size_t(library)]; }
bool isBound(Library library) { return binding(library).isBound(); }

// Binds in array order and stops at the first failure. If Hollen at index 2 fails, Hovrel and
// Corrimet before it are released and the four after it are not tried.
bool bindAll() {
    for (std::size_t i = 0; i < std::size_t(Library::count); ++i) {
        LibraryBinding& one = bindings()[i];
        // Skipping a bound library keeps its use count unchanged, so calling bindAll twice still
        // needs only one unbindAll.
        if (one.isBound()) continue;
        if (!one.bind()) {
            // The failed binding has already cleaned up after itself. This call drops one use of
            // every other bound library, including those bound before bindAll was called; unbound
            // ones ignore it.
            unbindAll();
            return false;
        }
    }
    return true;
}

// Drops one use per library, so a library that was bound more than once through binding() stays
// loaded.
void unbindAll() {
    for (Library library : kUnbindOrder) binding(library).unbind();
}

// The entry point of a library as its function type; nullptr while unbound.
template <typename Fn, typename Entry>
Fn entryOf(Library library, Entry entry) {
    // The cast is unchecked: Fn must match the real signature, and entry must come from the
    // enumeration of the same library, because an enumerator of another one compiles and selects a
    // wrong address. A null entry stays null, which the forwarders test.
    return reinterpret_cast<Fn>(binding(library).entry(std::size_t(entry)));
}

}  // namespace kavolib

namespace kavolib::bound {

// Like the other forwarders, looks the entry up on each call, so after an unbind it returns its
// fallback and not through a stale pointer. Here that is 0, with handle left unwritten.
int32_t traceInit(int32_t* handle, const char* path, const char* fileName, int32_t mode) {
    auto fn = entryOf<TraceInitFn>(Library::hovrel, HovrelEntry::traceInit);
    return fn ? fn(handle, path, fileName, mode) : 0;
}

int32_t traceClose(int32_t handle) {
    auto fn = entryOf<TraceCloseFn>(Library::hovrel, HovrelEntry::traceClose);
    return fn ? fn(handle) : 0;
}

int32_t logIt(int32_t handle, int32_t level, const char* text) {
    auto fn = entryOf<LogItFn>(Library::hovrel, HovrelEntry::logIt);
    return fn ? fn(handle, level, text) : 0;
}

int32_t setTraceFileSize(int32_t handle, uint32_t bytes) {
    auto fn = entryOf<SetTraceFileSizeFn>(Library::hovrel, HovrelEntry::setTraceFileSize);
    return fn ? fn(handle, bytes) : 0;
}

int32_t allocPathFromRelPath(char** out, const char* moduleName, const char* path) {
    auto fn = entryOf<decltype(&AllocPathFromRelPath)>(Library::corrimet,
                                                      CorrimetEntry::AllocPathFromRelPath);
    return fn ? fn(out, moduleName, path) : 0;
}

// Must run before Corrimet is unbound; afterwards the call does nothing and the text stays
// allocated.
void deAlloc(char* text) {
    auto fn = entryOf<decltype(&DeAlloc)>(Library::corrimet, CorrimetEntry::DeAlloc);
    if (fn) fn(text);
}

// While Dabbrel is unbound, out is not written, so the caller must set it beforehand or test the
// result before using it.
int32_t readKavoSwConfig(TKavoSWConfig** out) {
    auto fn = entryOf<ReadKavoSWConfigFn>(Library::dabbrel, DabbrelEntry::ReadKavoSWConfig);
    return fn ? fn(out) : 0;
}

// Without Dabbrel nothing is freed, so configurations have to be released before unbindAll.
void freeKavoSwConfig(TKavoSWConfig* config) {
    auto fn = entryOf<FreeKavoSWConfigFn>(Library::dabbrel, DabbrelEntry::FreeKavoSWConfig);
    if (fn) fn(config);
}

int32_t readKavoMapIni(TKavoMapIni** out) {
    auto fn = entryOf<ReadKavoMapIniFn>(Library::dabbrel, DabbrelEntry::ReadKavoMapIni);
    return fn ? fn(out) : 0;
}

int32_t findUnitMap(TKavoMapIni* mapIni, const char* unit, TKavoMap** found) {
    auto fn = entryOf<FindUnitMapFn>(Library::dabbrel, DabbrelEntry::FindUnitMap);
    return fn ? fn(mapIni, unit, found) : 0;
}

int32_t removeMap(TKavoMapIni* mapIni, TKavoMap* map) {
    auto fn = entryOf<RemoveMapFn>(Library::dabbrel, DabbrelEntry::RemoveMap);
    return fn ? fn(mapIni, map) : 0;
}

void freeKavoMapIni(TKavoMapIni* mapIni) {
    auto fn = entryOf<FreeKavoMapIniFn>(Library::dabbrel, DabbrelEntry::FreeKavoMapIni);
    if (fn) fn(mapIni);
}

void freeOneKavoMap(TKavoMap* map) {
    auto fn = entryOf<FreeOneKavoMapFn>(Library::dabbrel, DabbrelEntry::FreeOneKavoMap);
    if (fn) fn(map);
}

// Two outputs depend on one result: when the fallback 0 comes back, neither set nor appl has been
// written.
int32_t findFirmwareApplication(TKavoFwTemplates* templates, uint16_t type,
                                const char* application, TKavoFwSet** set, TKavoFwAppl** appl) {
    auto fn = entryOf<FindFirmwareApplicationFn>(Library::dabbrel,
                                                 DabbrelEntry::FindFirmwareApplication);
    return fn ? fn(templates, type, application, set, appl) : 0;
}

int32_t copyKavoFwSet(const TKavoFwSet* set, TKavoFwSet** copy) {
    auto fn = entryOf<CopyTKavoFwSetFn>(Library::dabbrel, DabbrelEntry::CopyTKavoFwSet);
    return fn ? fn(set, copy) : 0;
}

int32_t removeAllFwAppl(TKavoFwSet* set) {
    auto fn = entryOf<RemoveAllFwApplFn>(Library::dabbrel, DabbrelEntry::RemoveAllFwAppl);
    return fn ? fn(set) : 0;
}

void freeOneKavoFwSet(TKavoFwSet* set) {
    auto fn = entryOf<FreeOneKavoFwSetFn>(Library::dabbrel, DabbrelEntry::FreeOneKavoFwSet);
    if (fn) fn(set);
}

// The pointer type is declared by hand in this file, so the compiler cannot notice if it drifts
// from Hollen's real signature.
int32_t findKavo(const char* virtualName, TDevInfo** node) {
    auto fn = entryOf<FindKavoFn>(Library::hollen, HollenEntry::FindKAVO);
    return fn ? fn(virtualName, node) : 0;
}

void freeOneDevInfo(TDevInfo* node) {
    auto fn = entryOf<FreeOneDevInfoFn>(Library::hollen, HollenEntry::FreeOneDevInfo);
    if (fn) fn(node);
}

// The fallback 0 cannot be told apart from a 0 answered by Hollen; where that matters, ask isBound
// first.
int32_t isKavoTcpIp(TDevInfo* node) {
    auto fn = entryOf<DevInfoTestFn>(Library::hollen, HollenEntry::IsKavoTCPIP);
    return fn ? fn(node) : 0;
}

int32_t isKavoDpram(TDevInfo* node) {
    auto fn = entryOf<DevInfoTestFn>(Library::hollen, HollenEntry::IsKavoDPRAM);
    return fn ? fn(node) : 0;
}

int32_t getKavoComType(TDevInfo* node) {
    auto fn = entryOf<DevInfoTestFn>(Library::hollen, HollenEntry::GetKavoComType);
    return fn ? fn(node) : 0;
}

int32_t reviveKavos() {
    auto fn = entryOf<ReviveKavosFn>(Library::hollen, HollenEntry::ReviveKAVOs);
    return fn ? fn() : 0;
}

// Falls back to 1, not 0. In that case neither buffer nor either length is written, so the caller
// must not use them.
int32_t convertForSetEcuCom(int32_t interfaceClass, int32_t conceptNumber, const uint8_t* parameters,
                            int32_t length, uint8_t* telegram, uint16_t* telegramLength,
                            uint8_t* stored, uint16_t* storedLength) {
    auto fn = entryOf<ConvertForSetEcuComFn>(Library::gaskil, GaskilEntry::ConvertForSetEcuCom);
    return fn ? fn(interfaceClass, conceptNumber, parameters, length, telegram, telegramLength, stored,
                   storedLength)
              : 1;
}

// Returns -100 when Jastle is unbound; a result from the library itself is passed on unchanged.
int16_t doUpdateFtp(const char* target, const char* firmwarePath) {
    auto fn = entryOf<DoUpdateFtpFn>(Library::jastle, JastleEntry::DoUpdateFtp);
    return fn ? fn(target, firmwarePath) : int16_t(-100);
}

int16_t checkVersionFtp(const char* target, const char* firmwarePath) {
    auto fn = entryOf<CheckVersionFtpFn>(Library::jastle, JastleEntry::CheckVersionFtp);
    return fn ? fn(target, firmwarePath) : int16_t(-100);
}

// An unbound Ostrel is reported as kOstrelNoScript, so callers handle it together with that code.
uint32_t generateFirmware(const char* script, const char* logFile) {
    auto fn = entryOf<GenerateFirmwareFn>(Library::ostrel, OstrelEntry::GenerateFirmware);
    return fn ? fn(script, logFile) : kOstrelNoScript;
}

}  // namespace kavolib::bound
