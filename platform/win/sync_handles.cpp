// The handle face of events, mutexes and semaphores: the functions callers use with Handles.
// A name chooses the named (cross-process) object, no name the in-process one.
#include <vector>

#include "win/named_objects.h"
#include "win/sync.h"

namespace win {
namespace {

// A handle for an object made by `create(bool* existed)`; lastError() tells a new object from
// an existing name.
template <class Create>
Handle handOutCreated(Create create) {
    // The in-process create calls never touch this flag, so an unnamed object is reported as new.
    bool existed = false;
    auto object = create(&existed);
    // The last error is left as create set it, for example ERROR_INVALID_PARAMETER from
    // Semaphore::create.
    if (!object) return 0;
    const Handle h = addHandle(std::move(object));
    // Set after addHandle, so that the caller sees whether the name existed and not an error left
    // by an earlier step.
    setLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

// Runs `inProcess` or `named` on the object of `handle`, whichever type it has.
template <class InProcess, class Named, class F, class G>
bool onEither(Handle handle, F inProcess, G named) {
    // This shared pointer keeps the object alive during the call, even if another thread closes
    // the handle meanwhile.
    auto object = handleObject(handle);
    if (auto o = std::dynamic_pointer_cast<InProcess>(object)) return inProcess(*o);
    if (auto o = std::dynamic_pointer_cast<Named>(object)) return named(*o);
    // Reached when both casts give null: the handle has no object, or one of another type, such as
    // a mutex handed to setEvent.
    setLastError(ERROR_INVALID_HANDLE);
    return false;
}

}  // namespace

Handle createEvent(bool manualReset, bool initialState, std::string_view name) {
    // The return type is spelled out because the two branches return pointers to different
    // classes, from which the compiler could not deduce one type.
    return handOutCreated([&](bool* existed) -> std::shared_ptr<Waitable> {
        if (name.empty()) return Event::create(manualReset, initialState);
        return NamedEvent::create(name, manualReset, initialState, existed);
    });
}

Handle openEvent(std::string_view name) {
    return addHandle(NamedEvent::open(name));
}

bool setEvent(Handle event) {
    return onEither<Event, NamedEvent>(
        event,
        [](Event& e) {
            // set() returns nothing, so the lambda supplies the true that onEither passes on;
            // setEvent fails only for a handle of the wrong kind.
            e.set();
            return true;
        },
        [](NamedEvent& e) {
            e.set();
            return true;
        });
}

bool resetEvent(Handle event) {
    return onEither<Event, NamedEvent>(
        event,
        [](Event& e) {
            e.reset();
            return true;
        },
        [](NamedEvent& e) {
            e.reset();
            return true;
        });
}

Handle createMutex(bool initialOwner, std::string_view name) {
    return handOutCreated([&](bool* existed) -> std::shared_ptr<Waitable> {
        if (name.empty()) return Mutex::create(initialOwner);
        return NamedMutex::create(name, initialOwner, existed);
    });
}

Handle openMutex(std::string_view name) {
    return addHandle(NamedMutex::open(name));
}

bool releaseMutex(Handle mutex) {
    // Here the object's own result is passed on, so a false can come from the release itself as
    // well as from a wrong handle.
    return onEither<Mutex, NamedMutex>(
        mutex, [](Mutex& m) { return m.release(); }, [](NamedMutex& m) { return m.release(); });
}

Handle createSemaphore(int32_t initialCount, int32_t maximumCount, std::string_view name) {
    return handOutCreated([&](bool* existed) -> std::shared_ptr<Waitable> {
        if (name.empty()) return Semaphore::create(initialCount, maximumCount);
        return NamedSemaphore::create(name, initialCount, maximumCount, existed);
    });
}

Handle openSemaphore(std::string_view name) {
    return addHandle(NamedSemaphore::open(name));
}

bool releaseSemaphore(Handle semaphore, int32_t releaseCount, int32_t* previousCount) {
    // For the in-process type, previousCount may be null and is left untouched when the release is
    // refused.
    return onEither<Semaphore, NamedSemaphore>(
        semaphore, [&](Semaphore& s) { return s.release(releaseCount, previousCount); },
        [&](NamedSemaphore& s) { return s.release(releaseCount, previousCount); });
}

uint32_t waitForSingleObject(Handle object, uint32_t timeoutMs) {
    auto waitable = handleObjectAs<Waitable>(object);
    return waitable ? waitable->wait(timeoutMs) : WAIT_FAILED;
}

uint32_t waitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                uint32_t timeoutMs) {
    // Checked before any handle is looked up; the upper bound itself, MAXIMUM_WAIT_OBJECTS, is
    // still accepted.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        setLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Held for the whole wait, so a handle closed meanwhile does not free the object.
    std::vector<std::shared_ptr<Waitable>> held;
    // Raw pointers in the order of handles, valid only as long as held owns the objects. A handle
    // listed twice appears twice here.
    std::vector<Waitable*> objects;
    for (uint32_t i = 0; i < count; ++i) {
        auto waitable = handleObjectAs<Waitable>(handles[i]);
        // One handle that is not waitable fails the whole call before the wait starts, so no
        // object's state has been taken.
        if (!waitable) return WAIT_FAILED;
        // The raw pointer must be read before the move below, which leaves waitable empty.
        objects.push_back(waitable.get());
        held.push_back(std::move(waitable));
    }
    return waitForObjects(objects, waitAll, timeoutMs);
}

}  // namespace win
