// The device-information object: the J1939 NAME it is given, the properties that need no
// module read, the maker and pointer tests, the message group, late binding and registration.
#include "device_info.h"

#include <string>
#include <vector>

#include "com/activation.h"
#include "detection_fakes.h"
#include "detection_fixtures.h"
#include "testsupport/thread_error.h"

namespace detection::test {
namespace {

// Exercises CDeviceInfo over a FakeDevice, so the answers depend on what SetDevice was given: the
// two 32-bit words of a J1939 NAME with a flag for decoding them, or a module identifier text. The
// getters return an HRESULT and leave their error on the thread, so failures are gathered with
// failureOf straight after each call. The value here is what a getter returns for a property the
// module does not support.
constexpr HRESULT kNotSupported = HRESULT(0x800410DC);
// One message carries this run of 36 blanks in its middle, and messages are compared exactly.
const std::string kSpaces(36, ' ');

class DetectionDeviceInfo : public DetectionTest {
  protected:
    std::unique_ptr<CDevice> device(uint32_t address) {
        return std::make_unique<FakeDevice>(address, *configuration_.get());
    }

    // Member order matters. The fakes are registered before the configuration and info_ are built,
    // and on the way out info_ lets go of its device first, while the configuration that device
    // was built on still exists.
    FakeNetwork::Registration networks_;
    ConfigurationRef configuration_{new CConfiguration(
        nullptr, "<wnxDeviceConfiguration><protocol><J1939/></protocol></wnxDeviceConfiguration>",
        "", "<Scryden/>")};
    com::Ptr<CDeviceInfo> info_ = com::make<CDeviceInfo>();
};

TEST_F(DetectionDeviceInfo, AnAddressClaimNameIsDecodedIntoItsFields) {
    // The first word holds the identity number in its low 21 bits and the manufacturer code above
    // them: 0x01400005 gives 5 and 10. In the second, 0x12 splits into ECU instance 2 (low three
    // bits) and function instance 2, 0x09 is the function, 0x23 shifted right by one is vehicle
    // system 0x11, and the top bit of 0x80 sets the address capability.
    info_->SetDevice(device(0x21), 0x01400005, 0x80230912, true);
    EXPECT_TRUE(info_->MakerModule());
    struct Row {
        HRESULT (IQzDeviceInfo2::*get)(int32_t*);
        const char* name;
        int32_t value;
    };
    for (const Row& row : {Row{&IQzDeviceInfo2::get_ManufacturerCode, "code", 10},
                           Row{&IQzDeviceInfo2::get_IdentityNumber, "identity", 5},
                           Row{&IQzDeviceInfo2::get_ECUInstance, "ECU instance", 2},
                           Row{&IQzDeviceInfo2::get_FunctionInstance, "function instance", 2},
                           Row{&IQzDeviceInfo2::get_Function, "function", 9},
                           Row{&IQzDeviceInfo2::get_VehicleSystem, "vehicle system", 0x11},
                           Row{&IQzDeviceInfo2::get_VehicleSystemInstance, "its instance", 0},
                           Row{&IQzDeviceInfo2::get_IndustryGroup, "industry group", 0},
                           Row{&IQzDeviceInfo2::get_ArbitraryAddressCapable, "AAC", 1},
                           Row{&IQzDeviceInfo2::get_Address, "address", 0x21}}) {
        // No row expects -99, so a getter that returned S_OK without writing its result would be
        // caught.
        int32_t value = -99;
        EXPECT_EQ((info_.get()->*row.get)(&value), S_OK) << row.name;
        EXPECT_EQ(value, row.value) << row.name;
    }
}

TEST_F(DetectionDeviceInfo, AnUndecodedNameLeavesItsFieldsNotSupported) {
    // With the flag off, the manufacturer code is still taken from the first word, and the other
    // fields report that they are not supported.
    info_->SetDevice(device(3), 0x01400005, 0x80230912, false);
    int32_t value = -99;
    EXPECT_EQ(info_->get_ManufacturerCode(&value), S_OK);
    EXPECT_EQ(value, 10);
    // The call is wrapped at once because failureOf takes the error from the thread, where a later
    // call could replace it.
    const Failure identity = failureOf(info_->get_IdentityNumber(&value));
    EXPECT_EQ(identity.hr, kNotSupported);
    EXPECT_EQ(identity.guid, iidOf<IQzDeviceInfo>());
    ASSERT_FALSE(identity.chain.empty());
    EXPECT_EQ(identity.chain[0],
              "Identity number property is not supported" + kSpaces + "by the product");
    EXPECT_EQ(failureOf(info_->get_Function(&value)).chain[0],
              "Function property is not supported by the product");
    EXPECT_EQ(value, 10);  // untouched on failure
}

TEST_F(DetectionDeviceInfo, AnotherMakersModuleAnswersOnlyWhatNeedsNoModuleRead) {
    // Shifting 0x3FF by 21 places it in the manufacturer code and leaves the identity number zero.
    // That code differs from the 10 above, so the module is not the maker's.
    info_->SetDevice(device(4), 0x3FFu << 21, 0, true);
    EXPECT_FALSE(info_->MakerModule());
    // The maker test comes before the pointer test.
    const Failure failure = failureOf(info_->get_ModuleIdentifier(nullptr));
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_EQ(failure.chain, (std::vector<std::string>{"Non Halvard module. Cannot fetch data",
                                                       "CDeviceInfo::get_ModuleIdentifier"}));
    int32_t value = 0;
    EXPECT_EQ(info_->get_Address(&value), S_OK);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(info_->get_ManufacturerCode(&value), S_OK);
    EXPECT_EQ(value, 0x3FF);
    // The address needs no maker test, so here a null pointer does reach the pointer test and
    // gives E_POINTER.
    EXPECT_EQ(failureOf(info_->get_Address(nullptr)).hr, E_POINTER);
}

TEST_F(DetectionDeviceInfo, AJ1708ModuleHasNoManufacturerCode) {
    info_->SetDevice(device(7), "VK");
    // Set by hand because an identifier read is refused on a module not marked as the maker's. The
    // missing manufacturer code is then down to the absent NAME, not to the maker test.
    info_->SetMakerModule(true);
    int32_t code = 0;
    const Failure failure = failureOf(info_->get_ManufacturerCode(&code));
    EXPECT_EQ(failure.hr, kNotSupported);
    EXPECT_EQ(failure.chain[0], "ManufacturerCode property is not supported by the product");
    com::Bstr identifier;
    EXPECT_EQ(info_->get_ModuleIdentifier(identifier.out()), S_OK);
    EXPECT_EQ(identifier.ansi(), "VK");
    com::Bstr configuration;
    EXPECT_EQ(info_->get_DeviceOpenConfiguration(configuration.out()), S_OK);
    EXPECT_EQ(configuration.ansi(), "<open/>");
}

TEST_F(DetectionDeviceInfo, AGroupWithoutADeviceIsKeptAndRefused) {
    // The number is stored before the call fails and is not rolled back, so get_Group returns 12
    // despite the error.
    const Failure failure = failureOf(info_->put_Group(12));
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_EQ(failure.chain,
              (std::vector<std::string>{"No Device available", "CDeviceInfo::put_Group"}));
    int32_t group = 0;
    EXPECT_EQ(info_->get_Group(&group), S_OK);
    EXPECT_EQ(group, 12);
    info_->SetDevice(device(1), "VK");
    // With a device present the group is passed on as well, and 13 arrives as the device's message
    // group.
    EXPECT_EQ(info_->put_Group(13), S_OK);
    EXPECT_EQ(info_->GetDevice().GetMessageGroup(), 13);
    EXPECT_EQ(failureOf(info_->get_Group(nullptr)).chain[0], "Invalid Pointer.");
}

TEST_F(DetectionDeviceInfo, LateBindingMarksEachInterfacesMembers) {
    info_->SetDevice(device(0x21), "VK");
    com::Ptr<IDispatch> dispatch(static_cast<IQzDeviceInfo2*>(info_.get()));
    struct Row {
        const char16_t* name;
        DISPID id;
    };
    // The upper 16 bits of an ID mark the interface and the lower 16 the member. Group and Address
    // are both member 1, so without the marks 0x10001 and 0x30001 would collide.
    for (const Row& row : {Row{u"Group", 0x10001}, Row{u"Address", 0x30001},
                           Row{u"ArbitraryAddressCapable", 0x3001D}}) {
        DISPID id = 0;
        LPOLESTR names[] = {const_cast<LPOLESTR>(row.name)};
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, row.id);
    }
    DISPPARAMS none{};
    com::Variant result;
    EXPECT_EQ(dispatch->Invoke(0x30001, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.out(),
                               nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.get().lVal, 0x21);
    // The bare member number is refused, so callers must use the marked ID that GetIDsOfNames
    // returned.
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.out(), nullptr,
                               nullptr),
              DISP_E_MEMBERNOTFOUND);

    com::Ptr<ISupportErrorInfo> support = info_.as<ISupportErrorInfo>();
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IQzDeviceInfo>()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IQzAssignMsgGroup>()), S_OK);
    // S_FALSE is the "no" answer but also a success code, so the exact value has to be compared.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IQzScryden>()), S_FALSE);
}

TEST_F(DetectionDeviceInfo, TheRegisteredProgIdNamesAClassTheLibraryDoesNotServe) {
    com::Ptr<IQzDeviceInfo> created;
    // The ProgID leads to a library that declines the class, while the class ID below has no
    // registration at all, hence the two different errors.
    EXPECT_EQ(com::createInstance("Halvard.DeviceInfo", created), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(com::createInstance(CLSID_QzDeviceInfo, created), REGDB_E_CLASSNOTREG);
}

TEST_F(DetectionDeviceInfo, AModuleIdentifierIsKeptOrSwappedToTheOneAProductLists) {
    // "VK" is in the product list and "KV" is not, but its reverse is, so it is turned round and
    // flagged. "ZY" is unknown either way and stays as given.
    const uint8_t listed[2] = {'V', 'K'}, swapped[2] = {'K', 'V'}, unknown[2] = {'Z', 'Y'};
    info_->SetModuleIdentifier(listed);
    EXPECT_EQ(info_->ModuleIdentifierText(), "VK");
    EXPECT_FALSE(info_->IdentifierSwapped());

    com::Ptr<CDeviceInfo> other = com::make<CDeviceInfo>();
    other->SetModuleIdentifier(unknown);
    EXPECT_EQ(other->ModuleIdentifierText(), "ZY");
    EXPECT_FALSE(other->IdentifierSwapped());
    // The same object is set a second time, which shows that a new identifier replaces both the
    // earlier text and the swapped flag.
    other->SetModuleIdentifier(swapped);
    EXPECT_EQ(other->ModuleIdentifierText(), "VK");
    EXPECT_TRUE(other->IdentifierSwapped());
}

}  // namespace
}  // namespace detection::test
