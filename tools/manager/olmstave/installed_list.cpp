// Hollen and Corrimet bound by name, and the WLAN interface's registration.
#include "installed_list.h"

#include <cstdlib>

#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "string_ids.h"

namespace olmstave {
namespace {

// Binds the two configuration libraries at run time and uses them to put the WLAN interface into
// the installed-interface list. HollenBinding forwards calls through a function table that exists
// only while the library is bound; CorrimetBinding supplies the address texts stored in list
// entries. registerWlanInterface binds Hollen, fetches the list, adds or changes the WLAN entry
// depending on how many interfaces are installed, then frees the list and unbinds.
// registrationMessage turns its result into a string number.
constexpr const char* kHollen = "..\\DRIVER\\KAVO\\HOLLEN.DLL";
constexpr const char* kCorrimet = "..\\DRIVER\\KAVO\\CORRIMET.DLL";

}  // namespace

// Each pointer takes its type from the function's declaration in the Hollen headers, so a changed
// signature there carries over to the binding.
struct HollenBinding::Functions {
    decltype(&::InitHollen) InitHollen = nullptr;
    decltype(&::GetKAVOs) GetKAVOs = nullptr;
    decltype(&::GetKAVOsUnfiltered) GetKAVOsUnfiltered = nullptr;
    decltype(&::UpdateKAVOs) UpdateKAVOs = nullptr;
    decltype(&::AddKAVO) AddKAVO = nullptr;
    decltype(&::FreeDevInfos) FreeDevInfos = nullptr;
    decltype(&::FreeOneDevInfo) FreeOneDevInfo = nullptr;
    decltype(&::RemoveKAVO) RemoveKAVO = nullptr;
    decltype(&::IsKavoDPRAM) IsKavoDPRAM = nullptr;
    decltype(&::IsKavoTCPIP) IsKavoTCPIP = nullptr;
    decltype(&::IsKavoETHER) IsKavoETHER = nullptr;
    decltype(&::IsKavoUSB) IsKavoUSB = nullptr;
    decltype(&::IsKavoBLUE) IsKavoBLUE = nullptr;
    decltype(&::IsAdmin) IsAdmin = nullptr;

    // Stops at the first name that cannot be bound; bind() then discards the partly filled table.
    bool bindAll(const BoundLibrary& l) {
        return l.bind(InitHollen, "InitHollen") && l.bind(GetKAVOs, "GetKAVOs") &&
               l.bind(GetKAVOsUnfiltered, "GetKAVOsUnfiltered") &&
               l.bind(UpdateKAVOs, "UpdateKAVOs") && l.bind(AddKAVO, "AddKAVO") &&
               l.bind(FreeDevInfos, "FreeDevInfos") && l.bind(FreeOneDevInfo, "FreeOneDevInfo") &&
               l.bind(RemoveKAVO, "RemoveKAVO") && l.bind(IsKavoDPRAM, "IsKavoDPRAM") &&
               l.bind(IsKavoTCPIP, "IsKavoTCPIP") && l.bind(IsKavoETHER, "IsKavoETHER") &&
               l.bind(IsKavoUSB, "IsKavoUSB") && l.bind(IsKavoBLUE, "IsKavoBLUE") &&
               l.bind(IsAdmin, "IsAdmin");
    }
};

HollenBinding::~HollenBinding() {
    delete fn_;
}

bool HollenBinding::bind() {
    // The count is not raised here and stays at 1, so the first unbind() frees the library however
    // many bind() calls came before it.
    if (count_ > 0) return true;
    library_ = BoundLibrary(libraries_.load(kHollen));
    auto* fn = new Functions;
    // The table becomes visible in fn_ only after every function is bound and InitHollen has
    // answered non-zero; until then the forwarding methods keep answering 0.
    if (!library_ || !fn->bindAll(library_) || fn->InitHollen() == 0) {
        delete fn;
        library_.reset();
        return false;
    }
    fn_ = fn;
    count_ = 1;
    return true;
}

void HollenBinding::unbind() {
    if (count_ > 1) {
        --count_;
        return;
    }
    delete fn_;
    fn_ = nullptr;
    library_.reset();
    count_ = 0;
}

int32_t HollenBinding::InitHollen() {
    return fn_ ? fn_->InitHollen() : 0;
}
int32_t HollenBinding::GetKAVOsUnfiltered(TDevInfo** list) {
    return fn_ ? fn_->GetKAVOsUnfiltered(list) : 0;
}
int32_t HollenBinding::UpdateKAVOs(TDevInfo* list, int32_t* restart) {
    return fn_ ? fn_->UpdateKAVOs(list, restart) : 0;
}
int32_t HollenBinding::AddKAVO(TDevInfo* entry, TDevInfo** list, TDevInfo** clash) {
    return fn_ ? fn_->AddKAVO(entry, list, clash) : 0;
}
void HollenBinding::FreeDevInfos(TDevInfo* list) {
    if (fn_) fn_->FreeDevInfos(list);
}
void HollenBinding::FreeOneDevInfo(TDevInfo* entry) {
    if (fn_) fn_->FreeOneDevInfo(entry);
}
int32_t HollenBinding::RemoveKAVO(TDevInfo* entry, TDevInfo** list) {
    return fn_ ? fn_->RemoveKAVO(entry, list) : 0;
}
int32_t HollenBinding::IsAdmin() {
    return fn_ ? fn_->IsAdmin() : 0;
}

bool CorrimetBinding::bind() {
    if (library_) return true;
    // A local handle is used so that library_ is set only once all three functions are bound.
    // After a failure it stays empty and the next call tries again.
    BoundLibrary library(libraries_.load(kCorrimet));
    if (!library || !library.bind(allocCopy_, "AllocCopy") ||
        !library.bind(allocCat_, "AllocCat") || !library.bind(deAlloc_, "DeAlloc")) {
        // Pointers bound before the failure would refer to a library that is released on return.
        allocCopy_ = nullptr, allocCat_ = nullptr, deAlloc_ = nullptr;
        return false;
    }
    library_ = std::move(library);
    return true;
}

bool CorrimetBinding::AllocCopy(char** field, const std::string& text) {
    return bind() && allocCopy_(field, text.c_str()) != 0;
}

void CorrimetBinding::DeAlloc(char* text) {
    if (bind()) deAlloc_(text);
}

int32_t registerWlanInterface(HollenBinding& hollen, CorrimetBinding& corrimet,
                              const std::string& address, int32_t mode) {
    if (!hollen.bind()) {
        hollen.unbind();
        return kRegistered;
    }
    hollen.InitHollen();
    TDevInfo* list = nullptr;
    const int32_t count = hollen.GetKAVOsUnfiltered(&list);
    int32_t result = kRegistered;
    if (count > 2) {
        result = kTooManyInterfaces;
    } else if (count == 1) {
        // Only the USB interface is installed: its WLAN twin is added.
        auto* entry = static_cast<TDevInfo*>(std::calloc(1, sizeof(TDevInfo)));
        // The address must come from Corrimet's heap because Hollen frees such texts; the entry
        // itself comes from calloc, so its other fields start as zero.
        if (!entry || !corrimet.AllocCopy(&entry->u.net.target, address)) {
            std::free(entry);
            result = kAddingFailed;
        } else {
            entry->type = kavo::kTypeRoltVciNet;
            entry->u.net.isName = 0;
            TDevInfo* clash = nullptr;
            if (hollen.AddKAVO(entry, &list, &clash) == 0) {
                hollen.FreeOneDevInfo(entry);
                result = kAddingFailed;
            } else {
                int32_t restart = 0;
                hollen.UpdateKAVOs(list, &restart);
                // The entry has to leave the list before it is freed by hand, because the list is
                // still passed to FreeDevInfos below. Its text goes back to Corrimet first, while
                // the entry can still be read.
                hollen.RemoveKAVO(entry, &list);
                corrimet.DeAlloc(entry->u.net.target);
                std::free(entry);
            }
        }
    } else if (count == 2) {
        // Any other mode leaves the existing entries untouched and reports kRegistered.
        if (mode == 1) {
            TDevInfo* wlan = nullptr;
            for (TDevInfo* e = list; e && !wlan; e = e->next)
                if (e->type == kavo::kTypeRoltVciNet) wlan = e;
            if (!wlan) {
                result = kNoWlanEntry;
            } else {
                // AllocCopy overwrites the field, so the old text is kept aside and released only
                // once the new copy exists.
                char* old = wlan->u.net.target;
                if (corrimet.AllocCopy(&wlan->u.net.target, address)) {
                    corrimet.DeAlloc(old);
                    int32_t restart = 0;
                    hollen.UpdateKAVOs(list, &restart);
                }
            }
        }
    } else {
        // Reached for a count of 0 and also for a negative one.
        result = kNoInterfaceInstalled;
    }
    // Must come before unbind(), since FreeDevInfos does nothing once the library is unbound.
    // AddKAVO and RemoveKAVO received the address of list, so this frees the head as they left it.
    hollen.FreeDevInfos(list);
    hollen.unbind();
    return result;
}

int32_t registrationMessage(int32_t result) {
    switch (result) {
        case kTooManyInterfaces:
            return str::kOnlyOneVci;
        case kAddingFailed:
            return str::kErrorAddingInterface;
        case kNoWlanEntry:
            return str::kNoWlanVciConfiguration;
        case kNoInterfaceInstalled:
            return str::kNoVciFound;
    }
    // kRegistered ends up here: 0 means there is nothing to tell the user.
    return 0;
}

}  // namespace olmstave
