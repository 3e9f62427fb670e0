// IQzFile: the file interface of the components that read a file of their own kind (the
// configuration-file component, the calibration image, the product metadata). A caller names
// a file, reads it, asks for its description and version, and checks it against an expected
// version. What each member does beyond its shape is the implementing component's own.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

// Dual; DISPIDs 0x385..0x391 in slot order (Configuration get and put share 0x38B).
struct IQzFile : IDispatch {
    virtual HRESULT ReadFile(BSTR fileName) = 0;
    virtual HRESULT WriteFile(BSTR fileName, int32_t overwrite) = 0;
    virtual HRESULT ReadFileDescription(BSTR fileName, BSTR* description) = 0;
    virtual HRESULT VerifyFile(BSTR fileName, BSTR version) = 0;
    virtual HRESULT ReadFileVersion(BSTR fileName, BSTR* version) = 0;
    virtual HRESULT get_FileExtensions(VARIANT* extensions) = 0;
    virtual HRESULT get_Configuration(BSTR* configuration) = 0;
    virtual HRESULT put_Configuration(BSTR configuration) = 0;
    virtual HRESULT get_FileDescription(BSTR* description) = 0;
    virtual HRESULT get_FileVersion(BSTR* version) = 0;
    virtual HRESULT get_Description(BSTR* description) = 0;
    virtual HRESULT get_Version(BSTR* version) = 0;
    virtual HRESULT get_CanRead(int32_t* canRead) = 0;
    virtual HRESULT get_CanWrite(int32_t* canWrite) = 0;

  protected:
    ~IQzFile() = default;
};
KAVO_DECLARE_IID(IQzFile, "8310E706-77DE-4EA7-B47E-F08B9555E74C");
KAVO_DISPATCH_TABLE(IQzFile, com::method<&IQzFile::ReadFile>("ReadFile", 0x385),
                    com::method<&IQzFile::WriteFile>("WriteFile", 0x386),
                    com::method<&IQzFile::ReadFileDescription>("ReadFileDescription", 0x387),
                    com::method<&IQzFile::VerifyFile>("VerifyFile", 0x388),
                    com::method<&IQzFile::ReadFileVersion>("ReadFileVersion", 0x389),
                    com::get<&IQzFile::get_FileExtensions>("FileExtensions", 0x38A),
                    com::get<&IQzFile::get_Configuration>("Configuration", 0x38B),
                    com::put<&IQzFile::put_Configuration>("Configuration", 0x38B),
                    com::get<&IQzFile::get_FileDescription>("FileDescription", 0x38C),
                    com::get<&IQzFile::get_FileVersion>("FileVersion", 0x38D),
                    com::get<&IQzFile::get_Description>("Description", 0x38E),
                    com::get<&IQzFile::get_Version>("Version", 0x38F),
                    com::get<&IQzFile::get_CanRead>("CanRead", 0x390),
                    com::get<&IQzFile::get_CanWrite>("CanWrite", 0x391));
