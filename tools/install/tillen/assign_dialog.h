// Dialog 136: the applications of one interface. "Not assigned" takes every application from
// the interface, "All applications" gives it every application (and takes them from the
// others), and a selection of units gives it exactly those units, each taken from the
// interface it had. An interface that cannot be told apart can only be set to "Not assigned".
// The maps change in the configuration held in memory; a failed assignment leaves them as far
// as they were changed and keeps the dialog open.
#pragma once

#include <vector>

#include "dabbrel/dabbrel.h"
#include "hollen/dev_info.h"
#include "libraries.h"
#include "ui/ui_host.h"

namespace tillen {

class AssignDialog {
  public:
    AssignDialog(ui::UiHost& host, const DabbrelCalls& dabbrel, TKavoSWConfig& config,
                 TDevInfo& entry);
    AssignDialog(const AssignDialog&) = delete;
    AssignDialog& operator=(const AssignDialog&) = delete;

    // Runs the dialog modally; true when it ended with OK (the maps were changed).
    bool run();

  private:
    bool assignSelection();
    void error(const std::string& text);

    ui::UiHost& host_;
    const DabbrelCalls& dabbrel_;
    TKavoSWConfig& config_;
    TDevInfo& entry_;
    ui::Dialog dialog_;
    std::vector<TUnitSect*> units_;  // the units offered; item data is 1 + the index
};

}  // namespace tillen
