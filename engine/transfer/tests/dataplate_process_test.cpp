// The data-plate processes against the module double behind a real data server, with products
// of the fixture database: which numbers the Wend 3.8 process reads from the module and how they
// reach the image, what the job's rows write, how a failed hardware read is put to the user,
// and what the Wend 4.5 process writes into the module.
#include "transfer/dataplate_process.h"

#include "dataplate_fixtures.h"
#include "transfer/calibration.h"
#include "transfer/configuration_setting.h"
#include "transfer/yorl_messages.h"

namespace transfer::test {
namespace {

// 123456 as the image's part-number item keeps it (least significant byte first).
const BlockBytes kPart123456Item = {0x40, 0xE2, 0x01, 0x00};

// A calibration that answers a fixed run location.
class RunLocationCalibration : public CCalibration {
  public:
    explicit RunLocationCalibration(int32_t location) : location_(location) {}
    // The call succeeds with whatever location the constructor was given, so a test picks the
    // application or the boot loader by that one number.
    HRESULT GetRunLocation(int32_t* runLocation) override {
        *runLocation = location_;
        return S_OK;
    }

  private:
    int32_t location_;
};

// What one phase of a process left behind. `chain` is filled only when the phase raised a
// com::ComError, so a non-empty chain tells a raised failure from a returned one.
struct DataPlateRun {
    HRESULT result = S_OK;
    std::vector<std::string> chain;
    std::vector<kernel::testsupport::SeenMessage> seen;

    // Keeps the order and any repeats, so a test that compares the whole list also fails on an
    // extra message, such as a diagnostic between the start and the end.
    std::vector<int32_t> identifiers() const {
        std::vector<int32_t> out;
        for (const auto& message : seen) out.push_back(message.identifier);
        return out;
    }
    // Gives one text for each message with this identifier. An identifier that was not posted
    // gives an empty list, not a failure.
    std::vector<std::string> texts(int32_t identifier) const {
        std::vector<std::string> out;
        for (const auto& message : seen)
            if (message.identifier == identifier) out.push_back(message.text);
        return out;
    }
};

class TransferDataPlate : public WithDataPlateProducts<TransferUploadTest> {
  protected:
    // `dataPlate` is handed on to blockJob as XML text. Tests leave it out when the numbers are to
    // come from the module and not from rows of the job.
    static std::u16string job(const std::string& product, const std::string& dataPlate = "") {
        return blockJob("Wend38", product, dataPlate);
    }

    // PreProcess of the Wend 3.8 process for `job` with the module at `runLocation`, every
    // diagnostic answered with `answer` (none: unanswered).
    DataPlateRun wend38(const std::u16string& text, int32_t runLocation = kRunLocationApplication,
                        std::optional<MsgReturnTypeEnum> answer = std::nullopt) {
        // The process is given pointers to both of these objects, so they are declared before it
        // and destroyed after it.
        CConfigurationSetting configuration(text);
        RunLocationCalibration calibration(runLocation);
        CWend38DataplateProcess process(&configuration, &calibration);
        return run(answer, [&](auto& source, auto& destination) {
            return process.PreProcess(source, destination);
        });
    }
    // Runs PostProcess alone and leaves its messages unanswered. This process is built from the
    // configuration only, so no run location comes into it.
    DataPlateRun wend45(const std::u16string& text) {
        CConfigurationSetting configuration(text);
        CWend45DataplateProcess process(&configuration);
        return run(std::nullopt, [&](auto& source, auto& destination) {
            return process.PostProcess(source, destination);
        });
    }

    // Runs one phase between the image's server and the module's. The phase may return its HRESULT
    // or raise it, and both end up in `result`, so a test has one field to check. Exceptions of
    // other types pass through and fail the test.
    template <class Phase>
    DataPlateRun run(std::optional<MsgReturnTypeEnum> answer, Phase phase) {
        // The recorder and its answer have to be in place before the phase starts, or a diagnostic
        // posted by the phase would find no answer.
        kernel::testsupport::MessageRecorder rowRecorder;
        if (answer) rowRecorder.respond(*answer);
        auto source = imageServer();
        auto destination = moduleServer();
        DataPlateRun out;
        try {
            out.result = phase(source, destination);
        } catch (const com::ComError& error) {
            // `result` starts as S_OK, so without this a raised failure would look like a
            // successful run.
            out.result = error.hr();
            out.chain = chainOf(error);
        }
        // Collected after a raised error as well as after a normal return, while the recorder
        // still exists.
        out.seen = postedMessages(rowRecorder);
        return out;
    }

    // Takes the read requests out of the module double's call log, so that a test can check how
    // many there were and the address and retries of each.
    std::vector<moduledouble::Call> moduleReads() const {
        std::vector<moduledouble::Call> out;
        for (const auto& call : module.calls())
            if (call.type == BRASTLE_READ) out.push_back(call);
        return out;
    }
};

TEST_F(TransferDataPlate, OpenNumbersAreReadFromTheModulesPlateOfItsLevel) {
    struct Row {
        const char* what;
        std::string product;
        int32_t runLocation;
        BlockBytes serial, part;
    };
    // The first row skips two bytes of entry 40, {0, 0, 'S', 'N', ...}, and gets "SN000007". In
    // the last row the digits "00123456" become the integer 0x0001E240, kept as 40 E2 01 00. The
    // DPW part number arrives as 00 01 E2 40, the order in which the module holds it.
    for (const Row& row : {
             Row{"Wend 3.8, application: entry 40 at offset 2, address 0x5000", "DPW",
                 kRunLocationApplication, textBytes("SN000007"), kPart123456},
             Row{"Wend 3.8, boot loader: 0x5100; its part number at no entry", "DPW",
                 kRunLocationBootLoader, textBytes("BOOTSN01"), kOldPart},
             Row{"Wend 2.0: serial at no entry, part number as 8 digits", "DPT",
                 kRunLocationApplication, kOldSerial, kPart123456Item},
         }) {
        // Each row starts from the old plate again, so a number written by the row before cannot
        // make this one pass.
        freshCalibration();
        plate();
        const DataPlateRun run = wend38(job(row.product), row.runLocation);
        EXPECT_EQ(run.result, S_OK) << row.what;
        // A number that the product keeps at no entry is passed over quietly: the image keeps its
        // old value and no diagnostic stands between the two progress messages.
        EXPECT_EQ(run.identifiers(),
                  (std::vector<int32_t>{MSG_PROG_START_DP_PREPROCESS, MSG_PROG_END_DP_PREPROCESS}))
            << row.what;
        EXPECT_EQ(imageBytes(kPlateSerialAt, 8), row.serial) << row.what;
        EXPECT_EQ(imageBytes(kPlatePartAt, 4), row.part) << row.what;
    }
}

// The refusal is raised, not returned, which is why the chain has a text to check. It comes before
// the serial number in the image is changed.
TEST_F(TransferDataPlate, AProductOfAnotherLevelIsRefused) {
    plate();
    const DataPlateRun run = wend38(job("DPF"));
    EXPECT_EQ(run.result, E_FAIL);
    ASSERT_FALSE(run.chain.empty());
    EXPECT_EQ(run.chain.front(), "This product is not supported by YORL currently");
    EXPECT_EQ(imageBytes(kPlateSerialAt, 8), kOldSerial);
}

TEST_F(TransferDataPlate, TheJobsRowsGoIntoTheImage) {
    plate();
    // The three rows name their attributes in three ways: Name and Value, a and b, N and V. The
    // part number's value "0" does not reach the image; that number is read from the module
    // instead.
    const DataPlateRun run = wend38(job("DPW",
                                        "<DataPlate><Parameter Name=\"ECMSerialNumber\" "
                                        "Value=\"12345\"/><YorlParameter a=\"ECM_Customer\" "
                                        "b=\"FLEET\"/><Parameter N=\"ECMPartNumber\" V=\"0\"/>"
                                        "<ECMSerialNumberProcess timeout=\"500\" retries=\"4\"/>"
                                        "</DataPlate>"));
    EXPECT_EQ(run.result, S_OK);
    // Five characters and the zero that ends them. The zero had to be written, since the old
    // serial "OLDSERIA" has an 'R' at that place.
    EXPECT_EQ(imageBytes(kPlateSerialAt, 6), (BlockBytes{'1', '2', '3', '4', '5', 0}));
    EXPECT_EQ(imageBytes(kPlateCustomerAt, 6), (BlockBytes{'F', 'L', 'E', 'E', 'T', 0}));
    EXPECT_EQ(imageBytes(kPlatePartAt, 4), kPart123456);
    // Only the part number was read, with the job's retries.
    const auto reads = moduleReads();
    // The job supplies the serial number itself, so the module is not asked for it and the part
    // number's read is the only one.
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].address, kPartAt);
    EXPECT_EQ(reads[0].retries, 4);
}

TEST_F(TransferDataPlate, AFailedHardwareReadLeavesTheRowOrEndsTheDownload) {
    const std::string serialMissing = "YORL failed to find ConfigFile.ECM_Serial_Number entity.";
    const std::string partUnread =
        "Failed to read the ECM_Part_Number while preprocessing the dataplate.";
    // `diagnostics` lists the identifiers expected in order, and `failure` is the text that ends
    // the last of them.
    struct Row {
        const char* what;
        std::string missing;
        bool partReadFails;
        MsgReturnTypeEnum answer;
        HRESULT result;
        std::vector<int32_t> diagnostics;
        std::string failure;
    };
    // A missing entity posts one diagnostic. A failed part-number read posts two, first the read
    // failure and then the update that could not be made. OK lets the phase succeed in both cases,
    // while Cancel turns the same missing entity into E_FAIL.
    for (const Row& row : {
             Row{"missing serial entity, OK",
                 "ECM_Serial_Number",
                 false,
                 MSGRT_OK,
                 S_OK,
                 {MSG_DIAG_DP_PROCESS_ERROR},
                 serialMissing},
             Row{"missing serial entity, Cancel",
                 "ECM_Serial_Number",
                 false,
                 MSGRT_CANCEL,
                 E_FAIL,
                 {MSG_DIAG_DP_PROCESS_ERROR},
                 serialMissing},
             Row{"part number unread, OK",
                 "",
                 true,
                 MSGRT_OK,
                 S_OK,
                 {MSG_DIAG_DP_FAILED_READ_ECM_PART_NUMBER, MSG_DIAG_DP_PROCESS_ERROR},
                 partUnread},
         }) {
        freshCalibration();
        plate(row.missing);
        // The serial number is the first read and the part number the second, so failing request 2
        // hits the part number alone.
        if (row.partReadFails) module.failRequest({BRASTLE_READ, -1}, 2, {});
        const DataPlateRun run = wend38(job("DPW"), kRunLocationApplication, row.answer);
        EXPECT_EQ(run.result, row.result) << row.what;
        std::vector<int32_t> diagnostics;
        // Progress messages are left out here, because this test is about the questions put to the
        // user.
        for (const auto& message : run.seen)
            if (message.type == MTYPE_DIAGNOSTIC) diagnostics.push_back(message.identifier);
        EXPECT_EQ(diagnostics, row.diagnostics) << row.what;
        const std::string entity =
            row.partReadFails ? "ConfigFile.ECM_Part_Number" : "ConfigFile.ECM_Serial_Number";
        // The entity's name and the failure text follow each other directly, as in
        // "...ConfigFile.ECM_Serial_NumberYORL failed to find...".
        EXPECT_EQ(
            run.texts(MSG_DIAG_DP_PROCESS_ERROR),
            std::vector<std::string>{"Could not update the dataplate " + entity + row.failure})
            << row.what;
        // The row keeps what the image had.
        EXPECT_EQ(imageBytes(row.partReadFails ? kPlatePartAt : kPlateSerialAt,
                             row.partReadFails ? 4 : 8),
                  row.partReadFails ? kOldPart : kOldSerial)
            << row.what;
        // When the download ends, the head of the chain is the bare failure, without the "Could
        // not update the dataplate" part that the user was shown.
        if (FAILED(row.result)) {
            ASSERT_FALSE(run.chain.empty()) << row.what;
            EXPECT_EQ(run.chain.front(), row.failure) << row.what;
        }
    }
}

TEST_F(TransferDataPlate, TheWend45ProcessWritesTheRowsIntoTheModule) {
    moduleText("ECM_Customer", "OLDCUSTO");
    // `lastItem` is the address of the item placed last, so it has to be copied before the next
    // moduleText call.
    const uint32_t customerAt = lastItem;
    moduleText("ECM_Fleet", "OLDFLEET");
    const uint32_t fleetAt = lastItem;
    struct Row {
        const char* what;
        std::string dataPlate;
        HRESULT result;
        BlockBytes customer, fleet;
    };
    // The strings with zeros are built with an explicit length of 8, since the constructor without
    // one would stop at the first zero. "NEWCO" must clear the last three bytes of "OLDCUSTO", and
    // "F9" the last six of "OLDFLEET".
    for (const Row& row : {
             Row{"no data plate", "", S_OK, textBytes("OLDCUSTO"), textBytes("OLDFLEET")},
             Row{"two rows",
                 "<DataPlate><Parameter Name=\"ECM_Customer\" Value=\"NEWCO\"/><YorlParameter "
                 "Name=\"ECM_Fleet\" Value=\"F9\"/></DataPlate>",
                 S_OK, textBytes(std::string("NEWCO\0\0\0", 8)),
                 textBytes(std::string("F9\0\0\0\0\0\0", 8))},
         }) {
        // The row before may have written both places, so the old texts are put back first.
        module.setMemory(customerAt, textBytes("OLDCUSTO"));
        module.setMemory(fleetAt, textBytes("OLDFLEET"));
        module.clearCalls();
        const DataPlateRun run = wend45(blockJob("Wend45", "DPF", row.dataPlate));
        EXPECT_EQ(run.result, row.result) << row.what;
        // Both progress messages are posted even when the job has no data plate and nothing is
        // written.
        EXPECT_EQ(run.identifiers(), (std::vector<int32_t>{MSG_PROG_START_DP_POSTPROCESS,
                                                           MSG_PROG_END_DP_POSTPROCESS}))
            << row.what;
        EXPECT_EQ(module.memory(customerAt, 8), row.customer) << row.what;
        EXPECT_EQ(module.memory(fleetAt, 8), row.fleet) << row.what;
    }
    // The module has no item called ECM_Nothing, and a row that names one fails the phase. The
    // check leaves open which failure code it is.
    const DataPlateRun missing = wend45(blockJob(
        "Wend45", "DPF", "<DataPlate><Parameter Name=\"ECM_Nothing\" Value=\"1\"/></DataPlate>"));
    EXPECT_TRUE(FAILED(missing.result));
}

}  // namespace
}  // namespace transfer::test
