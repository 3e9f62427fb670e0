// The binding of an RP1210A library's three administration functions, as both host plug-ins
// hold it: the library is loaded by its system name ("Kestrum" -> libkestrum.so, looked up in
// the plug-in's folder first, then on the library path), "adminInit", "adminResetError" and
// "adminGetError" are bound in that order, and adminInit is called with the host's INI file
// and version 256. adminResetError is bound (the library must have it) but never called.
//
// Where the failure texts go (log, trace) is the plug-in's choice: bind() hands them back.
// A failed bind leaves nothing loaded. Destroying the binding frees the library without any
// administration call. Not locked: the host calls the plug-in on one thread.
#pragma once

#include <cstdint>
#include <string>

#include "win/library.h"

namespace frame {

class CRp1210aController {
  public:
    static constexpr uint32_t kAdminVersion = 256;

    CRp1210aController() = default;
    ~CRp1210aController();
    CRp1210aController(const CRp1210aController&) = delete;
    CRp1210aController& operator=(const CRp1210aController&) = delete;

    // Loads and binds the library unless it is loaded, then calls adminInit(iniPath, 256).
    // False with the failure's line ("ERROR: Unable to load RP1210a-DLL\n" ...) in `error`;
    // the library is then freed.
    bool bind(const std::string& libraryName, const std::string& iniPath, std::string& error);
    // The latched adapter error, read and cleared in one call; 0 when nothing is bound.
    int32_t adminGetError();
    bool loaded() const { return module_ != nullptr; }
    void unload();

  private:
    using AdminInit = int32_t (*)(const char* path, uint32_t version);
    using AdminResetError = void (*)();
    using AdminGetError = int32_t (*)();

    bool fail(const char* line, std::string& error);

    win::ModuleHandle module_ = nullptr;
    AdminInit adminInit_ = nullptr;
    AdminResetError adminResetError_ = nullptr;
    AdminGetError adminGetError_ = nullptr;
};

}  // namespace frame
