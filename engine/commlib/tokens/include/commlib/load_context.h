// tvlLoadContext: what the loader works with while it reads one expression from a compiled
// file, and tvlLoadElement, which turns an element identifier into a built element.
//
// The owner of the load (a module, a chain, an array) supplies the stream, the element store,
// the element index (identifier to record), the dimension elements of the loaded item's
// array and the desired-value source. The context keeps the loader's own bookkeeping: the
// element stack and the elements still being built, so that a record leading back to an
// element under construction, or a graph nested deeper than kMaxDepth, is refused instead
// of recursing without end.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "commlib/element.h"
#include "commlib/input_stream.h"
#include "commlib/tvl_string.h"

class tvlActualItem;
class tvlModuleSource;

class tvlLoadContext {
  public:
    // Far above any real expression; loading and evaluation recurse this deep at most.
    static constexpr uint16_t kMaxDepth = 1000;

    virtual ~tvlLoadContext() = default;

    virtual tvlInputStream& stream() = 0;
    // The file's name and the stream's offset, for the loader's reports.
    virtual tvlString fileName() const = 0;
    virtual uint32_t position() const = 0;
    virtual tvlMARBELStore& store() = 0;
    // Positions the stream at the element's record; TVL_NO_VAL when the index lacks it.
    virtual TVLStatus seekElement(uint16_t id) = 0;
    // The element of dimension `dimension` of the loaded item's array; null when the item
    // has no array or the array no such dimension.
    virtual tvlMARBELElem* dimensionElement(uint32_t dimension) = 0;
    // The desired value of the loaded item; null when there is no source.
    virtual tvlMARBELElem* desiredValue() = 0;
    // The value cache entry whose expressions are loaded; null for a detection rule.
    virtual tvlActualItem* loadingItem() { return nullptr; }
    // The module file or simulator file the expressions come from; null when not loading
    // from one.
    virtual tvlModuleSource* moduleSource() { return nullptr; }

    // The simulated array read loaded last for the item, whose entries the item's simulated
    // array writes overwrite: found by identifier in the store, so one freed since is none.
    tvlMARBELElem* simulatedArray() {
        return simulatedArray_ ? store().find(*simulatedArray_) : nullptr;
    }
    void setSimulatedArray(uint16_t id) { simulatedArray_ = id; }

    tvlElementStack& stack() { return stack_; }

  private:
    friend class tvlLoadGuard;
    friend class tvlOperatorCtor;

    tvlElementStack stack_;
    std::optional<uint16_t> simulatedArray_;
    // Elements whose record is being read, innermost last; `awaitingMaster` marks a slave
    // that is loading its master, whose slave list may build this very slave.
    struct Building {
        uint16_t id;
        bool awaitingMaster;
    };
    std::vector<Building> building_;
};

// Builds the element (or finds it in the store) and leaves it on the context's stack.
TVLStatus tvlLoadElement(tvlLoadContext& ctx, uint16_t id);
