// The system section [SYSTEM]: trace and simulation folders, trace size and filters,
// firmware loading switch.
#include "config_file.h"
#include "dabbrel/dabbrel.h"
#include "records.h"

namespace {

using namespace dabbrel;

// Moves one record of trace and firmware settings between its file section and the C heap, and
// copies and compares such records. Reading fills a zeroed record and hands it out only if it
// passes CheckKavoSysIni, the same check that guards writing. The record owns its four texts, so
// each copy needs its own, and FreeKavoSysIni releases them together with the record.
constexpr const char* kSection = "SYSTEM";
constexpr int32_t kDefaultMaxTraceFileSize = 2048;  // 512-byte blocks: 1 MB

// The pointers in *to are cleared first because the caller has just copied the whole struct, so
// they still point to the texts of from. Without this, setText would free the source's texts as
// old values. It also means that after a failure *to holds only its own copies and nulls.
bool copyTexts(const TKavoSysIni& from, TKavoSysIni* to) {
    to->tracePath = nullptr;
    to->simulationPath = nullptr;
    to->systemTraceIfhModul = nullptr;
    to->systemTraceIfhFunction = nullptr;
    return setText(&to->tracePath, from.tracePath) &&
           setText(&to->simulationPath, from.simulationPath) &&
           setText(&to->systemTraceIfhModul, from.systemTraceIfhModul) &&
           setText(&to->systemTraceIfhFunction, from.systemTraceIfhFunction);
}

}  // namespace

extern "C" void FreeKavoSysIni(TKavoSysIni* sys) {
    if (sys == nullptr) return;
    std::free(sys->tracePath);
    std::free(sys->simulationPath);
    std::free(sys->systemTraceIfhModul);
    std::free(sys->systemTraceIfhFunction);
    std::free(sys);
}

// Zero is accepted everywhere and there is no upper limit, so noFirmwareLoad may be 5 as well as 0
// or 1. The texts are not checked.
extern "C" int32_t CheckKavoSysIni(const TKavoSysIni* sys) {
    return sys != nullptr && sys->maxTraceFileSize >= 0 && sys->systemTraceIfhLevel >= 0 &&
           sys->systemTraceIfh >= 0 && sys->noFirmwareLoad >= 0;
}

extern "C" int32_t ReadKavoSysIni(TKavoSysIni** out) {
    if (out == nullptr) return 0;
    *out = nullptr;
    ConfigReader file;
    if (!file.hasSection(kSection)) return 0;
    const SectionValues& s = file.section(kSection);
    auto* sys = newRecord<TKavoSysIni>();
    if (sys == nullptr) return 0;
    sys->maxTraceFileSize = s.number("MaxTraceFileSize", kDefaultMaxTraceFileSize);
    sys->systemTraceIfhLevel = s.number("SystemTraceIfhLevel", 0);
    sys->systemTraceIfh = s.number("SystemTraceIfh", 0);
    sys->noFirmwareLoad = s.number("NoFirmwareLoad", 0);
    // c_str() is never null, so after a successful read all four texts are allocated, if only as
    // empty strings. False here means out of memory.
    bool ok = setText(&sys->tracePath, s.text("TracePath").c_str()) &&
              setText(&sys->simulationPath, s.text("SimulationPath").c_str()) &&
              setText(&sys->systemTraceIfhModul, s.text("SystemTraceIfhModul").c_str()) &&
              setText(&sys->systemTraceIfhFunction, s.text("SystemTraceIfhFunction").c_str());
    // A single negative number rejects the whole section. Texts not yet set are null, so the
    // record can be freed at any stage.
    if (!ok || !CheckKavoSysIni(sys)) {
        FreeKavoSysIni(sys);
        return 0;
    }
    *out = sys;
    return 1;
}

extern "C" int32_t WriteKavoSysIni(const TKavoSysIni* sys) {
    if (!CheckKavoSysIni(sys)) return 0;
    return SectionWriter()
        .text("TracePath", sys->tracePath)
        .text("SimulationPath", sys->simulationPath)
        .number("MaxTraceFileSize", sys->maxTraceFileSize)
        .number("SystemTraceIfh", sys->systemTraceIfh)
        .number("SystemTraceIfhLevel", sys->systemTraceIfhLevel)
        .text("SystemTraceIfhModul", sys->systemTraceIfhModul)
        .text("SystemTraceIfhFunction", sys->systemTraceIfhFunction)
        .number("NoFirmwareLoad", sys->noFirmwareLoad)
        .writeTo(kSection);
}

extern "C" int32_t CopyTKavoSysIni(const TKavoSysIni* sys, TKavoSysIni** copy) {
    if (copy == nullptr) return 0;
    *copy = nullptr;
    if (sys == nullptr) return 0;
    auto* c = newRecord<TKavoSysIni>();
    if (c == nullptr) return 0;
    *c = *sys;
    // The struct assignment brought over the numbers; this call replaces the shared text pointers
    // with copies and must come before c is freed or handed out.
    if (!copyTexts(*sys, c)) {
        FreeKavoSysIni(c);
        return 0;
    }
    *copy = c;
    return 1;
}

// Texts compare with case, and null equals empty: a tracePath of null matches "", but "Trace" does
// not match "trace".
extern "C" int32_t CmpTKavoSysIni(const TKavoSysIni* a, const TKavoSysIni* b) {
    return bothEqual(a, b, [](const TKavoSysIni* x, const TKavoSysIni* y) {
        return textEqual(x->tracePath, y->tracePath) &&
               textEqual(x->simulationPath, y->simulationPath) &&
               x->maxTraceFileSize == y->maxTraceFileSize &&
               x->systemTraceIfhLevel == y->systemTraceIfhLevel &&
               textEqual(x->systemTraceIfhModul, y->systemTraceIfhModul) &&
               textEqual(x->systemTraceIfhFunction, y->systemTraceIfhFunction) &&
               x->systemTraceIfh == y->systemTraceIfh && x->noFirmwareLoad == y->noFirmwareLoad;
    });
}
