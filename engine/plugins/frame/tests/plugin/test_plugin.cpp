// TESTPLUG: a plug-in built from the frame for the tests, so the five exports, the stack rule,
// add-ins, the configuration and the files run end to end. Its functions (class 0):
//
//   1  echo         pops one value and pushes a copy of it
//   2  two results  pushes the ULONG values 1 and 2
//   3  as CHAR      pops an integer and pushes it as a CHAR value
//   4  trace entry  pops a text and writes "EXTERNAL ENTRY: <text>" at every level
//   5  message box  pops a text, a caption and a style, shows the box, pushes the answer
//   6  run result   pops an integer that becomes this Run's result after the function
//
// Any other id fails with 76.
#include <memory>

#include "frame/interface_exception.h"
#include "frame/plugin_app.h"
#include "win/message_box.h"

namespace {

using namespace frame;

std::unique_ptr<CValue> copyOf(const CValue& value) {
    switch (value.kind()) {
        case VALUE_TYPE_STRING:
            return std::make_unique<CStringValue>(value);
        case VALUE_TYPE_FLOAT:
        case VALUE_TYPE_DOUBLE:
            return std::make_unique<CDoubleValue>(value);
        default:
            return std::make_unique<CLongValue>(value);
    }
}

class CTestInterface : public CPluginInterface {
  public:
    using CPluginInterface::CPluginInterface;

  protected:
    void onRun(uint32_t id) override {
        runResult_ = 0;
        switch (id) {
            case 1:
                pushResult(copyOf(popArgument()));
                break;
            case 2:
                pushResult(std::make_unique<CLongValue>(VALUE_TYPE_ULONG, 1));
                pushResult(std::make_unique<CLongValue>(VALUE_TYPE_ULONG, 2));
                break;
            case 3:
                pushResult(std::make_unique<CLongValue>(VALUE_TYPE_CHAR,
                                                        CLongValue(popArgument()).value()));
                break;
            case 4:
                traceLine(kAllLevels, "EXTERNAL ENTRY: %s\n",
                          CStringValue(popArgument()).asText().c_str());
                break;
            case 5: {
                std::string text = CStringValue(popArgument()).asText();
                std::string caption = CStringValue(popArgument()).asText();
                uint32_t style = CLongValue(popArgument()).value();
                int32_t answer = win::messageBox(text, caption, style);
                pushResult(std::make_unique<CLongValue>(VALUE_TYPE_LONG, uint32_t(answer)));
                break;
            }
            case 6:
                runResult_ = static_cast<int32_t>(CLongValue(popArgument()).value());
                break;
            default:
                throw CInterfaceException(sarabel::kErrorInvalidMethod,
                                          "Exception (CTestInterface::onRun): Invalid function");
        }
    }

    int32_t afterRun() override { return runResult_; }

  private:
    int32_t runResult_ = 0;
};

PluginSettings testSettings() {
    PluginSettings s;
    s.names = PluginNames{"TESTPLUG", "CPluginInterface"};
    s.maxHostVersion = 0x101;
    s.configTemplate = {
        "#Configuration",
        "TracePath           = s, .",
        "#TEST",
        "Trace               = i, 0",
        "TraceLevel          = i, 0xFFFFFFFF",
    };
    s.tracePath = {0, 0};
    s.trace = {1, 0};
    s.traceLevel = {1, 1};
    return s;
}

class CTestPluginApp : public CPluginApp {
  public:
    CTestPluginApp() : CPluginApp(testSettings()) {}
    ~CTestPluginApp() override { interface_.reset(); }

    int32_t init(uint32_t hostVersion) override {
        if (int32_t result = initFiles(hostVersion); result != 0) return result;
        if (!interface_)
            interface_ = std::make_unique<CTestInterface>(settings().names, log(), trace());
        interface_->traceLine(3, "Init (Interface)\n");
        return 0;
    }
    CPluginInterface* pluginInterface() override { return interface_.get(); }

  private:
    std::unique_ptr<CTestInterface> interface_;
};

CTestPluginApp theApp;

}  // namespace
