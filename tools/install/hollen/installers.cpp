// The outside installers (contract in installers.h).
#include "installers.h"

#include <atomic>

#include "hollen/hollen.h"
#include "hollen/log.h"
#include "module_folder.h"
#include "win/process.h"

namespace hollen {
namespace {

// Runs the outside installers, one library or program per call, and turns their differing results
// into true or false. The library functions go through bindPennock, which fills a holder owned by
// the caller, so the function pointer stays usable until that caller returns. The programs go
// through runProgram. The window handle is shared by the whole process and is read at the moment
// of an install, so SetWindowHandle has to come first.
std::atomic<uint32_t> g_parentWindow{0};

using Installer2Fn = int32_t (*)(const char* inf, const char* hardwareId, uint32_t window,
                                 int32_t* restart);
using FindOemInfFn = int32_t (*)(const char* hardwareId, uint32_t size, char* buffer);
using RemoveHwFn = int32_t (*)(const char* hardwareId);
using InstallDriversFn = int32_t (*)(uint32_t window, const char* folder, uint32_t mask,
                                     int32_t* restart);
using RemoveDriversFn = int32_t (*)();

// Serves both as the size of the path buffer and as the size told to FindOEMInf; the two must
// agree.
constexpr uint32_t kInfPathSize = 260;

// Loads Pennock2k and binds one function; nullptr (logged with the summary line) when either
// fails. The library stays loaded as long as `library` lives.
template <class F>
F bindPennock(std::unique_ptr<LoadedLibrary>& library, const char* function, const char* summary) {
    Log& log = processLog();
    // Stored in the caller's holder; a local one would unload the library on return and leave the
    // returned pointer dangling.
    library = std::make_unique<LoadedLibrary>(loadFromFolder(installerFolder(), "pennock2k.dll"));
    if (!*library) {
        log.write(1, "pennock2k DLL could not be loaded\r\n");
        log.write(1, summary);
        return nullptr;
    }
    // When the function is missing, the library still stays loaded until the caller drops its
    // holder.
    F f = library->function<F>(function);
    if (f == nullptr) {
        log.printf(1, "function %s not found in pennock2k DLL\r\n", function);
        log.write(1, summary);
    }
    return f;
}

bool runProgram(const char* program, std::vector<std::string> arguments) {
    std::filesystem::path file = findFileNoCase(installerFolder(), program);
    if (file.empty()) return false;
    // The program's path goes in front as the first element, as an argument vector needs it: path,
    // INF, hardware id.
    arguments.insert(arguments.begin(), file.string());
    std::optional<win::Process> process = win::Process::spawn(arguments);
    if (!process) return false;
    // The largest 32-bit value is the Windows INFINITE, so this blocks until the program ends. A
    // wait without an exit code counts as failure, like any code but 0.
    std::optional<uint32_t> exit = process->wait(0xFFFFFFFFu);
    return exit && *exit == 0;
}

}  // namespace

uint32_t parentWindow() {
    return g_parentWindow;
}

bool pennockInstall(const std::string& inf, const std::string& hardwareId, int32_t* restart) {
    const char* summary = "RInstaller failed\r\n";
    std::unique_ptr<LoadedLibrary> library;
    auto install = bindPennock<Installer2Fn>(library, "installer2", summary);
    if (install == nullptr) return false;
    // A separate flag keeps the caller's value out of the library's hands. `*restart` is only
    // raised, never cleared, so one variable can collect the indication over several installs,
    // even from one that failed.
    int32_t flag = 0;
    bool ok = install(inf.c_str(), hardwareId.c_str(), parentWindow(), &flag) == 0;
    if (restart && flag) *restart = 1;
    if (!ok) processLog().write(1, summary);
    return ok;
}

bool pennockFindOemInf(const std::string& hardwareId, std::string& inf) {
    const char* summary = "RFindOEMInf failed\r\n";
    std::unique_ptr<LoadedLibrary> library;
    auto find = bindPennock<FindOemInfFn>(library, "FindOEMInf", summary);
    if (find == nullptr) return false;
    char buffer[kInfPathSize] = {};
    // 0 means found. `inf` is assigned only after that, so a failure leaves the caller's string as
    // it was.
    if (find(hardwareId.c_str(), kInfPathSize, buffer) != 0) {
        processLog().write(1, summary);
        return false;
    }
    // Ends the text even if the library filled all 260 bytes.
    buffer[kInfPathSize - 1] = '\0';
    inf = buffer;
    return true;
}

bool pennockRemoveHardware(const std::string& hardwareId) {
    const char* summary = "RUninstaller failed\r\n";
    std::unique_ptr<LoadedLibrary> library;
    auto remove = bindPennock<RemoveHwFn>(library, "RemoveHW", summary);
    if (remove == nullptr) return false;
    // 0 is success here, as with installer2 and FindOEMInf.
    if (remove(hardwareId.c_str()) == 0) return true;
    processLog().write(1, summary);
    return false;
}

bool pennockInstallDrivers(uint32_t componentMask, int32_t* restart) {
    const char* summary = "InstallKavoDrivers2 failed\r\n";
    std::unique_ptr<LoadedLibrary> library;
    auto install = bindPennock<InstallDriversFn>(library, "InstallKavoDrivers2", summary);
    if (install == nullptr) return false;
    int32_t flag = 0;
    std::string folder = installerFolder().string();  // no trailing separator
    // The result reads the other way round here: nonzero is success, while for the other Pennock2k
    // functions it is 0.
    bool ok = install(parentWindow(), folder.c_str(), componentMask, &flag) != 0;
    if (restart && flag) *restart = 1;
    if (ok) return true;
    processLog().write(1, "InstallKavoDrivers2: Error updating drivers\r\n");
    processLog().write(1, summary);
    return false;
}

bool pennockRemoveDrivers() {
    const char* summary = "RUninstallDrivers failed\r\n";
    std::unique_ptr<LoadedLibrary> library;
    auto remove = bindPennock<RemoveDriversFn>(library, "RemoveKAVODrivers", summary);
    if (remove == nullptr) return false;
    if (remove() == 0) return true;
    processLog().write(1, summary);
    return false;
}

bool runPennock9x(const std::string& inf, const std::string& hardwareId) {
    return runProgram("pennock9x.exe", {inf, hardwareId});
}

// The device name goes as one argument, blanks and all.
bool runPennockDel(const std::string& deviceName) {
    return runProgram("pennockdel.exe", {deviceName});
}

}  // namespace hollen

extern "C" uint32_t SetWindowHandle(uint32_t window) {
    // Replaces the earlier handle, which is not returned; the result is the new one.
    hollen::g_parentWindow = window;
    return window;
}
