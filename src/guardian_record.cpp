/*
 * Copies the run's shared record, which the library's memory writes may have changed, into the
 * guardian's own record one field at a time. Each field is checked against its range, and any
 * field that fails gets a neutral value. The name of each rejected field goes into RecordFaults,
 * up to kMostRecordFaults names, and tellRecordFaults prints them as one line on standard error.
 * removeWorkersUnfinishedFile rebuilds a temporary name from a checked number and the worker's id,
 * and removes the file only when that name holds no path separator.
 */
#include "guardian_record.h"

#include <cstring>

#include "console.h"
#include "library_watch.h"
#include "platform/files.h"
#include "results/run_outcome.h"
#include "results/snapshot_files.h"
#include "vendor/library_call.h"

namespace {

// Faults past kMostRecordFaults are dropped without a word, so the count never runs past the array
// and a line names at most that many fields.
void noteFault(RecordFaults* faults, const char* field) {
    if (faults->count < kMostRecordFaults) {
        faults->fields[faults->count] = field;
        ++faults->count;
    }
}

// A flag's byte as it stands: any byte but 0 or 1 is no bool, and is read as none here.
bool copyFlag(const void* flag, const char* field, RecordFaults* faults) {
    // The byte is copied out instead of reading the bool itself, so a byte such as 2 is examined
    // as a byte and never read as a bool.
    uint8_t byte = 0;
    std::memcpy(&byte, flag, sizeof byte);
    if (byte > 1) {
        noteFault(faults, field);
        return false;
    }
    return byte == 1;
}

// Callers compute in_range from the value itself. A value in range comes back unchanged; any other
// value names `field` and yields `neutral`.
int32_t checkedValue(int32_t value, bool in_range, int32_t neutral, const char* field,
                     RecordFaults* faults) {
    if (in_range) {
        return value;
    }
    noteFault(faults, field);
    return neutral;
}

// Lines as the harness writes them: UTF-8 text, no control character but the line's end and a
// tab, each line ended; zeros only where a copy the process's end cut short left them.
bool isSpilledText(const char* bytes, uint32_t length) {
    // The number of continuation bytes the last lead byte still expects. For example, 0xE2 sets it
    // to 2, so each of the next two bytes must have the form 10xxxxxx.
    uint32_t continuation = 0;
    char last = '\n';
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (continuation > 0) {
            if ((byte & 0xC0) != 0x80) {
                return false;
            }
            --continuation;
        } else if (byte >= 0xC2 && byte <= 0xF4) {
            // Leads from 0xF0 take 3 followers, from 0xE0 take 2, and from 0xC2 take 1. The range
            // starts at 0xC2, so the overlong leads 0xC0 and 0xC1 fall through to the rejection
            // below, as do 0xF5 and above.
            continuation = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        } else if (byte >= 0x80 || byte == 0x7F ||
                   (byte < 0x20 && byte != '\n' && byte != '\t' && byte != '\0')) {
            return false;
        }
        // Zeros do not count as the last character, so "ab\n\0\0" passes while "ab\0" fails. An
        // empty stream passes because `last` starts as a newline.
        if (byte != 0) {
            last = static_cast<char>(byte);
        }
    }
    return continuation == 0 && last == '\n';
}

// An arrival is 0 (none) or a frame's number, from 1, above its tick.
uint64_t checkedArrival(uint64_t arrival, const char* field, RecordFaults* faults) {
    // The high 32 bits are read as a signed frame number. Arrival (3 << 32) + 16 gives 3 and is
    // kept. A nonzero arrival whose high word is 0 or negative is a fault and becomes 0.
    const int32_t number = static_cast<int32_t>(arrival >> 32);
    if (arrival == 0 || number > 0) {
        return arrival;
    }
    noteFault(faults, field);
    return 0;
}

// The frame store as the frame handler leaves it, whenever its process ends: with `stored`
// frames stored, the latest is `stored` (or `stored` - 1, the count raised and its buffer not
// yet marked), the other `stored` - 1 or 0 (being copied into). A buffer whose sequence is
// neither is not kept.
void copyFrames(const RunRecord& shared, RunRecord* own, RecordFaults* faults) {
    static const char* const kSequenceFields[] = {"frames[0].sequence", "frames[1].sequence"};
    const uint64_t stored = shared.stored_frames;
    uint64_t sequences[2];
    for (int index = 0; index < 2; ++index) {
        sequences[index] = shared.frames[index].sequence.load();
        // With stored 5, sequences 0, 5 and 4 fit and 3 does not. With stored 0, only sequence 0
        // fits, and the `stored > 0` test keeps `stored - 1` from wrapping around.
        const bool fits =
            sequences[index] == 0 ||
            (stored > 0 && (sequences[index] == stored || sequences[index] == stored - 1));
        if (!fits) {
            noteFault(faults, kSequenceFields[index]);
            sequences[index] = 0;
        }
    }
    // Two buffers cannot both hold the same frame, so neither one is trusted.
    if (sequences[0] != 0 && sequences[0] == sequences[1]) {
        noteFault(faults, kSequenceFields[0]);
        noteFault(faults, kSequenceFields[1]);
        sequences[0] = 0;
        sequences[1] = 0;
    }
    // The stored count itself is copied as it stands; it only decides which buffers are kept.
    own->stored_frames = stored;
    for (int index = 0; index < 2; ++index) {
        if (sequences[index] != 0) {
            // Pixels are copied only for a kept buffer. A dropped buffer keeps the pixels
            // makeRunRecord gave it, and its sequence becomes 0.
            std::memcpy(own->frames[index].rgb, shared.frames[index].rgb, kFrameBytes);
        }
        own->frames[index].sequence.store(sequences[index]);
    }
}

// The first frame of another geometry: recorded before any is counted.
void copyOtherGeometry(const RunRecord& shared, RunRecord* own, RecordFaults* faults) {
    const bool recorded =
        copyFlag(&shared.other_geometry_recorded, "other_geometry_recorded", faults);
    const int32_t count = shared.other_geometry_count.load();
    // A count is valid only if it is not negative, and a nonzero count also needs the recorded
    // flag: the first frame is recorded before any frame is counted.
    const bool counted = count >= 0 && (count == 0 || recorded);
    own->other_geometry_count.store(
        checkedValue(count, counted, 0, "other_geometry_count", faults));
    if (recorded) {
        own->other_geometry_recorded = true;
        own->first_other_width = shared.first_other_width;
        own->first_other_height = shared.first_other_height;
        own->first_other_channels = shared.first_other_channels;
        return;
    }
    // A geometry without the flag is named as a fault, and own keeps its fresh, blank geometry.
    const bool blank = shared.first_other_width == 0 && shared.first_other_height == 0 &&
                       shared.first_other_channels == 0;
    if (!blank) {
        noteFault(faults, "first_other_geometry");
    }
}

}  // namespace

void copyRecordChecked(const RunRecord& shared, RunRecord* own, RecordFaults* faults) {
    // The count is reset here, so callers need not clear `faults` first.
    faults->count = 0;
    // Every field starts at its fresh value, which includes any field that is not copied below.
    makeRunRecord(own);
    copyFrames(shared, own, faults);
    copyOtherGeometry(shared, own, faults);
    const int32_t received = shared.frames_received.load();
    own->frames_received.store(checkedValue(received, received >= 0, 0, "frames_received", faults));
    own->first_arrival.store(checkedArrival(shared.first_arrival.load(), "first_arrival", faults));
    own->latest_arrival.store(
        checkedArrival(shared.latest_arrival.load(), "latest_arrival", faults));

    own->start_called.store(copyFlag(&shared.start_called, "start_called", faults));
    // Tick values have no range to check against, so they are copied as read.
    own->start_called_ms.store(shared.start_called_ms.load());
    const int32_t at_call = shared.frames_at_start_call.load();
    own->frames_at_start_call.store(
        checkedValue(at_call, at_call >= 0, 0, "frames_at_start_call", faults));
    const int32_t at_return = shared.frames_at_start_return.load();
    own->frames_at_start_return.store(
        checkedValue(at_return, at_return >= -1, -1, "frames_at_start_return", faults));
    own->wait_began.store(copyFlag(&shared.wait_began, "wait_began", faults));
    own->wait_began_ms.store(shared.wait_began_ms.load());

    const int32_t call = shared.library_call.load();
    own->library_call.store(checkedValue(call, isLibraryCallRecordValue(call),
                                         static_cast<int32_t>(LibraryCall::none), "library_call",
                                         faults));
    own->library_call_started_ms.store(shared.library_call_started_ms.load());
    const int32_t stage = shared.run_stage.load();
    own->run_stage.store(checkedValue(stage, isRunStageValue(stage),
                                      static_cast<int32_t>(RunStage::none), "run_stage", faults));
    own->run_stage_started_ms.store(shared.run_stage_started_ms.load());
    const int32_t ending = shared.run_ending.load();
    own->run_ending.store(checkedValue(ending, isRunEndingValue(ending),
                                       static_cast<int32_t>(RunEnding::none), "run_ending",
                                       faults));
    // A state out of range is taken as not entered: what the run owed is delivered.
    const int32_t report_line = shared.report_line.load();
    own->report_line.store(
        checkedValue(report_line, isOwedOutputStateValue(report_line), 0, "report_line", faults));
    const int32_t files = shared.files.load();
    own->files.store(checkedValue(files, isOwedOutputStateValue(files), 0, "files", faults));
    own->saved_line_out.store(copyFlag(&shared.saved_line_out, "saved_line_out", faults));
    own->done_out.store(copyFlag(&shared.done_out, "done_out", faults));
    own->done_ms.store(shared.done_ms.load());
    own->last_word_out.store(copyFlag(&shared.last_word_out, "last_word_out", faults));
    const int32_t unfinished = shared.unfinished_file.load();
    // An invalid number becomes kNoUnfinishedFile, so removeWorkersUnfinishedFile does nothing for
    // it.
    own->unfinished_file.store(checkedValue(unfinished, isUnfinishedFileNumber(unfinished),
                                            kNoUnfinishedFile, "unfinished_file", faults));
    // Lines kept aside reach the user only as the harness writes them: whole lines of text.
    static const char* const kSpillFields[2] = {"spilled_lines[0]", "spilled_lines[1]"};
    for (int stream = 0; stream < 2; ++stream) {
        const uint32_t claimed = shared.spilled_lines[stream].claimed.load();
        // `claimed` may be larger than the buffer. Only the first kSpilledLineBytes bytes are
        // copied and checked, but a stream that passes keeps its full claimed count.
        const uint32_t kept = claimed < kSpilledLineBytes ? claimed : kSpilledLineBytes;
        SpilledLines& lines = own->spilled_lines[stream];
        std::memcpy(lines.bytes, shared.spilled_lines[stream].bytes, kept);
        const bool text = isSpilledText(lines.bytes, kept);
        if (!text) {
            noteFault(faults, kSpillFields[stream]);
        }
        // A stream that fails the text check gets a count of 0, so none of its copied bytes are
        // taken as lines.
        lines.claimed.store(text ? claimed : 0);
    }
}

void tellRecordFaults(const RecordFaults& faults) {
    if (faults.count == 0) {
        return;
    }
    consoleBeginErrorLine();
    consoleWrite("the run's record was overwritten, most likely by the library: ");
    for (int index = 0; index < faults.count; ++index) {
        // A separator goes before every name but the first, which gives "a, b, c".
        consoleWrite(index == 0 ? "" : ", ");
        consoleWrite(faults.fields[index]);
    }
    consoleWrite(faults.count == 1 ? " is out of range and was ignored"
                                   : " are out of range and were ignored");
    consoleEndLine();
}

void removeWorkersUnfinishedFile(int32_t number, unsigned long worker_process_id) {
    char name[64];
    // A number out of range builds no name, and nothing is removed.
    if (!unfinishedFileName(number, worker_process_id, name, sizeof name)) {
        return;
    }
    // Built from fixed parts: a plain name, which the start folder holds.
    if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr) {
        return;
    }
    // The plain name is resolved against the current folder.
    platformRemoveFile(name);
}
