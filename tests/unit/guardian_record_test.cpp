// The guardian's readers of the run's record, fed crafted records as a library that writes over
// the record leaves them: what the guardian keeps, what it says, and which files of a test folder
// it touches (only the worker's own unfinished file, and only when the record says so).
#include "guardian_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "capture/frame_intake.h"
#include "capture/run_record.h"
#include "capture_output.h"
#include "library_watch.h"
#include "platform/files.h"
#include "results/snapshot_files.h"
#include "vendor/library_call.h"

namespace {

namespace fs = std::filesystem;

// The process id in the unfinished names planted for the worker; kWorkerId + 1 names another
// process's file of the same try, which must survive every case.
constexpr unsigned long kWorkerId = 0x7a11;
// 2^32, for counts and sequences that no longer fit in 32 bits.
constexpr uint64_t kThirtyTwoBits = 0x100000000ull;

// How a row's record is written over, from a fresh one.
using Craft = void (*)(RunRecord*);

// craft runs on a record fresh from makeRunRecord; the test then checks the guardian's copy of it,
// the words on standard error and the folder.
struct CraftedRecordCase {
    const char* name;
    Craft craft;
    // What standard error says; "" for nothing.
    const char* told;
    // The worker's unfinished file that is removed (its number); kNoUnfinishedFile for none.
    int32_t removed;
};

// Buffer 0's bytes are all 0x11 and buffer 1's all 0x22, so the kept frame shows which buffer the
// guardian chose; the count and sequences are written as given, for the reader to judge.
void storeFrames(RunRecord* record, uint64_t stored, uint64_t first, uint64_t second) {
    record->stored_frames = stored;
    record->frames[0].sequence.store(first);
    record->frames[1].sequence.store(second);
    std::memset(record->frames[0].rgb, 0x11, kFrameBytes);
    std::memset(record->frames[1].rgb, 0x22, kFrameBytes);
}

// Copies `length` bytes with no terminator and claims them; length must fit the stream's buffer. A
// control byte, 0xC3 followed by '(' (not a valid UTF-8 sequence), or text not ending in a newline
// is a fault.
void keepLines(RunRecord* record, int stream, const char* bytes, uint32_t length) {
    std::memcpy(record->spilled_lines[stream].bytes, bytes, length);
    record->spilled_lines[stream].claimed.store(length);
}

// Writes a raw byte under a flag, since assigning a bool only ever gives 0 or 1; the byte 2 is
// what flag_neither_true_nor_false needs.
void setFlagByte(void* flag, uint8_t byte) {
    std::memcpy(flag, &byte, sizeof byte);
}

// The line standard error has for `fields` (", " between them); none for "".
std::string toldOf(const char* fields) {
    if (fields[0] == '\0') {
        return "";
    }
    // A comma means several fields and the plural wording: "run_stage, unfinished_file" gives "are
    // out of range and were ignored", one field gives "is ... was ignored".
    const bool several = std::strchr(fields, ',') != nullptr;
    return std::string("the run's record was overwritten, most likely by the library: ") + fields +
           (several ? " are out of range and were ignored\n"
                    : " is out of range and was ignored\n");
}

// The two numbers planted files are made for: the bitmap's first try and the raw file's last, at
// kTemporaryNameTries - 1; the number just past the latter is a fault (slot_past_the_range).
const int32_t kBitmapFirstTry = unfinishedFileNumber(kBitmapFileName, 0);
const int32_t kRawLastTry = unfinishedFileNumber(kRawFileName, kTemporaryNameTries - 1);

const CraftedRecordCase kCraftedRecords[] = {
    {"whole_record_bitmap_unfinished",
     [](RunRecord* record) { record->unfinished_file.store(kBitmapFirstTry); }, "",
     kBitmapFirstTry},
    {"whole_record_raw_file_last_try_unfinished",
     [](RunRecord* record) { record->unfinished_file.store(kRawLastTry); }, "", kRawLastTry},
    {"whole_record_nothing_unfinished", [](RunRecord*) {}, "", kNoUnfinishedFile},
    {"slot_past_the_range",
     [](RunRecord* record) { record->unfinished_file.store(kRawLastTry + 1); }, "unfinished_file",
     kNoUnfinishedFile},
    {"slot_far_out_of_range", [](RunRecord* record) { record->unfinished_file.store(4194304); },
     "unfinished_file", kNoUnfinishedFile},
    {"slot_negative", [](RunRecord* record) { record->unfinished_file.store(-1); },
     "unfinished_file", kNoUnfinishedFile},
    // A library that writes a name where it once went: "../v", "/tmp", "C:\\" and four bytes
    // with no terminator, each only a number out of range now.
    {"slot_written_with_a_parent_folder",
     [](RunRecord* record) {
         std::memcpy(static_cast<void*>(&record->unfinished_file), "../v", 4);
     },
     "unfinished_file", kNoUnfinishedFile},
    {"slot_written_with_a_full_path",
     [](RunRecord* record) {
         std::memcpy(static_cast<void*>(&record->unfinished_file), "/tmp", 4);
     },
     "unfinished_file", kNoUnfinishedFile},
    {"slot_written_with_a_drive",
     [](RunRecord* record) {
         std::memcpy(static_cast<void*>(&record->unfinished_file), "C:\\v", 4);
     },
     "unfinished_file", kNoUnfinishedFile},
    {"slot_written_without_a_terminator",
     [](RunRecord* record) { std::memset(static_cast<void*>(&record->unfinished_file), 'x', 4); },
     "unfinished_file", kNoUnfinishedFile},
    {"stage_out_of_range", [](RunRecord* record) { record->run_stage.store(0x40000000); },
     "run_stage", kNoUnfinishedFile},
    {"library_call_out_of_range", [](RunRecord* record) { record->library_call.store(0x7fff); },
     "library_call", kNoUnfinishedFile},
    {"count_below_zero", [](RunRecord* record) { record->frames_received.store(-5); },
     "frames_received", kNoUnfinishedFile},
    {"sequence_past_the_count", [](RunRecord* record) { storeFrames(record, 3, 3, 7); },
     "frames[1].sequence", kNoUnfinishedFile},
    {"flag_neither_true_nor_false",
     [](RunRecord* record) { setFlagByte(&record->last_word_out, 2); }, "last_word_out",
     kNoUnfinishedFile},
    {"owed_state_out_of_range", [](RunRecord* record) { record->files.store(7); }, "files",
     kNoUnfinishedFile},
    // Lines kept aside for a stream the library took: whole lines of text, or nothing at all.
    {"kept_lines_of_text", [](RunRecord* record) { keepLines(record, 0, "done\n", 5); }, "",
     kNoUnfinishedFile},
    {"kept_lines_with_a_control_byte",
     [](RunRecord* record) { keepLines(record, 1, "ab\x7f\x01\n", 5); }, "spilled_lines[1]",
     kNoUnfinishedFile},
    {"kept_lines_with_a_broken_character",
     [](RunRecord* record) { keepLines(record, 0, "\xC3(\n", 3); }, "spilled_lines[0]",
     kNoUnfinishedFile},
    {"kept_line_unended", [](RunRecord* record) { keepLines(record, 0, "done", 4); },
     "spilled_lines[0]", kNoUnfinishedFile},
    {"several_fields_with_the_slot",
     [](RunRecord* record) {
         // Two faults at once give one line naming both, in the order the expected text lists
         // them.
         record->run_stage.store(-1);
         record->unfinished_file.store(4194304);
     },
     "run_stage, unfinished_file", kNoUnfinishedFile},
};

void PrintTo(const CraftedRecordCase& test, std::ostream* out) {
    *out << test.name;
}

// Each case gets its own folder under the temporary directory: a start folder with seven planted
// files and one file beside it, so any file removed or rewritten shows.
class CraftedRecord : public testing::TestWithParam<CraftedRecordCase> {
protected:
    // The folder name joins gtest's random seed and the case name, so no two cases share files;
    // remove_all first clears what an earlier run left.
    void SetUp() override {
        previous_ = fs::current_path();
        root_ = fs::temp_directory_path() /
                ("guardian_record_" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 GetParam().name);
        fs::remove_all(root_);
        start_ = root_ / "start";
        fs::create_directories(start_);
        plant(root_ / "outside.txt");
        // The finished names and an unrelated file: no case may touch them.
        for (const char* name : {"notes.txt", kBitmapFileName, kRawFileName}) {
            plant(start_ / name);
        }
        // For each try, the worker's unfinished file and another process's: with the three above,
        // 7 files in start.
        for (const int32_t number : {kBitmapFirstTry, kRawLastTry}) {
            plant(start_ / unfinishedName(number, kWorkerId));
            // Another process's temporary file of the same try: never the worker's.
            plant(start_ / unfinishedName(number, kWorkerId + 1));
        }
        // The working folder becomes start_ and the platform is told to remember it, so the
        // guardian's removal works there; TearDown undoes both in the same order.
        fs::current_path(start_);
        platformRememberStartFolder();
        // Heap-made, as each RunRecord here is; makeRunRecord sets it up fresh for craft to write
        // over.
        shared_ = std::make_unique<RunRecord>();
        makeRunRecord(shared_.get());
    }

    void TearDown() override {
        // Clears the global record, which the test left pointing at own_, before the fixture and
        // own_ go.
        resetRunRecord();
        fs::current_path(previous_);
        platformRememberStartFolder();
        fs::remove_all(root_);
    }

    // Builds the platform's name for an unfinished file of that try and process into 64 bytes,
    // failing the test if it does not fit.
    static std::string unfinishedName(int32_t number, unsigned long process_id) {
        char name[64];
        EXPECT_TRUE(unfinishedFileName(number, process_id, name, sizeof name));
        return name;
    }

    static void plant(const fs::path& path) {
        std::ofstream(path, std::ios::binary) << "planted " << path.filename().string();
    }

    // Untouched only if the bytes are still what plant wrote; a removed file reads empty and
    // fails.
    static bool untouched(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
        return content == "planted " + path.filename().string();
    }

    fs::path previous_;
    fs::path root_;
    fs::path start_;
    // The record as the worker shares it, and what craft writes over.
    std::unique_ptr<RunRecord> shared_;
    // The guardian's own record: copyRecordChecked fills it and leaves g_run_record pointing at
    // it.
    RunRecord own_;
};

TEST_P(CraftedRecord, TouchesOnlyTheWorkersOwnUnfinishedFileAndSaysWhatWasIgnored) {
    const CraftedRecordCase& test = GetParam();
    test.craft(shared_.get());
    RecordFaults faults = {};
    beginCapture(2);
    // The checked copy comes before the removal, so the removal reads unfinished_file from the
    // guardian's copy, where an out-of-range number has been ignored, and never from the shared
    // record.
    copyRecordChecked(*shared_, &own_, &faults);
    // One line for all faults together, or nothing when none was found.
    tellRecordFaults(faults);
    removeWorkersUnfinishedFile(g_run_record->unfinished_file.load(), kWorkerId);
    const std::string told = endCapture();

    EXPECT_EQ(told, toldOf(test.told));
    EXPECT_EQ(g_run_record, &own_);
    // Every value the guardian goes on with is in range.
    EXPECT_TRUE(isRunStageValue(own_.run_stage.load()));
    EXPECT_TRUE(isLibraryCallRecordValue(own_.library_call.load()));
    EXPECT_TRUE(isUnfinishedFileNumber(own_.unfinished_file.load()));
    EXPECT_GE(own_.frames_received.load(), 0);
    // Kept-aside lines go on only when they checked.
    for (int stream = 0; stream < 2; ++stream) {
        const bool told_of = std::string(test.told).find("spilled_lines[" + std::to_string(stream) +
                                                         "]") != std::string::npos;
        // A stream whose lines failed the check has nothing claimed in the guardian's copy; one
        // that passed keeps the shared length.
        EXPECT_EQ(own_.spilled_lines[stream].claimed.load(),
                  told_of ? 0u : shared_->spilled_lines[stream].claimed.load());
    }

    // The file above the start folder, which a parent-folder name could reach.
    EXPECT_TRUE(untouched(root_ / "outside.txt"));
    for (const char* name : {"notes.txt", kBitmapFileName, kRawFileName}) {
        EXPECT_TRUE(untouched(start_ / name)) << name;
    }
    for (const int32_t number : {kBitmapFirstTry, kRawLastTry}) {
        // Only the worker's file with the number the record held is gone; the other try's file
        // stays.
        EXPECT_EQ(fs::exists(start_ / unfinishedName(number, kWorkerId)), number != test.removed)
            << unfinishedName(number, kWorkerId);
        EXPECT_TRUE(untouched(start_ / unfinishedName(number, kWorkerId + 1)));
    }
    // Seven files planted in start, six after the one removal: nothing else is made or removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(start_), fs::directory_iterator()),
              test.removed == kNoUnfinishedFile ? 7 : 6);
}

INSTANTIATE_TEST_SUITE_P(GuardianRecord, CraftedRecord, testing::ValuesIn(kCraftedRecords),
                         [](const testing::TestParamInfo<CraftedRecordCase>& info) {
                             return std::string(info.param.name);
                         });

// Which stored frame the guardian keeps, by the two buffers' sequences and the count.
struct StoredFramesCase {
    const char* name;
    uint64_t stored;
    uint64_t first;
    uint64_t second;
    const char* told;  // the fields named, "" for none
    uint8_t kept;      // the kept frame's bytes; 0 for none
};

// By these cases the kept buffer has the larger sequence not above the stored count, and a
// sequence of 0 marks a buffer not yet marked. With 6 stored and sequences 5 and 0, buffer 0 is
// kept; with 3 stored and 9, 2, sequence 9 is a fault and buffer 1 (0x22) is kept; equal
// sequences, or sequences with no count, fault both and keep none.
const StoredFramesCase kStoredFrames[] = {
    {"latest_and_the_one_before", 5, 5, 4, "", 0x11},
    {"latest_with_the_other_being_copied_into", 5, 0, 5, "", 0x22},
    {"count_raised_before_the_buffer_was_marked", 6, 5, 0, "", 0x11},
    {"nothing_stored", 0, 0, 0, "", 0},
    // 64-bit sequences past 2^32 frames: the latest is still the larger, nothing wraps.
    {"past_thirty_two_bits", kThirtyTwoBits, kThirtyTwoBits, kThirtyTwoBits - 1, "", 0x11},
    {"sequence_past_the_count", 3, 9, 2, "frames[0].sequence", 0x22},
    {"both_sequences_the_same", 3, 3, 3, "frames[0].sequence, frames[1].sequence", 0},
    {"sequences_without_a_count", 0, 1, 2, "frames[0].sequence, frames[1].sequence", 0},
};

void PrintTo(const StoredFramesCase& test, std::ostream* out) {
    *out << test.name;
}

// Only the global record needs clearing; each test makes its records itself.
class CraftedFrameStore : public testing::TestWithParam<StoredFramesCase> {
protected:
    void TearDown() override {
        resetRunRecord();
    }
};

TEST_P(CraftedFrameStore, KeepsAFrameOnlyWhenItsSequenceChecks) {
    const StoredFramesCase& test = GetParam();
    // Only the shared record goes through makeRunRecord; the own record starts as a plain
    // RunRecord for the checked copy to fill.
    auto shared = std::make_unique<RunRecord>();
    makeRunRecord(shared.get());
    storeFrames(shared.get(), test.stored, test.first, test.second);
    auto own = std::make_unique<RunRecord>();
    RecordFaults faults = {};
    beginCapture(2);
    copyRecordChecked(*shared, own.get(), &faults);
    tellRecordFaults(faults);
    const std::string told = endCapture();
    EXPECT_EQ(told, toldOf(test.told));
    std::vector<uint8_t> frame(kFrameBytes);
    FrameStoreCopy copy = {};
    // After the copy the global record is the guardian's own, so the frame read here is the one
    // the checked sequences left; frame_stored is false when none checked.
    ASSERT_TRUE(copyFrameStore(0, frame.data(), &copy));
    EXPECT_EQ(copy.frame_stored, test.kept != 0);
    if (test.kept != 0) {
        EXPECT_EQ(frame, std::vector<uint8_t>(kFrameBytes, test.kept));
    }
}

INSTANTIATE_TEST_SUITE_P(GuardianRecord, CraftedFrameStore, testing::ValuesIn(kStoredFrames),
                         [](const testing::TestParamInfo<StoredFramesCase>& info) {
                             return std::string(info.param.name);
                         });

// The frame handler's count goes on past 2^32 - 1 frames: the next frame is the latest, in the
// buffer that held the older one, and the guardian keeps it.
TEST(GuardianRecord, AFrameStoredPastThirtyTwoBitsIsTheLatest) {
    // Buffer 0 holds the latest frame at 2^32 - 1 and buffer 1 the one before it; onIR writes the
    // next frame into buffer 1, with count and sequence both 2^32, into the record makeRunRecord
    // set up.
    auto shared = std::make_unique<RunRecord>();
    makeRunRecord(shared.get());
    resetFrameIntake(kLoggedFrames, 0);  // no frame line
    storeFrames(shared.get(), kThirtyTwoBits - 1, kThirtyTwoBits - 1, kThirtyTwoBits - 2);
    const std::vector<uint8_t> next(kFrameBytes, 0x33);
    onIR(next.data(), kFrameWidth, kFrameHeight, kFrameChannels);
    EXPECT_EQ(shared->stored_frames, kThirtyTwoBits);
    EXPECT_EQ(shared->frames[1].sequence.load(), kThirtyTwoBits);
    auto own = std::make_unique<RunRecord>();
    RecordFaults faults = {};
    copyRecordChecked(*shared, own.get(), &faults);
    // A sequence of 2^32 against a count of 2^32 is no fault.
    EXPECT_EQ(faults.count, 0);
    std::vector<uint8_t> frame(kFrameBytes);
    FrameStoreCopy copy = {};
    ASSERT_TRUE(copyFrameStore(0, frame.data(), &copy));
    EXPECT_TRUE(copy.frame_stored);
    EXPECT_EQ(frame, next);
    // A plain TEST has no TearDown, so the globals are reset by hand for the tests that follow.
    resetRunRecord();
    resetFrameIntake(0, 0);
}

// Stages out of range get an empty string rather than words read past the table; a known stage
// keeps its words.
TEST(GuardianRecord, AStageOutOfRangeHasNoWords) {
    EXPECT_STREQ(runStageWords(static_cast<RunStage>(0x40000000)), "");
    EXPECT_STREQ(runStageWords(static_cast<RunStage>(-1)), "");
    EXPECT_STREQ(runStageWords(RunStage::saving), "saving the files");
}

// The record is made with make_unique, so each buffer's rgb must start on a multiple of
// kStoredFrameAlignment in a heap-made record too.
TEST(GuardianRecord, EachStoredFramesBytesBeginOnACacheLine) {
    auto record = std::make_unique<RunRecord>();
    for (const StoredFrame& frame : record->frames) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.rgb) % kStoredFrameAlignment, 0u);
    }
}

}  // namespace
