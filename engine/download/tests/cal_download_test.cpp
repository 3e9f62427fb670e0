// The calibration download component: made by ProgID and by its alias from the registration
// the library writes, the parameters it takes and refuses, the ECM types it answers for, a
// calibration it cannot run, and what the settings record holds after SetParameter.
#include <gtest/gtest.h>

#include <string>

#include "cal_download.h"
#include "calibrator_selection.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/connection_point.h"
#include "com/variant.h"
#include "event_sinks.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"

namespace download::test {
namespace {

// Runs the component through its COM interface, registered afresh for each test. The `root` member
// is constructed before the constructor body runs, so the temporary root is in place by the time
// the two libraries are registered.
class DownloadCalDownload : public ::testing::Test {
  protected:
    DownloadCalDownload() {
        // An EXPECT lets the second library register even if the first fails, and the message
        // names the one that failed.
        for (const char* library : {"libkavo_xml.so", "libdovrel.so"})
            EXPECT_EQ(testsupport::registerComponent(library), S_OK) << library;
    }

    HRESULT set(ICalDownload* object, const char* name, com::Variant value) {
        return object->SetParameter(com::Bstr(name), value.get());
    }
    // The answer of IsECMSupported for `type`, in a variant of `answerType`.
    static com::Variant supported(ICalDownload* object, com::Variant type, VARTYPE answerType,
                                  HRESULT* hr = nullptr) {
        com::Variant answer;
        // The caller states the wanted answer type by setting `vt` before the call, and the
        // component reads it from there. `ptr()` then passes the variant on with that type still
        // set.
        answer.out()->vt = answerType;
        const HRESULT result = object->IsECMSupported(type.get(), answer.ptr());
        if (hr) *hr = result;
        return answer;
    }

    testsupport::TempRoot root{"caldownload"};
};

// Runs the same checks on an object made from each of the four ProgIDs, then compares the alias's
// class identity and reads the registered threading models.
TEST_F(DownloadCalDownload, TheProgIdAndTheAliasMakeTheSameComponent) {
    for (const char* progId : {"Dovrel.CalDownload", "Dovrel.CalDownload.1",
                               "Dovrel.YorlCalDownload", "Dovrel.YorlCalDownload.1"}) {
        SCOPED_TRACE(progId);
        com::Ptr<ICalDownload> object;
        ASSERT_EQ(com::createInstance(progId, object), S_OK);
        EXPECT_EQ(supported(object.get(), com::Variant(int32_t(290)), VT_I2).get().iVal, 1);
        EXPECT_EQ(set(object.get(), "ecm_type", com::Variant(int32_t(105))), S_OK);
        auto errors = object.as<ISupportErrorInfo>();
        ASSERT_TRUE(errors);
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(iidOf<ICalDownload>()), S_OK);
        // Rich errors are promised for the component's own interface only, so IDispatch gets
        // S_FALSE, which is a success code and must be compared by value.
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(iidOf<IDispatch>()), S_FALSE);
    }
    CLSID alias{};
    ASSERT_EQ(com::clsidFromProgId("Dovrel.YorlCalDownload", alias), S_OK);
    EXPECT_EQ(alias, CLSID_YorlCalDownload);
    // The two class keys carry different threading models, so each is looked up by its own
    // identity.
    EXPECT_EQ(testsupport::classesRootValue(
                  "CLSID\\{D0981E64-275F-11D4-98C7-0004ACAE1471}\\InprocServer32",
                  "ThreadingModel"),
              "Free");
    EXPECT_EQ(testsupport::classesRootValue(
                  "CLSID\\{4EFD3A2F-76E9-4780-80D9-3575DC6ED7D8}\\InprocServer32",
                  "ThreadingModel"),
              "Both");
}

TEST_F(DownloadCalDownload, ParametersAreTakenByNameWhateverTheirCase) {
    auto object = com::create<ICalDownload>("Dovrel.CalDownload");
    EXPECT_EQ(set(object.get(), "ecm_type", com::Variant(int32_t(105))), S_OK);
    // The name is known but type 7 is refused. An unknown name such as ECM_TYPES gives the same
    // E_INVALIDARG, so the code alone does not tell the two cases apart.
    EXPECT_EQ(set(object.get(), "ECM_TYPE", com::Variant(int32_t(7))), E_INVALIDARG);
    EXPECT_EQ(set(object.get(), "Ecm_Type", com::Variant("256")), E_INVALIDARG);
    EXPECT_EQ(set(object.get(), "ECM_TYPES", com::Variant(int32_t(105))), E_INVALIDARG);
    EXPECT_EQ(set(object.get(), "", com::Variant(int32_t(1))), E_INVALIDARG);
    // As an unknown name would be refused, S_OK here shows that mixed case is matched.
    EXPECT_EQ(set(object.get(), "Save_Restore", com::Variant("1")), S_OK);
    // A value that does not convert gives the conversion's answer.
    EXPECT_EQ(set(object.get(), "PC_PORT", com::Variant("twelve")), DISP_E_TYPEMISMATCH);
    // 70000 converts to a number but does not fit in 16 bits, hence overflow and not a type
    // mismatch.
    EXPECT_EQ(set(object.get(), "PC_PORT", com::Variant(int32_t(70000))), DISP_E_OVERFLOW);
}

TEST_F(DownloadCalDownload, TheSettingsRecordHoldsWhatTheParametersSay) {
    // Made as the concrete class, not through the interface, because `settings()` is needed to
    // look at the record.
    com::Ptr<CCalDownload> object = com::make<CCalDownload>();
    EXPECT_EQ(set(object.get(), "ecm_type", com::Variant(int32_t(105))), S_OK);
    EXPECT_EQ(set(object.get(), "ECM_TYPE", com::Variant(int32_t(7))), E_INVALIDARG);
    // The refused 7 has not replaced the accepted 105.
    EXPECT_EQ(object->settings().GetEcmType(), 105);
    // The decimal address is stored as lower-case hexadecimal of at least two digits: 17 is 1 * 16
    // + 1, so "11"; 250 is 15 * 16 + 10, so "fa"; 5 is padded to "05"; 4095 keeps all three
    // digits.
    for (const auto& [given, stored] : {std::pair{"0", "00"}, {"17", "11"}, {"250", "fa"},
                                        {"5", "05"}, {"4095", "fff"}}) {
        EXPECT_EQ(set(object.get(), "APPLICATION_REMOTE_ADDR", com::Variant(given)), S_OK);
        EXPECT_EQ(object->settings().GetApplicationRemoteAddress(), stored) << given;
    }
    EXPECT_EQ(set(object.get(), "password", com::Variant("abc")), S_OK);
    EXPECT_EQ(object->settings().GetPassword(), "ABC");
    // One parameter fills two fields of the record, so both are checked.
    EXPECT_EQ(set(object.get(), "RP_WNX_PROTOCOL", com::Variant(int32_t(1))), S_OK);
    EXPECT_EQ(object->settings().GetDataLinkProtocol(), 1);
    EXPECT_EQ(object->settings().GetRp1210Protocol(), 1);
    EXPECT_EQ(set(object.get(), "ZIPPED", com::Variant(true)), S_OK);
    EXPECT_EQ(object->settings().GetCompressed(), 1);
    EXPECT_EQ(set(object.get(), "EMULATE_TRANSPORT", com::Variant(int32_t(1))), S_OK);
    // VARIANT_TRUE is -1, yet the record holds 1.
    EXPECT_EQ(object->settings().GetEmulateTransport(), 1) << "1 converts to VARIANT_TRUE";
    EXPECT_EQ(set(object.get(), "CAL_FILE_PATH", com::Variant(u"a.cal, b.cal")), S_OK);
    EXPECT_EQ(object->settings().GetCalibrationFileList(), u"a.cal, b.cal");
    // Unlike the application address above, this one is kept as given: "17" stays "17".
    EXPECT_EQ(set(object.get(), "BOOT_LOADER_REMOTE_ADDR", com::Variant("17")), S_OK);
    EXPECT_EQ(object->settings().GetBootLoaderRemoteAddress(), "17");
}

TEST_F(DownloadCalDownload, IsEcmSupportedAnswersInTheCallersVariantType) {
    auto object = com::create<ICalDownload>("Dovrel.CalDownload");
    EXPECT_EQ(supported(object.get(), com::Variant(int32_t(256)), VT_I4).get().lVal, 0);
    EXPECT_EQ(supported(object.get(), com::Variant(int32_t(290)), VT_I4).get().lVal, 1);
    const com::Variant asBool = supported(object.get(), com::Variant(int32_t(290)), VT_BOOL);
    EXPECT_EQ(asBool.get().vt, VT_BOOL);
    // A caller that compares the answer with VARIANT_TRUE, which is -1, would take this 1 for a
    // no; it has to test for non-zero.
    EXPECT_EQ(asBool.get().boolVal, 1) << "1, not VARIANT_TRUE";
    const com::Variant asShort = supported(object.get(), com::Variant("290"), VT_I2);
    EXPECT_EQ(asShort.get().vt, VT_I2);
    EXPECT_EQ(asShort.get().iVal, 1);
    HRESULT hr = S_OK;
    // Text that is no number gives E_INVALIDARG here, where SetParameter answers
    // DISP_E_TYPEMISMATCH. The -3 below does convert, but is refused as a type.
    supported(object.get(), com::Variant("no type"), VT_I2, &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    supported(object.get(), com::Variant(int32_t(-3)), VT_I2, &hr);
    EXPECT_EQ(hr, E_INVALIDARG);

    // The answer is the list of what a calibration can serve: 95 types.
    int32_t count = 0;
    // Counting over 0 to 1000 catches a type added to or lost from the list even when it is not
    // among the samples below.
    for (uint32_t type = 0; type <= 1000; ++type) count += IsSupportedEcmType(type) ? 1 : 0;
    EXPECT_EQ(count, 95);
    for (uint32_t type : {1u, 6u, 46u, 95u, 110u, 135u, 292u, 350u, 360u, 440u})
        EXPECT_TRUE(IsSupportedEcmType(type)) << type;
    // 65536 + 1 would become the supported type 1 if the check cut its argument to 16 bits.
    for (uint32_t type : {0u, 7u, 97u, 109u, 293u, 441u, 65536u + 1u})
        EXPECT_FALSE(IsSupportedEcmType(type)) << type;
}

TEST_F(DownloadCalDownload, ACalibrationWithoutACalibratorFiresNothing) {
    auto object = com::create<ICalDownload>("Dovrel.CalDownload");
    com::Ptr<IConnectionPoint> point;
    ASSERT_EQ(object.as<IConnectionPointContainer>()->FindConnectionPoint(
                  iidOf<_ICalDownloadEvents>(), point.put()),
              S_OK);
    auto sink = com::make<RecordingEventSink>();
    uint32_t cookie = 0;
    // The sink is connected before the calibration is asked for, so a count of zero afterwards
    // means that no event was fired, not that nobody was listening.
    ASSERT_EQ(point->Advise(sink->controllingUnknown(), &cookie), S_OK);
    // A fresh object has no ECM type, so no calibrator.
    EXPECT_EQ(object->CalibrateECM(), E_INVALIDARG);
    EXPECT_EQ(sink->callCount(), 0u);
    com::Bstr unrestored;
    EXPECT_EQ(object->GetUnrestoredParameters(unrestored.out()), S_OK);
    // A null BSTR stands for an empty string in COM, so callers must accept null together with
    // S_OK.
    EXPECT_EQ(unrestored.get(), nullptr);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

}  // namespace
}  // namespace download::test
