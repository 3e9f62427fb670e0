// The data-plate processes carry a module's identification values (serial number, part number
// and further values the job names under DataPlate) across a download.
//
// CDataplateProcess reads the job's rows: each DataPlate/Parameter, then each
// DataPlate/YorlParameter, in document order, its first attribute the name and its second the
// value (attribute names are not looked at); and the hardware read's timeout and retries from
// DataPlate/ECMSerialNumberProcess (default 2000 ms and 2).
//
// CWend38DataplateProcess runs before the transfer and writes the rows into the image's
// DataStructures.DataplateStructure.<name>, so that they travel with the download. A serial or
// part number row the job leaves open ("" or "0"; the two rows are added as "0" when the job
// has none) is read from the module's hardware data plate, at the place the product metadata
// gives for the product's boot or application group. A missing module entity or a failed read
// is put to the user (diagnostic 24): OK leaves the row as it is in the image, Cancel raises
// E_FAIL.
//
// CWend45DataplateProcess runs after the transfer and writes each row's value into the module's
// ConfigFile.<name>; an entity the module lacks ends the download with the server's error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/variant.h"
#include "metadata/metadata.h"
#include "transfer/adjustment_process.h"

namespace transfer {

class CCalibration;

class CDataplateProcess : public CAdjustmentProcess {
  public:
    explicit CDataplateProcess(CConfigurationSetting* configuration);

    // Fills the rows from the job; with `addDefaults`, a missing ECMSerialNumber and
    // ECMPartNumber row are added with the value "0", in that order.
    HRESULT LoadDataPlateParameters(bool addDefaults);

    struct Row {
        std::u16string name, value;
    };
    const std::vector<Row>& parameters() const { return parameters_; }

  protected:
    int32_t readTimeout() const { return readTimeout_; }
    int32_t readRetries() const { return readRetries_; }

  private:
    std::vector<Row> parameters_;
    int32_t readTimeout_ = 2000;
    int32_t readRetries_ = 2;
};

class CWend38DataplateProcess : public CDataplateProcess {
  public:
    // The calibration (not owned) tells where the module runs.
    CWend38DataplateProcess(CConfigurationSetting* configuration, CCalibration* calibration);

    HRESULT PreProcess(com::Ptr<IQzAmbrel>& source, com::Ptr<IQzAmbrel>& destination) override;

    // Reads `length` bytes of the module's hardware data plate into `data`. S_OK with the bytes;
    // after the user's OK to a failure, the failed read's HRESULT, or S_FALSE when the module
    // lacks the entity: either way the row is left as it is.
    HRESULT ReadFromHWDataPlate(const std::u16string& entityName, int32_t location, int32_t offset,
                                int32_t length, IQzAmbrel* destination, VARIANT* data,
                                tagQzAddressingMode mode);

  private:
    void updateHardwareRow(const Row& row, IQzAmbrel* source, IQzAmbrel* destination);
    void updateRow(const Row& row, IQzAmbrel* source);

    com::Ptr<IQzMetaData> metadata_;
    CCalibration* calibration_;
};

class CWend45DataplateProcess : public CDataplateProcess {
  public:
    using CDataplateProcess::CDataplateProcess;

    HRESULT PostProcess(com::Ptr<IQzAmbrel>& source, com::Ptr<IQzAmbrel>& destination) override;
};

}  // namespace transfer
