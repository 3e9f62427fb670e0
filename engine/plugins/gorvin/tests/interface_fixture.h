// Gorvin's interface object built in the test on the fake library, as Init builds it: the
// configuration from a SARABEL.INI in a folder of the test, every trace level on (without the
// tick prefix) into GORVIN.trc there, the library objects made. Pushes, Runs and pops go
// through the exports' bodies, so the stack rule and the error lines are the plug-in's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "fake_tvl.h"
#include "frame/interface_exception.h"
#include "frame/plugin_config.h"
#include "frame/rp1210a_controller.h"
#include "frame/trace_file.h"
#include "frame/value.h"
#include "gorvin_settings.h"
#include "sarabel/plugin_api.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "tvl_interface.h"

namespace gorvin_test {

// A value a function left on the stack.
struct Result {
    int32_t kind = frame::VALUE_TYPE_UNDEF;
    uint32_t number = 0;
    std::string bytes;
    double real = 0;  // VALUE_TYPE_FLOAT and VALUE_TYPE_DOUBLE
    bool operator==(const Result&) const = default;
};
inline Result ulong(uint32_t v) {
    return {frame::VALUE_TYPE_ULONG, v, {}};
}
inline Result slong(int32_t v) {
    return {frame::VALUE_TYPE_LONG, static_cast<uint32_t>(v), {}};
}
inline Result text(std::string bytes) {
    return {frame::VALUE_TYPE_STRING, 0, std::move(bytes)};
}
inline std::ostream& operator<<(std::ostream& out, const Result& r) {
    return out << "{kind " << r.kind << ", " << r.number << ", \"" << r.bytes << "\", " << r.real
               << "}";
}

// An argument the host pushes: an unsigned long, bytes or a double.
using Argument = std::variant<uint32_t, std::string, double>;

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
    void pushDouble(double v) { ASSERT_EQ(face_->hostPush(sarabel::kTypeDouble, &v, 8), 0); }
    void pushText(const std::string& bytes) {
        ASSERT_EQ(face_->hostPush(0, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    }
    // Pushes the arguments in the host's order (the last one is popped first).
    void pushArguments(const std::vector<Argument>& pushes) {
        for (const Argument& a : pushes) {
            if (const auto* n = std::get_if<uint32_t>(&a))
                pushLong(*n);
            else if (const auto* d = std::get_if<double>(&a))
                pushDouble(*d);
            else
                pushText(std::get<std::string>(a));
        }
    }

    // Pushes the arguments, runs the id and takes the results; the Run's code in `code`.
    std::vector<Result> runWith(uint32_t id, const std::vector<Argument>& pushes,
                                int32_t* code = nullptr) {
        pushArguments(pushes);
        return runPushed(id, code);
    }

    // Runs `id` on what the test has pushed already.
    std::vector<Result> runPushed(uint32_t id, int32_t* code = nullptr) {
        const int32_t rc = run(id);
        if (code != nullptr)
            *code = rc;
        else
            EXPECT_EQ(rc, 0) << std::hex << id << ": " << failure();
        return results();
    }

    // One function run on one object: what the test pushes before the object's handle, the
    // library calls the function makes and the results it leaves.
    struct Row {
        uint32_t id;
        std::vector<Argument> pushes;
        std::vector<std::string> calls;
        std::vector<Result> results;
    };
    void check(uint32_t handle, const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << std::hex << row.id);
            pushArguments(row.pushes);
            pushLong(handle);
            EXPECT_EQ(runPushed(row.id), row.results);
            EXPECT_EQ(fake_.take(), row.calls);
        }
    }

    // Code and message of a Run expected to fail.
    std::pair<int32_t, std::string> failing(uint32_t id, const std::vector<Argument>& pushes) {
        int32_t code = 0;
        runWith(id, pushes, &code);
        return {code, failure()};
    }

    // A module of type 20 at address 0 with its groups, arrays, items and dependencies listed
    // (ADDMODULE lists the module; a rebuild the rest).
    tvlModule* addListedModule() {
        runWith(0x00060001, {0u, 20u});
        face_->rebuildModules(false);
        fake_.take();
        return fake_.moduleAt(0);
    }

    // Everything left on the stack, the last pushed first.
    std::vector<Result> results() {
        std::vector<Result> out;
        while (face_->elementCount() > 0) {
            frame::CValue& v = face_->pop();
            Result r{v.kind(), 0, {}};
            if (v.kind() == frame::VALUE_TYPE_STRING)
                r.bytes.assign(reinterpret_cast<const char*>(v.data()), size_t(v.length()));
            else if (v.kind() == frame::VALUE_TYPE_FLOAT || v.kind() == frame::VALUE_TYPE_DOUBLE)
                r.real = frame::CDoubleValue(v).value();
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
    // The Run, call and return lines of the controllers since the last call.
    std::vector<std::string> callTrace() {
        std::vector<std::string> lines;
        for (const std::string& line : traceLines())
            if (line.rfind("==", 0) == 0 || line.rfind("<==", 0) == 0 ||
                line.rfind("Run FUNCID", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    // The message of the last failed Run's trace lines.
    std::string failure() {
        std::string message;
        for (const std::string& line : traceLines())
            if (line.rfind("       Exception", 0) == 0) message = line.substr(7);
        return message;
    }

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
