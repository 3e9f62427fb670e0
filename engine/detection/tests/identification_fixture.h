// What the identification tests share: a module whose memory the test scripts, a small product
// database put in place of the embedded one, and device-information objects over such modules.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "config/file_interface.h"
#include "detection_fakes.h"
#include "detection_fixtures.h"
#include "device_info.h"
#include "pyxel_globals.h"

namespace detection::test {

constexpr HRESULT kModuleRefuses = HRESULT(0x800410DC);

// A module whose reads answer scripted bytes by location; a location scripted with no bytes
// is refused as a parameter the module does not have.
class ScriptedDevice : public CDevice {
  public:
    ScriptedDevice(CConfiguration& configuration, std::string identifier,
                   std::map<int32_t, std::vector<uint8_t>> memory, int* reads)
        : CDevice(7, configuration),
          identifier_(std::move(identifier)),
          memory_(std::move(memory)),
          reads_(reads) {}

    std::string GetModuleIdentifier() override { return identifier_; }
    com::Ptr<IQzWnxDevice> GetDataSource() override { return nullptr; }
    std::string GetDeviceOpenConfiguration() override { return "<open/>"; }
    void ReadData(const PARAMETER& parameter, VARIANT* out) override {
        if (reads_) ++*reads_;
        auto found = memory_.find(parameter.location);
        if (found == memory_.end() || found->second.empty()) throw com::ComError(kModuleRefuses);
        BytesToByteArray(found->second.data(), uint32_t(found->second.size()), out);
    }
    void GetDataByAddress(int32_t, int32_t, VARIANT*) override { throw com::ComError(E_NOTIMPL); }
    int32_t ResolveAddress(const std::string&) override { throw com::ComError(E_NOTIMPL); }
    void OpenDevice() override {}
    void CloseDevice() override {}

  private:
    std::string identifier_;
    std::map<int32_t, std::vector<uint8_t>> memory_;
    int* reads_;
};

// One product of the replacement database.
struct TestProduct {
    std::string id;
    std::string wendLevel;
    std::string phaseClass;
    std::vector<std::string> ecmIds;
    std::string applicationGroup;
    std::string bootGroup;
    std::string defaultPhase;
    // Phase rules: ECM identifier, version, phase.
    std::vector<std::tuple<std::string, int32_t, std::string>> rules = {};
};

// One identification parameter of a group.
struct TestParameter {
    std::string group, name;
    int32_t location, length;
};

inline std::string productXml(const TestProduct& p) {
    std::string xml = "<ProductInformation><ProductID>" + p.id + "</ProductID><PhaseClass>" +
                      p.phaseClass + "</PhaseClass><WendLevel>" + p.wendLevel +
                      "</WendLevel><Product_ParameterGroup><ProductID>" + p.id +
                      "</ProductID><GroupID>" + p.applicationGroup +
                      "</GroupID><IsApplicationGroup>1</IsApplicationGroup>"
                      "</Product_ParameterGroup><Product_ParameterGroup><ProductID>" +
                      p.id + "</ProductID><GroupID>" + p.bootGroup +
                      "</GroupID><IsApplicationGroup>0</IsApplicationGroup>"
                      "</Product_ParameterGroup>";
    if (!p.defaultPhase.empty())
        xml += "<Suported_Phases><ProductID>" + p.id + "</ProductID><Phase>" + p.defaultPhase +
               "</Phase><Default>1</Default></Suported_Phases>";
    // A product without an application identifier to check keeps one at location 0.
    xml += "<Supported_ApplIDs><ProductID>" + p.id +
           "</ProductID><ApplID>NULL</ApplID><ApplID_Location>0</ApplID_Location>"
           "<ApplID_Offset>0</ApplID_Offset><ApplID_Length>0</ApplID_Length></Supported_ApplIDs>";
    // The rules of an ECM identifier lie within its entry; rules of an identifier the product
    // does not list get an entry of their own.
    std::vector<std::string> ecms = p.ecmIds;
    for (const auto& rule : p.rules)
        if (std::find(ecms.begin(), ecms.end(), std::get<0>(rule)) == ecms.end())
            ecms.push_back(std::get<0>(rule));
    for (const std::string& ecm : ecms) {
        xml += "<Supported_ECMIDs><ProductID>" + p.id + "</ProductID><ECM_ID>" + ecm + "</ECM_ID>";
        for (const auto& [rulesEcm, version, phase] : p.rules)
            if (rulesEcm == ecm)
                xml += "<PhaseRules><ProductID>" + p.id + "</ProductID><Phase>" + phase +
                       "</Phase><Version>" + std::to_string(version) + "</Version><ECM_ID>" + ecm +
                       "</ECM_ID></PhaseRules>";
        xml += "</Supported_ECMIDs>";
    }
    return xml + "</ProductInformation>";
}

inline std::string parameterXml(const TestParameter& p) {
    return "<Parameter_Group><GroupID>" + p.group + "</GroupID><PropertyName>" + p.name +
           "</PropertyName><PropertyLocation>" + std::to_string(p.location) +
           "</PropertyLocation><PropertyOffset>0</PropertyOffset><PropertyLength>" +
           std::to_string(p.length) +
           "</PropertyLength><Discriminator>NTN</Discriminator>"
           "</Parameter_Group>";
}

// Products: "Q1" (3.8), "W4" (a Wend 4.5 product), "PW" (before Wend levels), "BL" listed by
// two products, the generation groups WEND45 / WEND38 / WEND20, and one product of each phase
// class with its rules.
class IdentificationTest : public DetectionTest {
  protected:
    using Rules = std::vector<std::tuple<std::string, int32_t, std::string>>;
    static Rules dorskRules() {
        return {{"DZ", 0, "PHASE1"}, {"DZ", 10, "PHASE2"}, {"DZ", 20, "PHASE3"}};
    }

    // `dorsk` are the rules of the product DORSK.
    explicit IdentificationTest(const Rules& dorsk = dorskRules()) {
        std::string xml = "<dataroot>";
        for (const TestProduct& p :
             {TestProduct{"TQ1", "WEND38", "NULL", {"Q1"}, "TQ1_APPL", "TQ1_BOOT", "PHASE1"},
              TestProduct{"TW4", "WEND45", "WEND45", {"W4"}, "WEND45", "WEND45_BOOT", ""},
              TestProduct{"TPW", "PREWEND", "NULL", {"PW"}, "WEND38", "TPW_BOOT", ""},
              TestProduct{"TB1", "WEND38", "NULL", {"B0", "BL"}, "TB1_APPL", "TB1_BOOT", ""},
              TestProduct{"TB2", "WEND20", "NULL", {"BL"}, "WEND20", "TB2_BOOT", ""},
              // Dorsk modules take the rules of the product DORSK, whatever their own product.
              TestProduct{"TDZ", "WEND38", "DORSK", {"DZ"}, "TDZ_APPL", "TDZ_BOOT", ""},
              TestProduct{
                  "DORSK", "WEND38", "DORSK", {"D0"}, "DORSK_APPL", "DORSK_BOOT", "PHASE1", dorsk},
              TestProduct{"TZV",
                          "WEND38",
                          "ZIVRA",
                          {"Z7"},
                          "TZV_APPL",
                          "TZV_BOOT",
                          "PHASE0",
                          {{"K7", 5, "PHASE1"}, {"K7", 9, "PHASE2"}}},
              TestProduct{"TSL",
                          "WEND38",
                          "SOLLAM",
                          {"SL"},
                          "TSL_APPL",
                          "TSL_BOOT",
                          "PHASE1",
                          {{"SL", 0x0201, "PHASE2"}, {"SL", 0x0300, "PHASE3"}}},
              // Modules "VJ" are told apart by how many of TRV's rules their version passed.
              TestProduct{"TRV",
                          "WEND20",
                          "ZIVRA",
                          {"VJ"},
                          "TRV_APPL",
                          "TRV_BOOT",
                          "PHASE1",
                          {{"VJ", 0x20000, "PHASE1"}, {"VJ", 0x32000, "PHASE2"}}},
              TestProduct{"TRW", "WEND20", "ZIVRA", {"VW"}, "TRW_APPL", "TRW_BOOT", ""},
              // A J1708 product whose maker is known without a read.
              TestProduct{"TXB", "PREWEND", "NULL", {"XB"}, "TXB_APPL", "TXB_BOOT", ""},
              // TQM keeps where "VK" modules report their run location.
              TestProduct{"TQM", "WEND38", "ZIVRA", {"VK"}, "TQM_APPL", "TQM_BOOT", ""}})
            xml += productXml(p);
        for (const TestParameter& p :
             {TestParameter{"TQ1_APPL", "ModulePartNumber", 41, 4},
              TestParameter{"TQ1_APPL", "ModuleSerialNumber", 40, 8},
              TestParameter{"TQ1_APPL", "Version", 44, 4},
              TestParameter{"TB1_BOOT", "CurrentBootLoaderVersion", 45, 2},
              TestParameter{"WEND45", "Version", 44, 4}, TestParameter{"WEND20", "Model", 47, 2},
              TestParameter{"TDZ_APPL", "Version", 44, 4},
              TestParameter{"TZV_APPL", "Version", 44, 4},
              TestParameter{"TSL_APPL", "EE_Time_Date_Stamp", 48, 8},
              TestParameter{"TRV_APPL", "Version", 50, 4},
              TestParameter{"TQM_APPL", "FLTCD112", 52, 1}})
            xml += parameterXml(p);
        metadata_.as<IQzFile>()->ReadFile(com::Bstr(xml + "</dataroot>"));
    }

    // A maker's module over scripted memory.
    com::Ptr<CDeviceInfo> module(const std::string& identifier,
                                 std::map<int32_t, std::vector<uint8_t>> memory,
                                 int* reads = nullptr) {
        com::Ptr<CDeviceInfo> info = com::make<CDeviceInfo>();
        info->SetDevice(std::make_unique<ScriptedDevice>(*configuration_.get(), identifier,
                                                         std::move(memory), reads),
                        0x01400000, 0, false);
        return info;
    }
    static std::string text(com::Ptr<CDeviceInfo>& info, HRESULT (IQzDeviceInfo2::*get)(BSTR*),
                            HRESULT expected = S_OK) {
        com::Bstr out;
        EXPECT_EQ((info.get()->*get)(out.out()), expected);
        return out.ansi();
    }

    com::Ptr<IQzMetaData> metadata_ = com::create<IQzMetaData>("Halvard.Metadata");
    FakeNetwork::Registration networks_;
    ConfigurationRef configuration_{new CConfiguration(
        nullptr, "<wnxDeviceConfiguration><protocol><J1708/></protocol></wnxDeviceConfiguration>",
        "", "<Scryden/>")};
};

}  // namespace detection::test
