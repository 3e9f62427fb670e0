// J73RequestList: the built requests of one kind of the J1939-73 and auxiliary-device sets, in
// the order they were built.
// The list owns the requests: deleteAll deletes them; destroying the list leaves them alone.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"
#include "kernel/list.h"

namespace datalink {

class GenericRequest;

class J73RequestList {
  public:
    J73RequestList();
    ~J73RequestList();
    J73RequestList(const J73RequestList&) = delete;
    J73RequestList& operator=(const J73RequestList&) = delete;

    int16_t valid() const { return valid_; }
    // 0, or 2 when no node could be had (the list is unchanged).
    wnxStatus append(GenericRequest* request);
    bool isEmpty() const;
    void deleteAll();
    void buildAll();
    void resetAll();
    void queueAll();
    void cancelAll(int32_t status);

    // Iteration: first() gives the cursor of the first request, item() the request after a
    // cursor (none at the end), next() the following cursor.
    SListNode* first() const { return head_; }
    static GenericRequest* item(const SListNode* cursor);
    static SListNode* next(SListNode* cursor) { return slistNext(cursor); }

  private:
    template <class F>
    void forEach(F f) const {
        for (SListNode* n = head_; GenericRequest* r = item(n); n = slistNext(n)) f(r);
    }

    SListNode* head_ = nullptr;
    int16_t valid_ = 0;
};

}  // namespace datalink
