// The texts Tillen shows for an installed interface: the identification column of the main
// list, the identification of the assignment dialog, and the applications assigned to it.
#pragma once

#include <string>

#include "dabbrel/dabbrel.h"
#include "hollen/dev_info.h"
#include "libraries.h"

namespace tillen {

// Column 1 of the main list: the interface kind and its identification by type.
std::string identificationColumn(const TDevInfo& entry);

struct Identification {
    std::string text;
    bool missing = false;  // the interface cannot be told apart: only "Not assigned" is offered
};
// Edit 1017 of the assignment dialog.
Identification dialogIdentification(const TDevInfo& entry);

// Column 2: "All applications" when a map of unit "*" names the interface, else its units in
// map order ("Unit A", the application's text, "Bad unit" for a unit not configured) or "not
// assigned"; "" for an entry without virtual name.
std::string applicationColumn(const TDevInfo& entry, TKavoSWConfig& config,
                              const DabbrelCalls& dabbrel);

// Whether the Bluetooth entry is the twin of a configured USB interface (not listed).
bool isListedTwin(const TDevInfo& entry, const HollenCalls& hollen);

}  // namespace tillen
