// Dabbrel tests: a fresh install root per test and builders for configuration records (on
// the C heap, as Dabbrel frees them).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "dabbrel/dabbrel.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "win/ini_file.h"
#include "win/install_root.h"

namespace dabbrel_test {

namespace fs = std::filesystem;

// Builds Dabbrel's records by hand for the tests and gives them access to the configuration file.
// Records and texts come from calloc and strdup, because Dabbrel releases them with its own Free
// functions; calloc also leaves links, counts and unset fields at zero. A builder takes over the
// records passed to it and links them in the given order, so freeing the outermost record frees
// them too. The test class adds a temporary install root and raw reads and writes of DABBREL.INI.
// A null text stays null.
inline char* text(const char* s) {
    return s ? strdup(s) : nullptr;
}

// Gives the ten keys ten different values, so a reader or writer that swaps two of them is caught.
// With base 20 they run from 21 to 30. The base must be small enough for base + 7 to stay within
// the 16 bits allowed for the deadlock time-out.
inline TDevSect* dev(const char* name, int32_t base) {
    auto* d = static_cast<TDevSect*>(calloc(1, sizeof(TDevSect)));
    d->name = text(name);
    d->ifhTrace = base + 1;
    d->comTrace = base + 2;
    d->noTraceItems = base + 3;
    d->simulation = base + 4;
    d->ubattHandling = base + 5;
    d->ignitionHandling = base + 6;
    d->interfaceDeadlockTimeout = base + 7;
    d->kl30Kl15Gaffel = base + 8;
    d->testForResume = base + 9;
    d->expertMode = base + 10;
    return d;
}

inline TUnitSect* unit(const char* name, const char* application,
                       std::initializer_list<TDevSect*> devs) {
    auto* u = static_cast<TUnitSect*>(calloc(1, sizeof(TUnitSect)));
    u->name = text(name);
    u->application = text(application);
    u->autoload = 1;
    // Points at the link to fill next: first the head, then the next field of the last entry. An
    // empty list needs no special case and the order is kept.
    TDevSect** tail = &u->devs;
    for (TDevSect* d : devs) {
        *tail = d;
        tail = &d->next;
    }
    return u;
}

inline TKavoDevIni* devIni(std::initializer_list<TUnitSect*> units) {
    auto* ini = static_cast<TKavoDevIni*>(calloc(1, sizeof(TKavoDevIni)));
    TUnitSect** tail = &ini->units;
    for (TUnitSect* u : units) {
        *tail = u;
        tail = &u->next;
        // The count has to match the list length, or the record is refused on writing.
        ++ini->count;
    }
    return ini;
}

// The three values set here are the ones the reader assumes for missing keys. The other fields
// stay 0, and an empty application list leaves appls null.
inline TKavoFwSet* fwSet(uint16_t type, const char* path,
                         std::initializer_list<const char*> applications) {
    auto* s = static_cast<TKavoFwSet*>(calloc(1, sizeof(TKavoFwSet)));
    s->type = type;
    s->path = text(path);
    s->receiveTimeout = 5000;
    s->memcs16 = 1;
    s->dpramBug = 1;
    TKavoFwAppl** tail = &s->appls;
    for (const char* name : applications) {
        auto* a = static_cast<TKavoFwAppl*>(calloc(1, sizeof(TKavoFwAppl)));
        a->name = text(name);
        *tail = a;
        tail = &a->next;
    }
    return s;
}

inline TKavoFwTemplates* templates(std::initializer_list<TKavoFwSet*> sets) {
    auto* t = static_cast<TKavoFwTemplates*>(calloc(1, sizeof(TKavoFwTemplates)));
    TKavoFwSet** tail = &t->sets;
    for (TKavoFwSet* s : sets) {
        *tail = s;
        tail = &s->next;
        ++t->count;
    }
    return t;
}

// Goes through AddMap, which appends and counts by itself. Its result is not looked at, so a pair
// that AddMap refuses, such as one with an empty unit, is missing from the list.
inline TKavoMapIni* mapIni(std::initializer_list<std::pair<const char*, const char*>> maps) {
    auto* m = static_cast<TKavoMapIni*>(calloc(1, sizeof(TKavoMapIni)));
    for (const auto& [unitName, device] : maps) AddMap(m, unitName, device);
    return m;
}

inline TKavoSysIni* sysIni() {
    auto* s = static_cast<TKavoSysIni*>(calloc(1, sizeof(TKavoSysIni)));
    s->tracePath = text("C:\\KAVO\\TRACE");
    s->simulationPath = text(" sim folder ");  // blanks at both ends survive
    s->maxTraceFileSize = 100;
    s->systemTraceIfhLevel = 0x3F;
    s->systemTraceIfhModul = text("control");
    s->systemTraceIfhFunction = text("\"DoOpen");  // a leading quote survives
    s->systemTraceIfh = 1;
    s->noFirmwareLoad = 1;
    return s;
}

// Two units, three applications, three maps, three firmware sets.
inline TKavoSWConfig* sampleConfig() {
    auto* c = static_cast<TKavoSWConfig*>(calloc(1, sizeof(TKavoSWConfig)));
    c->sysIni = sysIni();
    c->devIni = devIni({unit("A", "Engine", {dev("ENGINE", 0), dev("GEARBOX", 20)}),
                        unit("B", "", {dev("BRAKES", 40)})});
    c->mapIni = mapIni({{"A", "KUSB_000000042"}, {"B", "*"}, {"*", "KNET_10.0.0.7"}});
    c->fwTemplates =
        templates({fwSet(0x150, "FIRMWARE\\TRAVET", {"ENGINE", "BRAKES"}),
                   fwSet(0x150, "FIRMWARE\\TRAVET2", {"*"}), fwSet(0x130, "C:\\FW\\NET", {})});
    // Only the second set departs from the builder's values, so a mix-up between sets shows in a
    // comparison.
    c->fwTemplates->sets->next->dynamicConcepts = 1;
    c->fwTemplates->sets->next->runmode = 2;
    return c;
}

class DabbrelTest : public ::testing::Test {
  protected:
    fs::path configPath() const { return win::windowsDirectory() / "DABBREL.INI"; }
    std::string configText() const { return testsupport::readFile(configPath()); }
    void writeConfig(const std::string& content) const {
        testsupport::writeFile(configPath(), content);
    }
    static win::IniFile config() { return win::IniFile("DABBREL.INI"); }

    // Googletest makes a new fixture object for each test, so this root lives for exactly one
    // test.
    testsupport::TempRoot root_{"dabbrel"};
};

}  // namespace dabbrel_test
