// The header record process against the module double behind a real data server: which records
// it acts on, where they read and write, how compares and failures are put to the user; and the
// field readers on records cut short.
#include "transfer/header_record_process.h"

#include "config/file_interface.h"
#include "header_record_fields.h"
#include "transfer/configuration_setting.h"
#include "transfer/vocabulary.h"
#include "transfer/yorl_messages.h"
#include "upload_fixtures.h"
#include "util/text_record.h"

namespace transfer::test {
namespace {

// ':' LL A K T B `tail` and the checksum; LL counts the bytes from B on.
std::string headerRecord(const std::string& a, char kind, char type, const std::string& b,
                         const std::string& tail) {
    // Two hex digits and the terminating zero. Up to 255 bytes fit; a count of 256 would print as
    // "100" and be cut to "10", so `b` and `tail` together must stay within 510 digits.
    char count[3];
    // Two hex digits make one byte. For a write of "CAFE" with B "0000" and mode "00" that is 4 +
    // 6 digits, so 5 bytes and the count "05".
    std::snprintf(count, sizeof count, "%02X", unsigned((b.size() + tail.size()) / 2));
    std::string record = ":" + std::string(count) + a + kind + type + b + tail;
    // The checksum is appended to the record in place, so it comes last, when the text before it
    // is complete, and LL does not count it.
    util::HexRecordChecksum(record, util::kHexChecksumAppend);
    return record;
}
// A save-and-restore record from (a, kind, b) to (a2, kind2, b2) of `length` ("0400" is 4).
std::string saveRestoreRecord(const std::string& a, char kind, const std::string& b,
                              const std::string& a2, char kind2, const std::string& b2,
                              const std::string& length = "0400", const std::string& mode = "00") {
    // The "0" after the second kind stands where the first half has its type digit. A save to the
    // image at 0x0000E000 has the tail 00E0 3 0 0000 0400 00, which is 16 digits; with the 4 of B
    // that makes 10 bytes, LL "0A".
    return headerRecord(a, kind, '3', b, a2 + kind2 + "0" + b2 + length + mode);
}
// A write or compare record of `type` with its data in hex.
std::string dataRecord(const std::string& a, char kind, char type, const std::string& b,
                       const std::string& data, const std::string& mode = "00") {
    // The mode byte goes before the data and is counted in LL. Data "11223344" gives 2 bytes for
    // B, 1 for the mode and 4 of data, so LL is "07".
    return headerRecord(a, kind, type, b, mode + data);
}

// The module's places the records name.
constexpr int32_t kEntry = 40, kPointerEntry = 41, kTargetEntry = 42;
// Records give these entries as hex, low byte first: entry 40 is "2800", entry 41 is "2900" and
// entry 42 is "2A00".
constexpr uint32_t kEntryAt = 0x2000, kPointerEntryAt = 0x2100, kTargetEntryAt = 0x2200;
constexpr uint32_t kPointee = 0x2300;      // the pointer in entry 41
// A is the low half and B the high half, each with its low byte first: 0x1234 and 0x0001. In
// decimal the address is 70196, the number that the read diagnostics print.
constexpr uint32_t kAbsolute = 0x11234;    // A 3412, B 0100, kind '3'
constexpr uint32_t kImageTarget = 0xE000;  // an image block the records may write
const BlockBytes kModuleBytes = {0x11, 0x22, 0x33, 0x44};
// What the module double's device answers a request scripted to fail.
constexpr HRESULT kFault = HRESULT(0x80040777);

// What one download did: both phases' results (a raised error's HRESULT and chain), the
// messages posted.
struct HeaderRecordRun {
    // `post` keeps S_OK when PreProcess failed, because PostProcess is then not run. It means
    // something only after a successful `pre`.
    HRESULT pre = S_OK, post = S_OK;
    std::vector<std::string> chain;
    std::vector<kernel::testsupport::SeenMessage> seen;
    std::vector<int32_t> messages;

    // The diagnostics posted, by identifier, with their texts.
    std::vector<std::pair<int32_t, std::string>> diagnostics() const {
        // Leaves out the progress messages, so a quiet run gives an empty list even though
        // `messages` has its starts and ends.
        std::vector<std::pair<int32_t, std::string>> out;
        for (const auto& message : seen)
            if (message.type == MTYPE_DIAGNOSTIC)
                out.emplace_back(message.identifier, message.text);
        return out;
    }
};

// Gives the module one place for each way a record can address it: by pointer, by entry and by
// absolute address. The bytes differ from place to place, so a value found in the image shows
// where it was read.
class TransferHeaderRecord : public TransferBlockLoopTest {
  protected:
    TransferHeaderRecord() {
        module.addName(kEntry, kEntryAt);
        module.addName(kPointerEntry, kPointerEntryAt);
        module.addName(kTargetEntry, kTargetEntryAt);
        module.setMemory(kEntryAt, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
        // The module holds the pointer high byte first, so 0x2300 is stored as 23 00. This is the
        // reverse of the order used in the records.
        module.setMemory(kPointerEntryAt, {uint8_t(kPointee >> 8), uint8_t(kPointee)});
        module.setMemory(kPointee, {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5});
        module.setMemory(kAbsolute, kModuleBytes);
        // The target starts as zeros, so a write that comes too early or lands at the wrong offset
        // can be seen.
        module.setMemory(kTargetEntryAt, BlockBytes(8, 0));
        // The first image is made here, so a test can add records at once. Tests that loop over
        // rows call freshImage again for each row.
        freshImage();
    }

    // An image with 64 zero bytes at 0x0000E000 and no records.
    void freshImage() {
        // Records are appended to the image, so without a new one the records of an earlier row
        // would be acted on again.
        freshCalibration();
        // This assertion leaves freshImage by a plain return, which is why it sits in a void
        // method and not in the constructor.
        ASSERT_EQ(
            image_.as<IQzFile>()->put_Configuration(com::Bstr(
                u"<Configuration>" + std::u16string(vocabulary::wend2Level) + u"</Configuration>")),
            S_OK);
        // The 64 bytes have room for the longest write in these tests, 40 bytes, and any byte
        // other than zero shows that a record reached the image.
        addImage(kImageTarget, BlockBytes(64, 0));
    }
    // The order of `lines` matters: compare failures are counted as the records are worked
    // through, and scripted failures go by the number of the request.
    void records(const std::vector<std::string>& lines) {
        auto headers = image_.as<IQzHeaderRecords>();
        for (const std::string& line : lines)
            ASSERT_EQ(headers->AppendCalHeader(com::Bstr(line)), S_OK) << line;
    }

    // Both processes are always named, with Enable set to 1 or 0, so a test that switches one off
    // says so in the job and does not rely on a default.
    static std::u16string job(bool headerRecords = true, bool saveRestore = true) {
        auto process = [](const char* name, bool on) {
            return std::string("<Process ProcessName=\"") + name + "\" Enable=\"" +
                   (on ? "1" : "0") + "\"/>";
        };
        return blockJob("Wend38", "TQM",
                        "<Processes>" + process("HeaderRecords", headerRecords) +
                            process("SaveAndRestore", saveRestore) + "</Processes>");
    }

    // PreProcess and, when it succeeded, PostProcess of one download with `process` in `mode`,
    // every diagnostic answered with `answer` (none: unanswered).
    HeaderRecordRun download(CHeaderRecordProcess& process, int32_t mode = 1,
                             std::optional<MsgReturnTypeEnum> answer = std::nullopt) {
        // Set up before either phase runs, so that messages of both phases are recorded and
        // diagnostics find their answer.
        kernel::testsupport::MessageRecorder rowRecorder;
        if (answer) rowRecorder.respond(*answer);
        process.SetCalibrationMode(mode);
        auto source = imageServer();
        auto destination = moduleServer();
        HeaderRecordRun run;
        // Stores what the phase returned or, if it raised, the error's HRESULT and chain.
        // PostProcess is skipped after a failed PreProcess, so the two phases do not compete for
        // the one `chain`.
        auto phase = [&](HRESULT& result, auto body) {
            try {
                result = body();
            } catch (const com::ComError& error) {
                result = error.hr();
                run.chain = chainOf(error);
            }
        };
        phase(run.pre, [&] { return process.PreProcess(source, destination); });
        if (SUCCEEDED(run.pre))
            phase(run.post, [&] { return process.PostProcess(source, destination); });
        run.seen = postedMessages(rowRecorder);
        for (const auto& message : run.seen) run.messages.push_back(message.identifier);
        return run;
    }
    // Makes a new process for each call, so its count of compare failures starts from nothing. A
    // test that needs the count to carry over keeps its own process and calls the other overload.
    HeaderRecordRun download(const std::u16string& text = job(), int32_t mode = 1,
                             std::optional<MsgReturnTypeEnum> answer = std::nullopt) {
        CConfigurationSetting configuration(text);
        CHeaderRecordProcess process(&configuration);
        return download(process, mode, answer);
    }

    com::Ptr<IQzAmbrel> moduleServer() { return serverOver(module.device().as<IDispatch>().get()); }
    // Counts over the whole call log, so a test that wants the requests of one download clears the
    // log just before it.
    std::size_t moduleCalls(tagRequestTypeEnum type) const {
        const auto calls = module.calls();
        return std::size_t(std::count_if(calls.begin(), calls.end(),
                                         [&](const auto& call) { return call.type == type; }));
    }
};

// The messages of a run with both processes enabled and nothing to ask. In each phase the two
// starts come first and then the two ends, save and restore before header records each time.
// Comparing with the whole list also proves that no diagnostic was posted.
const std::vector<int32_t> kBothQuiet = {
    MSG_PROG_START_SR_PREPROCESS, MSG_PROG_START_HR_PREPROCESS,  MSG_PROG_END_SR_PREPROCESS,
    MSG_PROG_END_HR_PREPROCESS,   MSG_PROG_START_SR_POSTPROCESS, MSG_PROG_START_HR_POSTPROCESS,
    MSG_PROG_END_SR_POSTPROCESS,  MSG_PROG_END_HR_POSTPROCESS};
const std::string kFormatError =
    "Header Record Format Error : Un-Supported record type in header record :- ";

TEST(TransferHeaderRecordFields, ReadersStopAtTheRecordsEnd) {
    HeaderRecordHead head;
    // All four parts are there: A, the kind, the type and B. The next record has only two of B's
    // four digits and the result drops to 3, with A still readable. Lowercase digits count as hex
    // too, so "abcd" gives 0xCDAB.
    EXPECT_EQ(ReadHeaderRecordHead(":0A3412330100", head), 4);
    EXPECT_EQ(head.value, 0x1234);
    EXPECT_EQ(head.second, 0x0001);
    EXPECT_EQ(ReadHeaderRecordHead(":0aabcd2301", head), 3);
    EXPECT_EQ(head.value, 0xCDAB);
    // The result is 0 when there is no colon, no count, a count with a digit that is not hex, or
    // an A of two digits instead of four.
    for (const char* cut : {"", ":", ":0A", ":0G3412330100", ":0A34"})
        EXPECT_EQ(ReadHeaderRecordHead(cut, head), 0) << cut;

    SaveRestoreFields fields;
    // The record ends right after the length "0400", so there are no digits for the mode and it
    // reads as 0.
    EXPECT_EQ(ReadSaveRestoreFields(":0A341233010028002010000400", fields), 4);
    EXPECT_EQ(fields.length, 4);
    EXPECT_EQ(fields.mode, 0);

    WriteCompareFields data;
    // LL 0x07: four data bytes, of which the first record holds three and a half.
    EXPECT_FALSE(ReadWriteCompareFields(":073412240100001122334", data));
    // LL limits what is taken: 7 less 2 for B and 1 for the mode leaves 4 bytes. The fifth, 55, is
    // not data, since the checksum has its place there.
    EXPECT_TRUE(ReadWriteCompareFields(":073412240100001122334455", data));
    EXPECT_EQ(data.data, (BlockBytes{0x11, 0x22, 0x33, 0x44}));
    // More than 31 data bytes are all taken.
    ASSERT_TRUE(ReadWriteCompareFields(":2B341224010000" + std::string(80, 'a'), data));
    EXPECT_EQ(data.data, BlockBytes(40, 0xAA));
}

TEST_F(TransferHeaderRecord, ASaveReadsEachKindOfPlaceAndCarriesItToTheImage) {
    struct Row {
        const char* what;
        std::string a;
        char kind;
        std::string b;
        BlockBytes saved;
    };
    // In the first row A "2900" is entry 41, which points at 0x2300; B "0200" adds 2, and the
    // bytes from 0x2302 on begin with B2. In the second row B is an offset into entry 40 itself,
    // so reading starts at A1. The length "0400" takes four bytes each time.
    for (const Row& row : {
             Row{"pointer in entry 41 plus 2", "2900", '1', "0200", {0xB2, 0xB3, 0xB4, 0xB5}},
             Row{"entry 40 at offset 1", "2800", '2', "0100", {0xA1, 0xA2, 0xA3, 0xA4}},
             Row{"absolute 0x00011234", "3412", '3', "0100", kModuleBytes},
         }) {
        freshImage();
        module.clearCalls();
        // To the image at 0x0000E000: A2 00E0, B2 0000.
        records({saveRestoreRecord(row.a, row.kind, row.b, "00E0", '3', "0000")});
        const HeaderRecordRun run = download();
        EXPECT_EQ(run.pre, S_OK) << row.what;
        EXPECT_EQ(run.messages, kBothQuiet) << row.what;
        EXPECT_EQ(imageBytes(kImageTarget, 4), row.saved) << row.what;
        // The destination is an absolute address, so the saved bytes go into the image and the
        // module is only read.
        EXPECT_EQ(moduleCalls(BRASTLE_WRITE), 0u) << row.what;
    }
}

TEST_F(TransferHeaderRecord, ANameTableDestinationIsWrittenOnlyAfterTheTransfer) {
    // From absolute 0x00011234 to entry 42 at offset 2, and a write record to entry 42.
    records({saveRestoreRecord("3412", '3', "0100", "2A00", '2', "0200"),
             dataRecord("2A00", '2', '4', "0000", "CAFE")});
    // The phases are called one by one here, not through download(), because the module has to be
    // looked at between them.
    CConfigurationSetting configuration(job());
    CHeaderRecordProcess process(&configuration);
    process.SetCalibrationMode(1);
    auto source = imageServer();
    auto destination = moduleServer();
    ASSERT_EQ(process.PreProcess(source, destination), S_OK);
    // PreProcess has read the bytes to be saved by now, but nothing may reach the module before
    // the transfer is over.
    EXPECT_EQ(moduleCalls(BRASTLE_WRITE), 0u);
    EXPECT_EQ(module.memory(kTargetEntryAt, 6), BlockBytes(6, 0));
    ASSERT_EQ(process.PostProcess(source, destination), S_OK);
    // The write record fills offsets 0 and 1 with CA FE. The saved bytes follow from offset 2, as
    // B2 "0200" asks, so neither record overwrites the other.
    EXPECT_EQ(module.memory(kTargetEntryAt, 6), (BlockBytes{0xCA, 0xFE, 0x11, 0x22, 0x33, 0x44}));
    // The image's block stays zero, because both records name an entry of the module as their
    // destination.
    EXPECT_EQ(imageBytes(kImageTarget, 4), BlockBytes(4, 0));
}

TEST_F(TransferHeaderRecord, AWriteRecordToAnAbsolutePlaceChangesTheImageWhole) {
    // 40 data bytes to 0x0000E000.
    std::string data;
    BlockBytes expected;
    // The two values take turns, so a byte that is lost or moved by one place would not match. The
    // record's LL is 2 + 1 + 40 = 43.
    for (int i = 0; i < 40; ++i) {
        data += i % 2 ? "5A" : "A5";
        expected.push_back(i % 2 ? 0x5A : 0xA5);
    }
    records({dataRecord("00E0", '3', '4', "0000", data)});
    const HeaderRecordRun run = download();
    EXPECT_EQ(run.pre, S_OK);
    EXPECT_EQ(imageBytes(kImageTarget, 40), expected);
    EXPECT_EQ(moduleCalls(BRASTLE_WRITE), 0u);
}

TEST_F(TransferHeaderRecord, WhichRecordsAreActedOn) {
    struct Row {
        const char* what;
        bool headerRecords, saveRestore;
        int32_t mode;
        std::vector<std::string> lines;
        std::size_t reads;
        std::vector<int32_t> messages;
    };
    // Either record costs one module read when it is acted on, so the read count tells how many
    // were. The compare holds the same bytes as the module, so it passes without a diagnostic.
    const std::string save = saveRestoreRecord("3412", '3', "0100", "00E0", '3', "0000");
    const std::string compare = dataRecord("3412", '3', '5', "0100", "11223344");
    // With one process switched off, one read is left and only the other's progress messages
    // appear. The last row gives the selectors 1, 2 and 3 in mode 2 and expects a single read.
    for (const Row& row : {
             Row{"types 9 and F only",
                 true,
                 true,
                 1,
                 {headerRecord("0000", '0', '9', "0000", ""),
                  headerRecord("0000", '0', 'F', "0000", "")},
                 0,
                 kBothQuiet},
             Row{"only header records: the save is skipped",
                 true,
                 false,
                 1,
                 {save, compare},
                 1,
                 {MSG_PROG_START_HR_PREPROCESS, MSG_PROG_END_HR_PREPROCESS,
                  MSG_PROG_START_HR_POSTPROCESS, MSG_PROG_END_HR_POSTPROCESS}},
             Row{"only save and restore: the compare is skipped",
                 false,
                 true,
                 1,
                 {save, compare},
                 1,
                 {MSG_PROG_START_SR_PREPROCESS, MSG_PROG_END_SR_PREPROCESS,
                  MSG_PROG_START_SR_POSTPROCESS, MSG_PROG_END_SR_POSTPROCESS}},
             Row{"selector 2 in mode 6 is only traced",
                 true,
                 true,
                 6,
                 {saveRestoreRecord("3412", '3', "0100", "00E0", '3', "0000", "0400", "02")},
                 0,
                 kBothQuiet},
             Row{"selectors 1, 2 and 3 in mode 2: only 2",
                 true,
                 true,
                 2,
                 {dataRecord("3412", '3', '5', "0100", "11223344", "01"),
                  dataRecord("3412", '3', '5', "0100", "11223344", "02"),
                  dataRecord("3412", '3', '5', "0100", "11223344", "03")},
                 1,
                 kBothQuiet},
         }) {
        freshImage();
        records(row.lines);
        // Cleared after the setup, so the count below covers the download alone.
        module.clearCalls();
        const HeaderRecordRun run = download(job(row.headerRecords, row.saveRestore), row.mode);
        EXPECT_EQ(run.pre, S_OK) << row.what;
        EXPECT_EQ(moduleCalls(BRASTLE_READ), row.reads) << row.what;
        EXPECT_EQ(run.messages, row.messages) << row.what;
    }
}

TEST_F(TransferHeaderRecord, EachCompareAsksOnlyFromTheSecondFailureOn) {
    // A failing compare first, so that the record under test asks when it fails.
    const std::string primer = dataRecord("3412", '3', '6', "0100", "11223344");
    struct Row {
        char type;
        const char* data;
        bool fails;
    };
    // The module holds 11 22 33 44. Type 5 passes when the data is equal, 6 when it differs, 7
    // when the module's value is greater and 8 when it is less; equal data fails both 7 and 8. The
    // comparison is as long as the record's data: with "FF" type 7 compares 11 with FF and fails,
    // and with "12" type 8 passes.
    for (const Row& row :
         {Row{'5', "11223344", false}, Row{'5', "11223345", true}, Row{'6', "11223345", false},
          Row{'6', "11223344", true}, Row{'7', "11223343", false}, Row{'7', "11223344", true},
          Row{'7', "FF", true}, Row{'8', "11223345", false}, Row{'8', "11223344", true},
          Row{'8', "12", false}}) {
        freshImage();
        const std::string record = dataRecord("3412", '3', row.type, "0100", row.data);
        records({primer, record});
        const HeaderRecordRun run = download();
        // A failing record is the second failure of its process and is asked about, with the
        // record's full text, checksum included. After a passing one the count stays at 1 and
        // nothing is posted.
        const auto expected =
            row.fails
                ? std::vector<std::pair<
                      int32_t, std::string>>{{MSG_DIAG_HR_COMPARISON_ERROR,
                                              "Header record data comparison failed for record: " +
                                                  record}}
                : std::vector<std::pair<int32_t, std::string>>{};
        EXPECT_EQ(run.diagnostics(), expected) << record;
    }
}

TEST_F(TransferHeaderRecord, TheCompareFailuresCountOverTheProcesssLife) {
    // The module's first byte is 11, not 00, so this record fails once in every download.
    records({dataRecord("3412", '3', '5', "0100", "00")});
    CConfigurationSetting configuration(job());
    CHeaderRecordProcess process(&configuration);
    // The first failure passes in silence. The same process is used for the second download, where
    // the same record is failure number 2 and is asked about.
    EXPECT_TRUE(download(process).diagnostics().empty());
    const HeaderRecordRun second = download(process, 1, MSGRT_CANCEL);
    ASSERT_EQ(second.diagnostics().size(), 1u);
    EXPECT_EQ(second.diagnostics()[0].first, MSG_DIAG_HR_COMPARISON_ERROR);
    // A cancelled compare ends with E_FAIL, and the head of the raised chain is the very text that
    // the user was shown.
    EXPECT_EQ(second.pre, E_FAIL);
    ASSERT_FALSE(second.chain.empty());
    EXPECT_EQ(second.chain.front(), second.diagnostics()[0].second);
}

TEST_F(TransferHeaderRecord, RecordsItCannotUse) {
    struct Row {
        const char* what;
        std::string line;
        std::optional<MsgReturnTypeEnum> answer;
        HRESULT pre;
        std::vector<std::pair<int32_t, std::string>> diagnostics;
        // Zero unless a row says otherwise, which means the record is turned down before the
        // module is asked for anything.
        std::size_t reads = 0;
    };
    // The record breaks off after the second kind and its "0": it has no B2 and no length. Its
    // count and checksum are right, since headerRecord works them out from what is there.
    const std::string shortSave = headerRecord("3412", '3', '3', "0100", "2A0020");
    // A format error lets the download go on even when unanswered. The index-table destination
    // still costs one read, because the source is read before the destination is turned down. For
    // the short save, OK leads on to a format error as well, while Cancel ends the phase before
    // that is posted.
    for (const Row& row : {
             Row{"index-table kind",
                 dataRecord("3412", '4', '5', "0100", "11"),
                 std::nullopt,
                 S_OK,
                 {{MSG_DIAG_HR_FORMAT_ERROR, kFormatError + "2"}}},
             Row{"unknown type",
                 dataRecord("3412", '3', 'A', "0100", "11"),
                 std::nullopt,
                 S_OK,
                 {{MSG_DIAG_HR_FORMAT_ERROR, kFormatError + "A"}}},
             Row{"index-table destination",
                 saveRestoreRecord("3412", '3', "0100", "2A00", '4', "0000"),
                 std::nullopt,
                 S_OK,
                 {{MSG_DIAG_HR_FORMAT_ERROR, kFormatError + "2"}},
                 1},
             Row{"short save, OK",
                 shortSave,
                 MSGRT_OK,
                 S_OK,
                 {{MSG_DIAG_HR_PROCESS_ERROR, "Unable to process header record: " + shortSave +
                                                  ", do you want to continue download?"},
                  {MSG_DIAG_HR_FORMAT_ERROR, kFormatError + "0"}}},
             Row{"short save, Cancel",
                 shortSave,
                 MSGRT_CANCEL,
                 E_FAIL,
                 {{MSG_DIAG_HR_PROCESS_ERROR, "Unable to process header record: " + shortSave +
                                                  ", do you want to continue download?"}}},
         }) {
        freshImage();
        records({row.line});
        // The module's log must hold only this row's requests, since the read count is part of
        // what is checked.
        module.clearCalls();
        const HeaderRecordRun run = download(job(), 1, row.answer);
        EXPECT_EQ(run.pre, row.pre) << row.what;
        EXPECT_EQ(run.diagnostics(), row.diagnostics) << row.what;
        EXPECT_EQ(moduleCalls(BRASTLE_READ), row.reads) << row.what;
    }
}

TEST_F(TransferHeaderRecord, AFailedModuleReadIsAskedAboutAndComparesNothing) {
    // A failing compare first: a compare of the unread bytes would ask with 205.
    const std::string reportText =
        "Failed to read data for header record - 70196, do you want to continue download?";
    struct Row {
        const char* what;
        std::string line;
        std::optional<MsgReturnTypeEnum> answer;
        std::size_t failingRead;
        std::vector<std::pair<int32_t, std::string>> diagnostics;
        bool imageWritten;
    };
    // In the third row the second read is the one that fetches the pointer from entry 41. It
    // fails, so no address is known and the text names location 0. A question left unanswered has
    // the same effect as OK: the record is dropped and the phase succeeds.
    for (const Row& row : {
             Row{"compare, OK",
                 dataRecord("3412", '3', '5', "0100", "11223344"),
                 MSGRT_OK,
                 2,
                 {{MSG_DIAG_HR_READ_ERROR, reportText}},
                 false},
             Row{"save, unanswered",
                 saveRestoreRecord("3412", '3', "0100", "00E0", '3', "0000"),
                 std::nullopt,
                 2,
                 {{MSG_DIAG_HR_READ_ERROR, reportText}},
                 false},
             Row{"save by pointer, OK: the location is 0",
                 saveRestoreRecord("2900", '1', "0000", "00E0", '3', "0000"),
                 MSGRT_OK,
                 2,
                 {{MSG_DIAG_HR_READ_ERROR,
                   "Failed to read data for header record - 0, do you want to continue download?"}},
                 false},
         }) {
        freshImage();
        records({dataRecord("3412", '3', '6', "0100", "11223344"), row.line});
        // Read 1 belongs to the compare put in front, which must succeed so that its failed
        // comparison is counted. Read 2 belongs to the record under test.
        module.failRequest({BRASTLE_READ, -1}, int(row.failingRead), {kFault});
        const HeaderRecordRun run = download(job(), 1, row.answer);
        EXPECT_EQ(run.pre, S_OK) << row.what;
        EXPECT_EQ(run.diagnostics(), row.diagnostics) << row.what;
        // A save whose read failed must not carry anything into the image, so the block is still
        // zero.
        EXPECT_EQ(imageBytes(kImageTarget, 4), BlockBytes(4, 0)) << row.what;
    }
}

TEST_F(TransferHeaderRecord, CancelToAFailedReadOrWriteEndsWithItsFailure) {
    struct Row {
        const char* what;
        std::string line;
        tagRequestTypeEnum failing;
        int32_t diagnostic;
        std::string text, parameter, raised;
    };
    // The read fails in PreProcess. The write goes to entry 42 and so is not tried until
    // PostProcess. The read diagnostic gives the address 70196 as its parameter, the write
    // diagnostic the entry number 42.
    for (const Row& row : {
             Row{"module read", dataRecord("3412", '3', '5', "0100", "11223344"), BRASTLE_READ,
                 MSG_DIAG_HR_READ_ERROR,
                 "Failed to read data for header record - 70196, do you want to continue "
                 "download?",
                 "Address", "YORL Failed to read data from 70196"},
             Row{"module write", dataRecord("2A00", '2', '4', "0000", "CAFE"), BRASTLE_WRITE,
                 MSG_DIAG_HR_WRITE_ERROR,
                 "Failed to write data for NTN 42, do you want to continue download?",
                 "NameTableName", "YORL Failed to write data to 42"},
         }) {
        for (MsgReturnTypeEnum answer : {MSGRT_OK, MSGRT_CANCEL}) {
            freshImage();
            records({row.line});
            // Each record makes one request of the failing kind, so it is the first such request
            // that has to fail.
            module.failRequest({row.failing, -1}, 1, {kFault});
            const HeaderRecordRun run = download(job(), 1, answer);
            // A cancelled write leaves `pre` successful, so the result has to be taken from the
            // phase in which the request was made.
            const HRESULT result = row.failing == BRASTLE_READ ? run.pre : run.post;
            for (const auto& message : run.seen)
                if (message.identifier == row.diagnostic) {
                    EXPECT_EQ(message.text, row.text) << row.what;
                    EXPECT_EQ(message.parameterNames(), std::vector<std::string>{row.parameter})
                        << row.what;
                }
            // One failure asks one question, whatever the answer is; Cancel does not add a second
            // diagnostic.
            ASSERT_EQ(run.diagnostics().size(), 1u) << row.what;
            if (answer == MSGRT_OK) {
                EXPECT_EQ(result, S_OK) << row.what;
                continue;
            }
            EXPECT_TRUE(FAILED(result)) << row.what;
            // The caller gets the code that the device answered, not the E_FAIL of a cancelled
            // compare.
            EXPECT_EQ(result, kFault) << row.what;
            // The text is looked for anywhere in the chain, because other entries may stand before
            // or after it.
            EXPECT_NE(std::find(run.chain.begin(), run.chain.end(), row.raised), run.chain.end())
                << row.what;
        }
    }
}

}  // namespace
}  // namespace transfer::test
