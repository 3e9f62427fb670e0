/*
 * Gives one read and write interface over three kinds of data source: a binary image, a bare list
 * of data blocks, or a device reached through requests. put_DataSource decides which kind is in
 * force, and the other methods branch on that choice. Image and block list access goes through the
 * block list by address, while device access is cut into chunks, each sent as a request made by
 * the factory and retried in another form where the failure allows it. The public methods take the
 * object's lock first, except that an index table source is looked up before it. The configuration
 * level is refreshed at the start of each ReadData and WriteData, since it affects addressing and
 * chunk size.
 */
#include "zvel_harnix.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "base/clock.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "device/mfp_request.h"
#include "device/vorn_request.h"
#include "kernel/error_report.h"
#include "kernel/msg.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_manager.h"
#include "request_bytes.h"
#include "util/module_version_info.h"
#include "win/library.h"
#include "win/thread.h"
#include "xml/classes.h"
#include "xml/dom.h"

namespace image {

namespace {

constexpr const char* kUnknownSource = "Unknown data source type or data source pointer is NULL.";
// The wait happens inside WriteDataToDevice, which WriteData calls with lock_ held, so other
// callers of this object wait as well.
constexpr uint32_t kJ1708RetryWaitMs = 4000;
// Both the size a newly set J1708 device starts with and the threshold in chunkSize: at 21 or
// below a chunk is 14 bytes, above it the message size less 10.
constexpr int32_t kJ1708MessageSize = 21;
constexpr int32_t kMaxMessageSize = 1785;
constexpr int32_t kMaxJ1708MessageSize = 257;

// Passes its own address to find the directory of the module this code was loaded from, so the
// version is looked up beside that module and not beside the host program.
std::string ownProductVersion() {
    const std::filesystem::path file =
        win::moduleDirectoryOf(reinterpret_cast<const void*>(&ownProductVersion)) /
        win::nativeLibraryNames("HARNIX.DLL").front();
    return util::ModuleVersionInfo(file, nullptr, nullptr).productVersion;
}

template <class Body>
HRESULT guarded(const char* method, Body&& body) {
    return kernel::guardMethod(method, CLSID_QzHarnix, std::forward<Body>(body));
}

// Processes `request` on the device; a failure's HRESULT and error information are kept.
struct Outcome {
    HRESULT hr = S_OK;
    std::optional<com::ComError> error;
    bool failed() const { return FAILED(hr); }
};
// The error information belongs to the thread and a later COM call may replace it, so it is
// captured straight after Process. `error` is set exactly when `hr` is a failure, which is what
// lets callers throw `*outcome.error` after testing failed().
Outcome processOn(IQzWnxDevice* device, IQzRequest* request) {
    Outcome outcome;
    outcome.hr = device->Process(request);
    if (outcome.failed()) outcome.error = com::ComError::fromThread(outcome.hr);
    return outcome;
}

// The getter's own result is ignored. If it writes nothing the status stays 0, which matches none
// of the values the retry rules test for (24, 29 and 48).
int32_t wnxStatusOf(IQzRequest* request) {
    int32_t status = 0;
    request->get_WnxStatus(&status);
    return status;
}

// Starts from REQUEST_FAIL so that a request whose status cannot be read is never taken for a
// success.
tagRequestStatusEnum reqStatusOf(IQzRequest* request) {
    tagRequestStatusEnum status = REQUEST_FAIL;
    request->get_ReqStatus(&status);
    return status;
}

const char* modeName(tagQzAddressingMode mode) {
    switch (mode) {
    case indexTableNumber: return "IndexTableNumber";
    case nameTableName: return "NameTableName";
    case parameterID: return "ParameterID";
    default: return "Address";
    }
}

}  // namespace

HRESULT CZvelHarnix::finalConstruct() {
    return guarded("CZvelHarnix::FinalConstruct", [&]() -> HRESULT {
        com::check(com::createInstance("Halvard.Logger", logger_));
        processor_.bind(this, logger_);
        return S_OK;
    });
}

// Does nothing while there is no logger, so it may be called before finalConstruct has succeeded.
// The file and line logged are those of this helper; the signature is what tells one entry from
// another.
void CZvelHarnix::traceEntry(const char* signature) {
    if (logger_)
        logger_->LogTraceMessage(com::Bstr(signature), com::Bstr(__FILE__), __LINE__,
                                 int32_t(win::currentThreadId()));
}

// --- data source ----------------------------------------------------------------------------

HRESULT CZvelHarnix::put_DataSource(IDispatch* dataSource) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP ZvelHarnix::put_DataSource");
    return guarded("CZvelHarnix::put_DataSource", [&]() -> HRESULT {
        if (!dataSource) return E_POINTER;
        com::Ptr<IDispatch> source(dataSource);
        // The image interface is asked for before the block list one. An object offering both is
        // therefore kept as an image, which is what makes index table addressing available; a bare
        // list is only ever read by address.
        if (auto image = source.as<IQzBinImage>()) {
            auto list = image.as<IQzBinaryDataList>();
            kind_ = SOURCE_IMAGE;
            image_ = image;
            blockList_ = list;
            // Set only when the caller supplied a bare list, so that get_DataSource can hand that
            // same object back. For an image the list is merely another interface of it.
            givenBlockList_ = nullptr;
            device_ = nullptr;
            // Index table entries belong to the image they were read from, so they must not
            // outlive a change of source.
            indexTable_ = IndexTable{};
            return S_OK;
        }
        if (auto list = source.as<IQzBinaryDataList>()) {
            kind_ = SOURCE_IMAGE;
            image_ = nullptr;
            blockList_ = list;
            givenBlockList_ = list;
            device_ = nullptr;
            indexTable_ = IndexTable{};
            return S_OK;
        }
        auto device = source.as<IQzWnxDevice>();
        if (!device) return E_INVALIDARG;
        // The device is taken only once its configuration names its link: a device that
        // cannot say which link it serves would get chunks of the wrong size.
        com::Bstr configuration;
        com::check(device->get_DeviceConfiguration(configuration.out()));
        com::Ptr<IXMLDOMDocument> doc;
        com::check(com::createInstance(xml::CLSID_DOMDocument, doc));
        com::check(doc->put_async(VARIANT_FALSE));
        VARIANT_BOOL loaded = VARIANT_FALSE;
        if (FAILED(doc->loadXML(configuration.get(), &loaded)) || loaded != VARIANT_TRUE)
            kernel::raiseError(E_FAIL, harnixIid(), "Failed to load the WNX DeviceConfiguration XML!");
        // The link is the node name of the first child of the root's first child:
        // `<a><b><J1708/></b></a>` gives "J1708". If a step on that path finds nothing the name
        // stays empty, and the device is handled as SOURCE_DEVICE.
        std::string link;
        com::Ptr<IXMLDOMElement> root;
        com::Ptr<IXMLDOMNode> protocol;
        com::Ptr<IXMLDOMNode> first;
        if (SUCCEEDED(doc->get_documentElement(root.put())) && root &&
            SUCCEEDED(root->get_firstChild(protocol.put())) && protocol &&
            SUCCEEDED(protocol->get_firstChild(first.put())) && first) {
            com::Bstr name;
            if (SUCCEEDED(first->get_nodeName(name.out()))) link = name.ansi();
        }
        if (link == "J1708") {
            // Nothing from here on can fail. Errors above leave the previous data source fully in
            // place, so keep new checks before this point. Setting a device also resets
            // messageSize_, so a caller's own size has to be put after the data source.
            kind_ = SOURCE_J1708_DEVICE;
            messageSize_ = kJ1708MessageSize;
        } else {
            kind_ = SOURCE_DEVICE;
            messageSize_ = kMaxMessageSize;
        }
        // The flag is learned from the device in use: ReadDataFromDevice clears it on a J1708
        // link, and a new device starts afresh.
        nameOffsetReadsAllowed_ = true;
        device_ = device;
        image_ = nullptr;
        blockList_ = nullptr;
        givenBlockList_ = nullptr;
        return S_OK;
    });
}

HRESULT CZvelHarnix::get_DataSource(IDispatch** dataSource) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP ZvelHarnix::get_DataSource");
    return guarded("CZvelHarnix::get_DataSource", [&]() -> HRESULT {
        if (!dataSource) return S_OK;
        *dataSource = nullptr;
        // The result is gathered in a local pointer and detached only at the end, so a raised
        // error leaves the caller with null. On success the caller owns the reference.
        com::Ptr<IDispatch> out;
        if (kind_ == SOURCE_DEVICE || kind_ == SOURCE_J1708_DEVICE) {
            if (!device_ || !(out = device_.as<IDispatch>()))
                kernel::raiseError(E_FAIL, harnixIid(),
                                   "Error retrieving interface pointer for WNX device.");
        } else if (kind_ == SOURCE_IMAGE && image_) {
            if (!(out = image_.as<IDispatch>()))
                kernel::raiseError(E_FAIL, harnixIid(),
                                   "Error retrieving interface pointer for binary image.");
        } else if (kind_ == SOURCE_IMAGE) {
            if (!givenBlockList_ || !(out = givenBlockList_.as<IDispatch>()))
                kernel::raiseError(E_FAIL, harnixIid(),
                                   "Error retrieving interface pointer for binary Data.");
        } else {
            return E_FAIL;
        }
        *dataSource = out.detach();
        return S_OK;
    });
}

// --- level and image access -----------------------------------------------------------------

void CZvelHarnix::ReadWendLevel(IQzAmbrel* ambrel) {
    // A call without an ambrel goes on with the level taken by an earlier call. It fails only when
    // no level has been read from any server yet.
    if (!ambrel) {
        if (wendLevel_.known()) return;
        kernel::raiseError(E_POINTER, harnixIid(), "The IQzAmbrel pointer supplied was empty.");
    }
    wendLevel_.follow(ambrel);
}

com::Variant CZvelHarnix::GetBinaryDataByAddress(int32_t address, int32_t offset, int32_t size) {
    return kernel::guardRoutine("CZvelHarnix::GetBinaryDataByAddress", [&] {
        // The block list is set for a bare list and also for an image that offers the list
        // interface. An image without that interface is accepted by put_DataSource and is first
        // reported here.
        if (!blockList_) kernel::raiseError(E_FAIL, harnixIid(), "%s", kUnknownSource);
        com::Variant data;
        com::check(blockList_->GetDataValues(address, offset, size, data.out()));
        return data;
    });
}

void CZvelHarnix::PutBinaryDataByAddress(int32_t address, int32_t offset, const VARIANT& data) {
    kernel::guardRoutine("CZvelHarnix::PutBinaryDataByAddress", [&] {
        if (!blockList_) kernel::raiseError(E_FAIL, harnixIid(), "%s", kUnknownSource);
        const VARIANT* v = &data;
        // Unwraps one level of reference to another VARIANT. The array itself may then still be
        // held by reference, which is why VT_BYREF is tested again below to choose between pparray
        // and parray.
        if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
        if (!(v->vt & VT_ARRAY)) com::check(E_POINTER);
        SAFEARRAY* array = (v->vt & VT_BYREF) ? *v->pparray : v->parray;
        // The length is taken as the upper bound plus one, which presumes an array whose lower
        // bound is 0. An empty array has upper bound -1 and so gives a length of 0.
        int32_t upper = -1;
        com::check(SafeArrayGetUBound(array, 1, &upper));
        com::Variant copy(*v);
        com::check(blockList_->WriteDataValues(address, offset, upper + 1, copy.ptr()));
    });
}

// Gives the most data bytes one request may carry. The level test comes first and applies to
// either device kind; reads and writes differ only there. A SOURCE_DEVICE has a fixed size
// whatever messageSize_ holds, while J1708 follows it: 21 gives 14 bytes, and 257 gives 247.
int32_t CZvelHarnix::chunkSize(tagQzAddressingMode mode, bool write) const {
    if (levelIs45() && mode == address) return write ? 1687 : 32767;
    if (kind_ == SOURCE_DEVICE) return 1679;
    return messageSize_ > kJ1708MessageSize ? messageSize_ - 10 : 14;
}

// --- ReadData / WriteData -------------------------------------------------------------------

HRESULT CZvelHarnix::ReadData(tagQzAddressingMode adressType, int32_t location, int32_t offset,
                              int32_t Size, int16_t timeout, int16_t retry, IQzAmbrel* ambrel,
                              VARIANT* Data) {
    // Must stay ahead of lock_: the lookup may need the data server's locks, which come before
    // this object's in the lock order set out in Process. Taking them the other way round could
    // deadlock.
    const IndexTableSource indexSource = indexTableSourceFor(adressType, ambrel);
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP ZvelHarnix::ReadData");
    return guarded("CZvelHarnix::ReadData", [&]() -> HRESULT {
        if (!Data) return E_POINTER;
        if (kind_ == SOURCE_NONE)
            kernel::raiseError(E_FAIL, harnixIid(), "The data source was not set.");
        if (adressType == indexTableNumber && !ambrel)
            kernel::raiseError(E_POINTER, harnixIid(), "The IQzAmbrel pointer supplied was empty.");
        if (adressType == indexTableNumber && location == 0)
            kernel::raiseError(E_POINTER, harnixIid(), "Index table number is out of bounds.");
        // Comes before the source is examined, so a first call without an ambrel fails for every
        // kind of source, even a bare block list that needs no level.
        ReadWendLevel(ambrel);
        if (kind_ == SOURCE_IMAGE && image_) {
            com::Variant data;
            if (adressType == address) {
                data = GetBinaryDataByAddress(location, offset, Size);
            } else if (adressType == indexTableNumber) {
                // Field 0 of the entry serves as the address and field 1 as the size, which is
                // used only when the caller passes a Size of 0. For an entry of address 0x1000 and
                // size 64, offset 0 and Size 0 read 64 bytes at 0x1000, while Size 8 reads just
                // the first 8.
                const int32_t at = int32_t(GetIndexTableEntry(ambrel, indexSource, location, 0));
                const int32_t size =
                    Size == 0 ? int32_t(GetIndexTableEntry(ambrel, indexSource, location, 1)) : Size;
                data = GetBinaryDataByAddress(at, offset, size);
            } else {
                kernel::raiseError(E_NOTIMPL, harnixIid(),
                                   "The addressing mode is not supported for the binary image "
                                   "data source.");
            }
            // The caller's variant is cleared only once the new data is in hand, so a failed image
            // read leaves it as it was.
            VariantClear(Data);
            data.detach(Data);
            return S_OK;
        }
        if (kind_ == SOURCE_IMAGE) {
            // For a bare list `location` is used as an address whatever mode was asked for; there
            // is no image to look an index table up in.
            com::Variant data = GetBinaryDataByAddress(location, offset, Size);
            VariantClear(Data);
            data.detach(Data);
            return S_OK;
        }
        if (!device_) kernel::raiseError(E_FAIL, harnixIid(), "%s", kUnknownSource);
        if (adressType == indexTableNumber)
            kernel::raiseError(E_NOTIMPL, harnixIid(),
                               "The addressing mode is not supported for the device control data "
                               "source.");
        // At this level a read by name or parameter goes out as one request with the caller's
        // offset and Size, without chunking, and the reply is returned in whatever form the
        // request delivers it.
        if (levelIs45() && adressType != address) {
            com::Variant data;
            if (!ReadDataFromDevice(adressType, retry, timeout, location, offset, Size, data,
                                    ambrel))
                kernel::raiseError(E_FAIL, harnixIid(), "Failed to ReadDataFromDevice in Harnix.");
            VariantClear(Data);
            data.detach(Data);
            return S_OK;
        }
        const int32_t chunk = chunkSize(adressType, false);
        // Has to precede the conversion to size_t below, which would turn -1 into an enormous
        // length.
        if (Size < 0)
            kernel::raiseError(E_FAIL, harnixIid(), "Failed to initialize return value in Harnix.");
        std::vector<uint8_t> bytes(size_t(Size), 0);
        // What was read so far is handed back even when a later chunk fails.
        auto handOut = [&] {
            VariantClear(Data);
            byteVariant(bytes).detach(Data);
        };
        try {
            size_t next = 0;
            // With 1679-byte chunks a Size of 4000 is read as 1679, 1679 and 642 bytes, at offsets
            // +0, +1679 and +3358. A Size of 0 sends no request and returns an empty array.
            for (int32_t done = 0; done < Size;) {
                const int32_t n = std::min(chunk, Size - done);
                com::Variant part;
                if (!ReadDataFromDevice(adressType, retry, timeout, location, offset + done, n,
                                        part, ambrel))
                    kernel::raiseError(E_FAIL, harnixIid(),
                                       "Failed to ReadDataFromDevice in Harnix.");
                std::vector<uint8_t> got;
                if (!bytesOf(part.get(), got))
                    kernel::raiseError(E_FAIL, harnixIid(),
                                       "Failed to access result from ReadDataFromDevice in "
                                       "Harnix.");
                for (uint8_t byte : got)
                    if (next < bytes.size()) bytes[next++] = byte;
                done += n;
            }
        } catch (...) {
            // The array handed out has the full Size even now, with zeros where nothing arrived.
            // Only the error, rethrown for the guard to report, tells the caller that it is
            // incomplete.
            handOut();
            throw;
        }
        handOut();
        return S_OK;
    });
}

HRESULT CZvelHarnix::WriteData(tagQzAddressingMode addressType, int32_t location, int32_t offset,
                               int16_t timeout, int16_t retry, IQzAmbrel* ambrel, VARIANT Data,
                               tagQzWriteMethod writeMethod) {
    const IndexTableSource indexSource = indexTableSourceFor(addressType, ambrel);
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP ZvelHarnix::WriteData");
    return guarded("CZvelHarnix::WriteData", [&]() -> HRESULT {
        if (kind_ == SOURCE_NONE)
            kernel::raiseError(E_POINTER, harnixIid(), "The data source was not set.");
        if (addressType == indexTableNumber && !ambrel)
            kernel::raiseError(E_POINTER, harnixIid(), "The IQzAmbrel pointer supplied was empty.");
        if (addressType == indexTableNumber && location == 0)
            kernel::raiseError(E_POINTER, harnixIid(), "Index table number is out of bounds.");
        ReadWendLevel(ambrel);
        com::Variant copy;
        // Follows references and makes a copy of its own, so the rest works on a plain value that
        // does not depend on the caller's storage.
        com::check(VariantCopyInd(copy.ptr(), &Data));
        if (kind_ == SOURCE_IMAGE && image_) {
            if (addressType == address)
                PutBinaryDataByAddress(location, offset, copy.get());
            else if (addressType == indexTableNumber)
                PutBinaryDataByAddress(int32_t(GetIndexTableEntry(ambrel, indexSource, location, 0)), offset,
                                       copy.get());
            else
                kernel::raiseError(E_NOTIMPL, harnixIid(),
                                   "The addressing mode is not supported for the binary image "
                                   "data source.");
            return S_OK;
        }
        if (kind_ == SOURCE_IMAGE) {
            PutBinaryDataByAddress(location, offset, copy.get());
            return S_OK;
        }
        if (!device_) kernel::raiseError(E_FAIL, harnixIid(), "%s", kUnknownSource);
        if (addressType == indexTableNumber)
            kernel::raiseError(E_NOTIMPL, harnixIid(),
                               "The addressing mode is not supported for the device control data "
                               "source.");
        std::vector<uint8_t> bytes;
        // Only device writes insist on bytes, since they are cut up by position. Image and list
        // writes have returned by now and leave the type checks to PutBinaryDataByAddress.
        if (!bytesOf(copy.get(), bytes))
            kernel::raiseError(E_INVALIDARG, harnixIid(),
                               "Expecting data to be of type safearray of byte");
        // A write the device did not confirm is a failed write, not a silent success.
        auto write = [&](int32_t at, const VARIANT& chunk) {
            if (!WriteDataToDevice(addressType, retry, timeout, location, at, chunk, writeMethod,
                                   ambrel))
                kernel::raiseError(E_FAIL, harnixIid(), "Failed to WriteDataToDevice in Harnix.");
        };
        // As in ReadData, a write by name or parameter at this level is not split. The original
        // variant is sent, but it must already have passed the byte array check above.
        if (levelIs45() && addressType != address) {
            write(offset, copy.get());
            return S_OK;
        }
        const int32_t chunk = chunkSize(addressType, true);
        const int32_t total = int32_t(bytes.size());
        // Writing 1700 bytes by address at level 45 sends 1687 bytes and then 13 at offset + 1687.
        // Chunks already confirmed stay written when a later one fails, because nothing is rolled
        // back. An empty array sends nothing and succeeds.
        for (int32_t done = 0; done < total;) {
            const int32_t n = std::min(chunk, total - done);
            com::Variant part = byteVariant(
                std::vector<uint8_t>(bytes.begin() + done, bytes.begin() + done + n));
            write(offset + done, part.get());
            done += n;
        }
        return S_OK;
    });
}

// --- device requests ------------------------------------------------------------------------

uint32_t CZvelHarnix::GetNameTableAddress(int32_t name, int16_t timeout, int16_t retry,
                                          IQzAmbrel* ambrel) {
    // Asks the device itself where a name's data lies, at the cost of one more request. It is sent
    // directly and not through ReadDataFromDevice, so it gets no retry, and a failing HRESULT is
    // raised to whoever is converting a request.
    return kernel::guardRoutine("CZvelHarnix::GetNameTableAddress", [&] {
        com::Ptr<IQzRequest> request =
            factory_.createReadRequest(kind_, nameTableName, com::Variant(name).get(), 0, 4,
                                       timeout, retry, group_, ambrel);
        auto read = request.as<IQzMfpReadRequest>();
        if (!read) kernel::raiseError(E_FAIL, harnixIid(), "Invalid address mode");
        com::check(read->put_ReadType(MFP_GET_ADDR_AT_NTN));
        com::check(device_->Process(request.get()));
        com::Variant data;
        com::check(request->get_ReqData(data.out()));
        std::vector<uint8_t> bytes;
        bytesOf(data.get(), bytes);
        // Keeps the shift below within 24 bits; a fifth byte would shift a 32-bit value by 32,
        // which is undefined.
        if (bytes.size() > 4) return uint32_t(0);
        uint32_t value = 0;
        // The lowest byte comes first: 00 10 20 00 becomes 0x00201000.
        for (size_t i = 0; i < bytes.size(); ++i) value |= uint32_t(bytes[i]) << (8 * i);
        return value;
    });
}

// Rewrites a name table read in place so that it goes by address; what it does not set, such as
// the size, stays as the factory made it. With a base of 0x2000 and an offset of 0x20 the request
// reads at 0x2020. The base is looked up on the device each time.
void CZvelHarnix::convertReadToAddress(IQzRequest* request, int32_t location, int32_t offset,
                                       int16_t timeout, int16_t retry, IQzAmbrel* ambrel) {
    auto read = com::Ptr<IQzRequest>(request).as<IQzMfpReadRequest>();
    if (!read) kernel::raiseError(E_FAIL, harnixIid(), "Invalid address mode");
    const uint32_t at = GetNameTableAddress(location, timeout, retry, ambrel) + uint32_t(offset);
    com::check(read->put_Address(int32_t(at)));
    // The offset is already part of the address, so leaving it here would apply it twice.
    com::check(read->put_ReadOffset(0));
    com::check(read->put_ReadType(MFP_GET_DATA_BY_ADDR));
}

bool CZvelHarnix::ReadDataFromDevice(tagQzAddressingMode mode, int16_t retry, int16_t timeout,
                                     int32_t location, int32_t offset, int32_t size,
                                     com::Variant& data, IQzAmbrel* ambrel) {
    // Returns true with `data` filled only for REQUEST_SUCCESS. A request that was processed but
    // ended in another status returns false and leaves `data` alone, and a failing HRESULT is
    // thrown; ReadData turns the false into an error of its own.
    return kernel::guardRoutine("CZvelHarnix::ReadDataFromDevice", [&] {
        com::Ptr<IQzRequest> request =
            factory_.createReadRequest(kind_, mode, com::Variant(location).get(), offset, size,
                                       timeout, retry, group_, ambrel);
        Outcome outcome;
        // Once the flag has been cleared, later reads at an offset that are not by address are
        // converted before they are sent.
        if (offset != 0 && !nameOffsetReadsAllowed_ && mode != address) {
            convertReadToAddress(request.get(), location, offset, timeout, retry, ambrel);
            outcome = processOn(device_.get(), request.get());
        } else {
            // The first such read on a J1708 link is converted before its first attempt too, and
            // clearing the flag sends the following ones through the branch above.
            if (kind_ == SOURCE_J1708_DEVICE && offset > 0 && mode != address) {
                convertReadToAddress(request.get(), location, offset, timeout, retry, ambrel);
                nameOffsetReadsAllowed_ = false;
            }
            outcome = processOn(device_.get(), request.get());
            if (outcome.failed()) {
                auto read = request.as<IQzMfpReadRequest>();
                tagMfpReadTypeEnum readType{};
                // Only a request that is still a read by name and offset can be retried. One
                // already converted to an address has another read type and falls through to the
                // throw below.
                if (read && SUCCEEDED(read->get_ReadType(&readType)) &&
                    readType == MFP_GET_DATA_BY_NTN_OFFSET) {
                    if (nameOffsetReadsAllowed_) {
                        const int32_t status = wnxStatusOf(request.get());
                        // The same request is sent once more, unless the device answered with
                        // status 48 or 29, for which the first failure stands.
                        if (status != 48 && status != 29)
                            outcome = processOn(device_.get(), request.get());
                    } else {
                        // Reached when the flag is already cleared but the request was sent
                        // unconverted, for example a read at offset 0 on a J1708 link after an
                        // earlier one at an offset.
                        convertReadToAddress(request.get(), location, offset, timeout, retry,
                                             ambrel);
                        outcome = processOn(device_.get(), request.get());
                    }
                } else if (auto vorn = request.as<IQzVornRequest>()) {
                    // Status and response code are fetched before the error is reported, since
                    // those calls might disturb the thread's error information that the chained
                    // error is appended to. Every path through this branch ends in a raised error.
                    const tagRequestStatusEnum status = reqStatusOf(request.get());
                    int16_t code = 0;
                    vorn->get_ResponseCode(&code);
                    if (outcome.error) outcome.error->report();
                    if (code == 0) {
                        if (mode == address)
                            kernel::raiseChainedError(
                                kernel::kChainAppend, E_FAIL, harnixIid(),
                                "Request status: %d. Parameter Information: Address = %u, "
                                "Offset = %u, Size = %u.                               Error occurred before a Vorn "
                                "response was received.",
                                int32_t(status), uint32_t(location), uint32_t(offset),
                                uint32_t(size));
                        kernel::raiseChainedError(
                            kernel::kChainAppend, E_FAIL, harnixIid(),
                            "Request status: %d. Parameter Information: %s = %u                               Error occurred "
                            "before a Vorn response was received.",
                            int32_t(status), modeName(mode), uint32_t(location));
                    }
                    com::Bstr description;
                    std::string text = "Unknown Vorn response code";
                    if (SUCCEEDED(vorn->get_ResponseCodeDescription(description.out())) &&
                        description.get() && !description.ansi().empty())
                        text = description.ansi();
                    // Reported again because fetching the description came in between and may have
                    // replaced the error information.
                    if (outcome.error) outcome.error->report();
                    // The code passes through uint16_t so that a negative one keeps four digits:
                    // -2 prints as FFFE and not as FFFFFFFE.
                    if (mode == address)
                        kernel::raiseChainedError(
                            kernel::kChainAppend, E_FAIL, harnixIid(),
                            "Request status: %d. Vorn Response: %4.4X - %s,                               Parameter "
                            "Information: Address = %u, Offset = %u, Size = %u",
                            int32_t(status), uint32_t(uint16_t(code)), text.c_str(),
                            uint32_t(location), uint32_t(offset), uint32_t(size));
                    kernel::raiseChainedError(
                        kernel::kChainAppend, E_FAIL, harnixIid(),
                        "Request status: %d. Vorn Response: %4.4X - %s,                               Parameter "
                        "Information: %s = %u",
                        int32_t(status), uint32_t(uint16_t(code)), text.c_str(), modeName(mode),
                        uint32_t(location));
                }
            }
        }
        // Covers the failures no branch above has explained, and those that outlasted a retry,
        // with the error captured from the last attempt.
        if (outcome.failed()) throw *outcome.error;
        if (reqStatusOf(request.get()) != REQUEST_SUCCESS) return false;
        com::check(request->get_ReqData(data.out()));
        return true;
    });
}

bool CZvelHarnix::WriteDataToDevice(tagQzAddressingMode mode, int16_t retry, int16_t timeout,
                                    int32_t location, int32_t offset, const VARIANT& data,
                                    tagQzWriteMethod writeMethod, IQzAmbrel* ambrel) {
    // Sends a write, falling back step by step, and returns whether the deciding request ended in
    // REQUEST_SUCCESS. A write by name and offset can be sent up to five times on a J1708 link: at
    // first, after a wait, as a fresh request, after a second wait, and finally by address.
    return kernel::guardRoutine("CZvelHarnix::WriteDataToDevice", [&] {
        auto build = [&] {
            return factory_.createWriteRequest(kind_, mode, com::Variant(location).get(), offset,
                                               timeout, retry, writeMethod, data, group_, ambrel);
        };
        // The write counterpart of convertReadToAddress: the offset moves into the address and the
        // request's own offset becomes 0, so that it is not counted twice.
        auto toAddress = [&](IQzRequest* request) {
            auto write = com::Ptr<IQzRequest>(request).as<IQzMfpWriteRequest>();
            if (!write) kernel::raiseError(E_FAIL, harnixIid(), "Invalid address mode");
            const uint32_t at =
                GetNameTableAddress(location, timeout, retry, ambrel) + uint32_t(offset);
            com::check(write->put_Address(int32_t(at)));
            com::check(write->put_WriteOffset(0));
            com::check(write->put_WriteType(MFP_WRITE_DATA_BY_ADDR));
        };
        const bool j1708 = kind_ == SOURCE_J1708_DEVICE;
        com::Ptr<IQzRequest> first = build();
        // On a J1708 link a write at a positive offset goes by address from the start, as reads
        // do.
        if (j1708 && offset > 0 && mode != address) toAddress(first.get());
        Outcome outcome = processOn(device_.get(), first.get());
        // Tested whether or not Process failed, because the status can call for a resend even when
        // the HRESULT is a success.
        if (j1708 && wnxStatusOf(first.get()) == 24) {
            base::sleepMs(kJ1708RetryWaitMs);
            outcome = processOn(device_.get(), first.get());
        }
        // The request whose processing decides the result.
        com::Ptr<IQzRequest> current = first;
        if (outcome.failed()) {
            auto write = first.as<IQzMfpWriteRequest>();
            tagMfpWriteTypeEnum writeType{};
            if (write && SUCCEEDED(write->get_WriteType(&writeType)) &&
                writeType == MFP_WRITE_BY_NTN_OFFSET) {
                const int32_t status = wnxStatusOf(first.get());
                if (status != 48 && status != 29) {
                    // Uses a newly built request with the same arguments, where the read path
                    // sends its old one again.
                    current = build();
                    outcome = processOn(device_.get(), current.get());
                }
                if (outcome.failed() && j1708 && wnxStatusOf(first.get()) == 24) {
                    base::sleepMs(kJ1708RetryWaitMs);
                    current = first;
                    outcome = processOn(device_.get(), first.get());
                }
                if (outcome.failed()) {
                    // The last resort for either link: the first request is changed to an address
                    // write and sent again. If the address lookup fails, its error is raised in
                    // place of the write's.
                    toAddress(first.get());
                    current = first;
                    outcome = processOn(device_.get(), first.get());
                }
            } else if (auto vorn = first.as<IQzVornRequest>()) {
                int16_t code = 0;
                vorn->get_ResponseCode(&code);
                com::Bstr description;
                std::string text = "Unknown Vorn response code";
                if (SUCCEEDED(vorn->get_ResponseCodeDescription(description.out())) &&
                    description.get() && !description.ansi().empty())
                    text = description.ansi();
                // The getters have all run by now, so a single report just before the chained
                // error is enough.
                const tagRequestStatusEnum status = reqStatusOf(first.get());
                if (outcome.error) outcome.error->report();
                if (code == 0)
                    kernel::raiseChainedError(kernel::kChainAppend, E_FAIL, harnixIid(),
                                              "Failed to write data to device. Request status: %d",
                                              int32_t(status));
                kernel::raiseChainedError(kernel::kChainAppend, E_FAIL, harnixIid(),
                                          "Failed to write data to device. Request status: %d. "
                                          "Vorn Response: %4.4X - %s",
                                          int32_t(status), uint32_t(uint16_t(code)),
                                          text.c_str());
            }
        }
        if (outcome.failed()) throw *outcome.error;
        // Must ask the request that was processed last, since an earlier one may still hold the
        // status of its own failed attempt.
        return reqStatusOf(current.get()) == REQUEST_SUCCESS;
    });
}

// --- small members --------------------------------------------------------------------------

HRESULT CZvelHarnix::get_PreferredAddressMode(tagQzAddressingMode* mode) {
    std::lock_guard hold(lock_);
    return guarded("CZvelHarnix::get_PreferredAddressMode", [&]() -> HRESULT {
        if (!mode)
            kernel::raiseError(E_POINTER, harnixIid(), "Pointer to addressing mode was NULL (mode).");
        // The level used for a device is the one left by the latest read or write. With no data
        // source the caller's value is left unchanged and the call still succeeds.
        switch (kind_) {
        case SOURCE_IMAGE: *mode = indexTableNumber; break;
        case SOURCE_DEVICE: *mode = levelIs45() ? parameterID : nameTableName; break;
        case SOURCE_J1708_DEVICE: *mode = nameTableName; break;
        default: break;
        }
        return S_OK;
    });
}

HRESULT CZvelHarnix::get_Version(BSTR* version) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP ZvelHarnix::get_Version");
    if (!version) return E_POINTER;
    *version = com::Bstr(ownProductVersion()).detach();
    return S_OK;
}

HRESULT CZvelHarnix::get_Description(BSTR* description) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP ZvelHarnix::get_Description");
    if (!description) return E_POINTER;
    *description = com::Bstr("Data Access Component").detach();
    return S_OK;
}

HRESULT CZvelHarnix::Process(IQzRequest* request) {
    // Lock order: the data server's object lock and the entities' locks come before this one.
    // The image reads made under it find the index table's source here, looked up before it as
    // ReadData looks it up for itself.
    IndexTableSource source = indexTableSourceOfRequest(request);
    std::lock_guard hold(lock_);
    // Makes the index table source found above available to the image reads done while processing,
    // and counts the calls in progress. The previous source is put back on the way out, also when
    // an error is thrown, so a nested Process does not lose the outer one's. Being declared after
    // `hold`, it is undone before the lock is released.
    struct Processing {
        CZvelHarnix& self;
        IndexTableSource outer;
        Processing(CZvelHarnix& harnix, IndexTableSource found)
            : self(harnix), outer(std::exchange(harnix.processSource_, std::move(found))) {
            ++self.processing_;
        }
        ~Processing() {
            --self.processing_;
            self.processSource_ = std::move(outer);
        }
    } processing{*this, std::move(source)};
    return guarded("CZvelHarnix::Process", [&]() -> HRESULT {
        if (!request)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzProcessRequest>(),
                               "request parameter was NULL");
        processor_.process(request);
        return S_OK;
    });
}

// Builds a request for the current kind of source without sending it; a later change of source
// does not reshape it. The message group is the caller's and not group_, and the level is not
// refreshed here. The result is null if the factory fails, otherwise the caller owns the
// reference.
HRESULT CZvelHarnix::CreateReadRequest(tagQzAddressingMode adressType, VARIANT location,
                                       int32_t offset, int32_t Size, int16_t timeout,
                                       int16_t retry, int32_t msgGroup, IQzAmbrel* ambrel,
                                       IQzRequest** request) {
    std::lock_guard hold(lock_);
    return guarded("CZvelHarnix::CreateReadRequest", [&]() -> HRESULT {
        if (!request)
            kernel::raiseError(E_POINTER, iidOf<IQzRawDataRequestFactory>(),
                               "request parameter was NULL");
        *request = nullptr;
        *request = factory_
                       .createReadRequest(kind_, adressType, location, offset, Size, timeout,
                                          retry, msgGroup, ambrel)
                       .detach();
        return S_OK;
    });
}

HRESULT CZvelHarnix::CreateWriteRequest(tagQzAddressingMode addressType, VARIANT location,
                                        int32_t offset, int16_t timeout, int16_t retry,
                                        tagQzWriteMethod writeMethod, VARIANT Data,
                                        int32_t msgGroup, IQzAmbrel* ambrel,
                                        IQzRequest** request) {
    // The same contract as CreateReadRequest: null on failure, a reference owned by the caller on
    // success.
    std::lock_guard hold(lock_);
    return guarded("CZvelHarnix::CreateWriteRequest", [&]() -> HRESULT {
        if (!request)
            kernel::raiseError(E_POINTER, iidOf<IQzRawDataRequestFactory>(),
                               "request parameter was NULL");
        *request = nullptr;
        *request = factory_
                       .createWriteRequest(kind_, addressType, location, offset, timeout, retry,
                                           writeMethod, Data, msgGroup, ambrel)
                       .detach();
        return S_OK;
    });
}

HRESULT CZvelHarnix::get_Group(int32_t* group) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CZvelHarnix::get_Group()");
    return guarded("CZvelHarnix::get_Group", [&]() -> HRESULT {
        if (!group)
            kernel::raiseError(E_POINTER, iidOf<IQzAssignMsgGroup>(), "pVal parameter was NULL");
        *group = group_;
        return S_OK;
    });
}

HRESULT CZvelHarnix::put_Group(int32_t group) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CZvelHarnix::put_Group()");
    // The group is held in three places: here for this object's own device requests, and in the
    // processor and the factory. They must change together.
    group_ = group;
    processor_.SetGroup(group);
    factory_.SetGroup(group);
    return S_OK;
}

// Setting an image or a list does not reset the size, so the figure may still be that of an
// earlier device.
HRESULT CZvelHarnix::get_MessageSize(int32_t* size) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CZvelHarnix::get_MessageSize()");
    return guarded("CZvelHarnix::get_MessageSize", [&]() -> HRESULT {
        if (!size)
            kernel::raiseError(E_POINTER, iidOf<IQzMessageSize>(), "pVal parameter was NULL");
        *size = messageSize_;
        return S_OK;
    });
}

// Accepts 1 to 1785 for a SOURCE_DEVICE and 1 to 257 for a J1708 one. Sizes below 1 are refused
// before the source is examined. In this class's own chunking the value matters only for J1708:
// 100 gives chunks of 90 bytes.
HRESULT CZvelHarnix::put_MessageSize(int32_t size) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CZvelHarnix::put_MessageSize()");
    return guarded("CZvelHarnix::put_MessageSize", [&]() -> HRESULT {
        const IID& iid = iidOf<IQzMessageSize>();
        if (size < 1) kernel::raiseError(E_FAIL, iid, "Invalid Message size.");
        switch (kind_) {
        case SOURCE_NONE:
            // raiseError does not return, which is why these cases need no break; the limits below
            // are reached for devices alone.
            kernel::raiseError(E_FAIL, iid, "Message size not updated as there is no data source.");
        case SOURCE_IMAGE:
            kernel::raiseError(E_FAIL, iid,
                               "Message size not updated as it is not required for offline data "
                               "source.");
        case SOURCE_DEVICE:
        case SOURCE_J1708_DEVICE:
            if (size > (kind_ == SOURCE_DEVICE ? kMaxMessageSize : kMaxJ1708MessageSize))
                kernel::raiseError(E_FAIL, iid,
                                   "Message size not updated as it exceeds max protocol size");
            messageSize_ = size;
            return S_OK;
        }
        kernel::raiseError(E_FAIL, iid, "Message size not updated. Invalid data source.");
    });
}

}  // namespace image
