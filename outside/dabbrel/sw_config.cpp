// The whole software configuration: the four parts read, written, copied and compared
// together, and InitDabbrel.
#include "config_file.h"
#include "dabbrel/dabbrel.h"
#include "default_config.h"
#include "records.h"

namespace {

using namespace dabbrel;

// Treats the configuration as four optional parts, each held by its own pointer and handled by its
// own functions. A null part means absent: copying keeps it null and counts as success, and
// writing skips it. The configuration owns its parts, so FreeKavoSWConfig releases them along with
// the record, including one that a failed copy left partly filled.
template <class T, class Copy>
bool copyPart(const T* part, T** out, Copy copy) {
    *out = nullptr;
    return part == nullptr || copy(part, out);
}

}  // namespace

extern "C" int32_t InitDabbrel(void) {
    return ensureConfigFile();
}

extern "C" void FreeKavoSWConfig(TKavoSWConfig* config) {
    if (config == nullptr) return;
    FreeKavoSysIni(config->sysIni);
    FreeKavoDevIni(config->devIni);
    FreeKavoMapIni(config->mapIni);
    FreeKavoFwTemplates(config->fwTemplates);
    std::free(config);
}

extern "C" int32_t ReadKavoSWConfig(TKavoSWConfig** out) {
    if (out == nullptr) return 0;
    *out = nullptr;
    // Separates a missing file, which fails, from a file with unreadable parts, which still yields
    // a configuration.
    if (!ConfigReader().fileExists()) return 0;
    auto* config = newRecord<TKavoSWConfig>();
    if (config == nullptr) return 0;
    // The results are ignored on purpose: a failed system or map read leaves its pointer null, and
    // the other parts are still loaded. Callers must therefore test each part before using it,
    // even after a return of 1.
    ReadKavoSysIni(&config->sysIni);
    ReadKavoDevIni(&config->devIni);
    ReadKavoMapIni(&config->mapIni);
    ReadKavoFwTemplates(&config->fwTemplates);
    *out = config;
    return 1;
}

extern "C" int32_t WriteKavoSWConfig(const TKavoSWConfig* config) {
    if (config == nullptr) return 0;
    bool ok = config->sysIni == nullptr || WriteKavoSysIni(config->sysIni);
    // The write stands before "&& ok" so that it runs even when an earlier part failed. A return
    // of 0 can thus mean that some parts were written and others not.
    ok = (config->devIni == nullptr || WriteKavoDevIni(config->devIni)) && ok;
    ok = (config->mapIni == nullptr || WriteKavoMapIni(config->mapIni)) && ok;
    ok = (config->fwTemplates == nullptr || WriteKavoFwTemplates(config->fwTemplates)) && ok;
    return ok;
}

extern "C" int32_t CopyTKavoSWConfig(const TKavoSWConfig* config, TKavoSWConfig** copy) {
    if (copy == nullptr) return 0;
    *copy = nullptr;
    if (config == nullptr) return 0;
    auto* c = newRecord<TKavoSWConfig>();
    if (c == nullptr) return 0;
    bool ok = copyPart(config->sysIni, &c->sysIni, CopyTKavoSysIni) &&
              copyPart(config->devIni, &c->devIni, CopyTKavoDevIni) &&
              copyPart(config->mapIni, &c->mapIni, CopyTKavoMapIni) &&
              copyPart(config->fwTemplates, &c->fwTemplates, CopyTKavoFwTemplates);
    // The && chain stops at the first failure. Later parts are still null from newRecord, so the
    // partial copy can be freed as a whole.
    if (!ok) {
        FreeKavoSWConfig(c);
        return 0;
    }
    *copy = c;
    return 1;
}

extern "C" int32_t CmpTKavoSWConfig(const TKavoSWConfig* a, const TKavoSWConfig* b) {
    return bothEqual(a, b, [](const TKavoSWConfig* x, const TKavoSWConfig* y) {
        return CmpTKavoSysIni(x->sysIni, y->sysIni) && CmpTKavoDevIni(x->devIni, y->devIni) &&
               CmpTKavoMapIni(x->mapIni, y->mapIni) &&
               CmpTKavoFwTemplates(x->fwTemplates, y->fwTemplates);
    });
}
