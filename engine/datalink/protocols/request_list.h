// J1587RequestList: built protocol requests ordered by their parameter identifier (0-511: the
// identifier byte, or 256 plus the low byte after the page-2 escape 255), equal identifiers
// newest first. The J1587 and auxiliary-device sets keep one per request kind. The list owns
// the requests only for deleteAll; destroying it leaves them alone.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"
#include "datalink/wnx_status.h"
#include "kernel/list.h"

namespace datalink {

class GenericRequest;

class J1587RequestList {
  public:
    J1587RequestList();
    ~J1587RequestList();
    J1587RequestList(const J1587RequestList&) = delete;
    J1587RequestList& operator=(const J1587RequestList&) = delete;

    int16_t valid() const { return valid_; }
    bool isEmpty() const;
    // 0, or 2 when no node could be had (the list is unchanged).
    wnxStatus insertOrdered(GenericRequest* request);
    // One walk: each request absorbs the followers it can; one it cannot absorbs the next ones.
    void combine(uint32_t options);
    void deleteAll();
    void buildAll();
    void resetAll();
    void queueAll();
    void cancelAll(int32_t status);

    static uint16_t orderKey(const GenericRequest* request);
    // Walks the requests in order (tests and the sets' own walks).
    template <class F>
    void forEach(F f) const {
        for (SListNode* n = head_; n && slistGet(n); n = slistNext(n))
            f(static_cast<GenericRequest*>(slistGet(n)));
    }

  private:
    SListNode* head_ = nullptr;
    int16_t valid_ = 0;
};

}  // namespace datalink
