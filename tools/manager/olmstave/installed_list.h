// The manager's bindings of the hardware configuration library Hollen (the installed-interface
// list and the administrator check) and of the configuration utilities Corrimet (texts Hollen
// frees), and the registration of the WLAN interface in the installed-interface list.
//
// Both libraries lie in "..\DRIVER\KAVO\" beside the program's folder (or on the library
// path). Hollen is bound per use with a reference count: bind() on a bound library only
// reports success, unbind() at a count of 1 frees it. Corrimet binds on first use and stays.
#pragma once

#include <cstdint>
#include <string>

#include "hollen/dev_info.h"
#include "program_libraries.h"

namespace olmstave {

class HollenBinding {
  public:
    explicit HollenBinding(const ProgramLibraries& libraries) : libraries_(libraries) {}
    ~HollenBinding();
    HollenBinding(const HollenBinding&) = delete;
    HollenBinding& operator=(const HollenBinding&) = delete;

    // Loads the library, binds its fourteen functions and calls InitHollen; any failure
    // unbinds and answers false.
    bool bind();
    void unbind();
    bool bound() const { return count_ > 0; }

    // Each answers 0 (FreeDevInfos, FreeOneDevInfo: nothing) while unbound.
    int32_t InitHollen();
    int32_t GetKAVOsUnfiltered(TDevInfo** list);
    int32_t UpdateKAVOs(TDevInfo* list, int32_t* restart);
    int32_t AddKAVO(TDevInfo* entry, TDevInfo** list, TDevInfo** clash);
    void FreeDevInfos(TDevInfo* list);
    void FreeOneDevInfo(TDevInfo* entry);
    int32_t RemoveKAVO(TDevInfo* entry, TDevInfo** list);
    int32_t IsAdmin();

  private:
    struct Functions;
    const ProgramLibraries& libraries_;
    BoundLibrary library_;
    int32_t count_ = 0;
    Functions* fn_ = nullptr;
};

class CorrimetBinding {
  public:
    explicit CorrimetBinding(const ProgramLibraries& libraries) : libraries_(libraries) {}

    // The field gets a copy of the text from Corrimet's heap; false when unbound.
    bool AllocCopy(char** field, const std::string& text);
    void DeAlloc(char* text);

  private:
    bool bind();
    using AllocCopyFn = int32_t (*)(char**, const char*);
    using AllocCatFn = int32_t (*)(char**, const char*, const char*);
    using DeAllocFn = void (*)(char*);

    const ProgramLibraries& libraries_;
    BoundLibrary library_;
    AllocCopyFn allocCopy_ = nullptr;
    AllocCatFn allocCat_ = nullptr;
    DeAllocFn deAlloc_ = nullptr;
};

// Results of the registration.
enum RegistrationResult : int32_t {
    kRegistered = 0,         // done, or nothing to do
    kTooManyInterfaces = 1,  // more than two interfaces installed
    kAddingFailed = 2,
    kNoWlanEntry = 3,  // two installed, none of them the WLAN interface
    kNoInterfaceInstalled = 4,
};
// Registers the WLAN interface (type 0x231) under `address`: with only the USB interface
// installed it is added; with two, mode 1 gives the WLAN entry the new address and mode 0
// leaves it. Every list Hollen hands out is freed again, whatever the outcome.
int32_t registerWlanInterface(HollenBinding& hollen, CorrimetBinding& corrimet,
                              const std::string& address, int32_t mode);
// The message for a result of 1 to 4 (strings 29 to 32); 0 for the others.
int32_t registrationMessage(int32_t result);

}  // namespace olmstave
