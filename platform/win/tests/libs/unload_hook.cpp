// A library whose unloading calls back into the test that loaded it: its static destructor
// runs while the loader unloads it, under the loader's lock, as the destructors of a library
// that stops its worker threads on unload do. It links nothing of the layer.
namespace {

using Hook = void (*)();
Hook unloadHook = nullptr;

struct CallsTheHookOnUnload {
    ~CallsTheHookOnUnload() {
        if (unloadHook != nullptr) unloadHook();
    }
} callsTheHookOnUnload;

}  // namespace

extern "C" __attribute__((visibility("default"))) void SetUnloadHook(Hook hook) {
    unloadHook = hook;
}
