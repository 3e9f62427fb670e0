// Gorvin's interface object built in the test on the fake library, as Init builds it: the
// configuration from a SARABEL.INI in a folder of the test, every trace level on (without the
// tick prefix) into GORVIN.trc there, the library objects made. Pushes, Runs and pops go
// through the exports' bodies, so the stack rule and the error lines are the plug-in's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_tvl.h"
#include "frame/interface_exception.h"
#include "frame/plugin_config.h"
#include "frame/rp1210a_controller.h"
#include "frame/trace_file.h"
#include "frame/value.h"
#include "gorvin_settings.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "tvl_interface.h"

namespace gorvin_test {

// A value a function left on the stack.
struct Result {
    int32_t kind = frame::VALUE_TYPE_UNDEF;
    uint32_t number = 0;
    std::string bytes;
    bool operator==(const Result&) const = default;
};
inline Result ulong(uint32_t v) {
    return {frame::VALUE_TYPE_ULONG, v, {}};
}
inline Result text(std::string bytes) {
    return {frame::VALUE_TYPE_STRING, 0, std::move(bytes)};
}
inline std::ostream& operator<<(std::ostream& out, const Result& r) {
    return out << "{kind " << r.kind << ", " << r.number << ", \"" << r.bytes << "\"}";
}

class InterfaceOnFake : public ::testing::Test {
  protected:
    // [TVL] lines of SARABEL.INI.
    void start(const std::string& tvl = "Simulation=1\r\n") {
        testsupport::writeFile(dir_ / "SARABEL.INI", "[TVL]\r\n" + tvl);
        config_ = std::make_unique<frame::CPluginConfig>((dir_ / "SARABEL.INI").string(), "", 0);
        ASSERT_TRUE(config_->parseTemplate(gorvin::gorvinSettings().configTemplate));
        ASSERT_TRUE(config_->read());
        trace_ = std::make_unique<frame::CPluginTrace>(gorvin::gorvinSettings().names);
        ASSERT_TRUE(trace_->create(dir_.path().string()));
        trace_->setSetting(frame::TRACE_ENABLED, 1);
        face_ = std::make_unique<gorvin::CTvlInterface>(*config_, nullptr, trace_.get(), rp1210a_,
                                                        fake_);
        ASSERT_TRUE(face_->create());
        face_->rememberAdministration();
        fake_.take();
    }

    int32_t run(uint32_t id) { return face_->hostRun(id); }
    void pushLong(uint32_t v) { ASSERT_EQ(face_->hostPush(4, &v, 4), 0); }
    void pushText(const std::string& bytes) {
        ASSERT_EQ(face_->hostPush(0, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    }
    // Everything left on the stack, the last pushed first.
    std::vector<Result> results() {
        std::vector<Result> out;
        while (face_->elementCount() > 0) {
            frame::CValue& v = face_->pop();
            Result r{v.kind(), 0, {}};
            if (v.kind() == frame::VALUE_TYPE_STRING)
                r.bytes.assign(reinterpret_cast<const char*>(v.data()), size_t(v.length()));
            else
                r.number = frame::CLongValue(v).value();
            out.push_back(r);
        }
        return out;
    }

    // The trace lines written since the last call.
    std::vector<std::string> traceLines() {
        const std::string all = testsupport::readFile(dir_ / "GORVIN.trc");
        std::istringstream in(all.substr(traceRead_));
        traceRead_ = all.size();
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void skipTrace() { traceLines(); }

    // The handle's object in a list, nullptr when the controller answers "Object not found".
    static void* listed(gorvin::CListController& list, uint32_t handle) {
        try {
            return list.getObject(handle);
        } catch (const frame::CInterfaceException&) {
            return nullptr;
        }
    }

    testsupport::TempFolder dir_{"gorvin"};
    gorvinfake::FakeTvl fake_;
    frame::CRp1210aController rp1210a_;
    std::unique_ptr<frame::CPluginConfig> config_;
    std::unique_ptr<frame::CPluginTrace> trace_;
    std::unique_ptr<gorvin::CTvlInterface> face_;

  private:
    size_t traceRead_ = 0;
};

}  // namespace gorvin_test
