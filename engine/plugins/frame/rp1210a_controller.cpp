/*
 * Binds to an RP1210a library at run time and keeps pointers to three of its admin functions.
 * bind() loads the library and looks them up once, then calls adminInit each time. A failure at
 * any step unloads again, so after bind() either the module and all three pointers are set or none
 * is.
 */
#include "frame/rp1210a_controller.h"

namespace frame {

CRp1210aController::~CRp1210aController() {
    unload();
}

void CRp1210aController::unload() {
    if (module_ != nullptr) win::freeLibrary(module_);
    module_ = nullptr;
    adminInit_ = nullptr;
    adminResetError_ = nullptr;
    adminGetError_ = nullptr;
}

// Failures in bind() leave through here, so that the next bind() starts again from loading the
// library.
bool CRp1210aController::fail(const char* line, std::string& error) {
    error = line;
    unload();
    return false;
}

bool CRp1210aController::bind(const std::string& libraryName, const std::string& iniPath,
                              std::string& error) {
    if (module_ == nullptr) {
        module_ = win::loadLibrary(libraryName);
        if (module_ == nullptr) return fail("ERROR: Unable to load RP1210a-DLL\n", error);
        adminInit_ = reinterpret_cast<AdminInit>(win::getProcAddress(module_, "adminInit"));
        if (adminInit_ == nullptr)
            return fail("ERROR: adminInit does not exist in RP1210a-DLL\n", error);
        adminResetError_ =
            reinterpret_cast<AdminResetError>(win::getProcAddress(module_, "adminResetError"));
        if (adminResetError_ == nullptr)
            return fail("ERROR: 'adminResetStatus' does not exist in RP1210a-DLL\n", error);
        adminGetError_ =
            reinterpret_cast<AdminGetError>(win::getProcAddress(module_, "adminGetError"));
        if (adminGetError_ == nullptr)
            return fail("ERROR: 'adminGetStatus' does not exist in RP1210a-DLL\n", error);
    }
    // Also reached with a library kept from an earlier bind(); libraryName is then not looked at.
    if (adminInit_(iniPath.c_str(), kAdminVersion) == 0)
        return fail("ERROR: 'adminInit' in RP1210a-DLL failed\n", error);
    return true;
}

int32_t CRp1210aController::adminGetError() {
    return adminGetError_ != nullptr ? adminGetError_() : 0;
}

}  // namespace frame
