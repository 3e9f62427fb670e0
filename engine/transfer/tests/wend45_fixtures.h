// What the Wend 4.5 engine's tests share: a secured module double whose configuration tree
// holds the module's operations and run-location value, a calibration of two blocks in the
// image with its Wend 4.5 block layout, the module's operations in the order it was asked
// (block writes as one "blocks" step), and a run of the engine with a job that does not look
// for the module on a bus.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "calibration_fixtures.h"
#include "transfer/configuration_setting.h"
#include "transfer/wend45_calibration.h"
#include "upload_fixtures.h"

namespace transfer::test {

// The operation numbers the module's configuration gives its operations.
inline const std::map<int32_t, std::string> kWend45Operations = {
    {11, "requestChangeLock"}, {12, "releaseChangeLock"}, {14, "saveChanges"},
    {23, "setRunLocation"},    {30, "setSuperUser"},
};
inline constexpr int32_t kSetRunLocationOperation = 23;
// Where the module keeps its run-location value item.
inline constexpr uint32_t kRunLocationItem = 0x31000;
// The run-location byte of a module running its application, and its boot loader.
inline constexpr uint32_t kApplicationByte = 0xA5;
inline constexpr uint32_t kBootLoaderByte = 0xB0;

// The engine with its block transfer object in view.
class InspectableWend45 : public CWend45Calibration {
  public:
    using CWend45Calibration::CWend45Calibration;
    using CWend45Calibration::hasBlockTransfer;
};

class TransferWend45Test : public TransferUploadTest {
  protected:
    TransferWend45Test() : TransferUploadTest(moduledouble::Link::J1939, true) {
        // The tool context of the secured session.
        EXPECT_EQ(testsupport::registerComponent("libdictionary.so"), S_OK);
        freshModule();
    }

    // A new calibration tree with the module's operations and run-location value, the module
    // in its application and its log empty.
    void freshModule() {
        freshCalibration();
        groups_.clear();
        operation("ECM_Application", "requestChangeLock", 11);
        operation("ECM_Application", "releaseChangeLock", 12);
        operation("ECM_Application", "saveChanges", 14);
        operation("ECM_Base", "setRunLocation", kSetRunLocationOperation);
        operation("ECM_Multi_Level_Security", "setSuperUser", 30);
        module.setMemory(kRunLocationItem, {1});
        auto location = placeItem("_Run_Location", tagQzSymbolicType::SymEnumeration,
                                  kRunLocationItem, com::Variant(int32_t(1)));
        com::Ptr<IDispatch> data;
        EXPECT_EQ(location->get_Data(data.put()), S_OK);
        EXPECT_EQ(data.as<IQzSymbolicData>()->put_NonAddressableData(runLocationTable().get()),
                  S_OK);
        module.setRunLocation(kApplicationByte);
        module.setCallHook(nullptr);
        module.clearCalls();
    }

    // Two blocks in the image with their layout and room for them in the module.
    void twoBlocks() {
        describeWend45Layout({640, 2, {0x8000, 0x9000}, {0x100, 0x80}, {0, 0}});
        blocks = {calibrationBlock(0x8000, 0x100, 1), calibrationBlock(0x9000, 0x80, 2)};
    }
    // A module that answers setRunLocation goes to its boot loader.
    void switchingModule() {
        module.setCallHook([this](const moduledouble::Call& call) {
            if (call.protocol == REQUEST_VORN && call.instruction == VORN_EXECUTE_OPERATION &&
                call.address == kSetRunLocationOperation)
                module.setRunLocation(kBootLoaderByte);
        });
    }
    // A job for the module double: no detection on a bus.
    static std::u16string wend45Job(const std::string& rest = "") {
        return blockJob("Wend45", "TQM",
                        "<ScrydenConfiguration NeedDetect='0' Confirm='0'/>" + rest);
    }
    void attach(CCalibration& calibration, int32_t mode, int32_t runLocation) {
        source = imageServer(tagQzByteOrder::LSB, "Wend45");
        destination = moduleServer(tagQzByteOrder::MSB, "Wend45");
        calibration.SetSource(source.get());
        calibration.SetDestination(destination.get());
        calibration.SetCalibrationMode(mode);
        calibration.SetRunLocation(runLocation);
        calibration.SetMsgGroup(3);
    }

    // The module's operations by name in the order asked, the block writes between them as one
    // "blocks".
    std::vector<std::string> journey() const {
        std::vector<std::string> out;
        for (const auto& call : module.calls()) {
            if (call.protocol == REQUEST_VORN && call.instruction == VORN_EXECUTE_OPERATION) {
                const auto named = kWend45Operations.find(int32_t(call.address));
                out.push_back(named == kWend45Operations.end() ? "operation" : named->second);
            } else if (call.type == BRASTLE_WRITE && call.mfpType == MFP_WRITE_DATA_BY_ADDR) {
                if (out.empty() || out.back() != "blocks") out.push_back("blocks");
            }
        }
        return out;
    }

    com::Ptr<IQzAmbrel> source, destination;
    std::vector<BlockBytes> blocks;

  private:
    void operation(const std::string& group, const std::string& name, int32_t id) {
        com::Ptr<IQzTreeNode> operations = groupNode(group);
        com::Ptr<IQzSymbolicData> data = symbol(name, tagQzSymbolicType::SymOperation);
        EXPECT_EQ(data->put_ID(id), S_OK);
        // The module's answer: a response byte, without outputs.
        module.setOperationAnswer(uint32_t(id), {0});
        com::Ptr<IQzTreeNode> node = addNode(operations.get(), data.get());
        addNode(node.get(), symbol("Outputs", tagQzSymbolicType::SymGrouping).get());
    }
    // ConfigFile.<group>.Operations, made when first asked for.
    com::Ptr<IQzTreeNode> groupNode(const std::string& group) {
        auto& found = groups_[group];
        if (!found) {
            auto made =
                addNode(configFile_.get(), symbol(group, tagQzSymbolicType::SymGrouping).get());
            found = addNode(made.get(), symbol("Operations", tagQzSymbolicType::SymGrouping).get());
        }
        return found;
    }
    // The run-location value's texts: 0 BOOT, 1 APPLICATION (keys in hexadecimal).
    static com::Variant runLocationTable() {
        const char* rows[2][2] = {{"0", "1"}, {"BOOT", "APPLICATION"}};
        const SAFEARRAYBOUND bounds[] = {{2, 0}, {2, 0}};
        SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t c = 0; c < 2; ++c) {
                const int32_t at[] = {r, c};
                com::Variant text(rows[r][c]);
                EXPECT_EQ(SafeArrayPutElement(array, at, text.ptr()), S_OK);
            }
        return com::Variant::fromArray(array);
    }

    std::map<std::string, com::Ptr<IQzTreeNode>> groups_;
};

}  // namespace transfer::test
