/*
 * Keeps g_run_record pointing at the record in use: the process's own static record, made fresh
 * before its first use, or one in memory handed over by makeRunRecord (made fresh there) or
 * useRunRecord (taken as it stands). Each switch also points the console's spilled lines at that
 * record, and resetRunRecord puts both back.
 */
#include "capture/run_record.h"

#include <new>

namespace {

constexpr int32_t kNoCallOrStage = 0;  // LibraryCall::none, RunStage::none

RunRecord g_own_record;

void makeFresh(RunRecord* record) {
    // Placement: the record's atomics begin their lives here, in memory already there.
    new (record) RunRecord();
    record->frames_at_start_return.store(-1);
    record->library_call.store(kNoCallOrStage);
    record->run_stage.store(kNoCallOrStage);
}

RunRecord* ownRecord() {
    // The flag keeps later calls from making the record fresh again; g_run_record's initializer is
    // the first caller.
    static bool made = false;
    if (!made) {
        makeFresh(&g_own_record);
        made = true;
    }
    return &g_own_record;
}

}  // namespace

RunRecord* g_run_record = ownRecord();

void makeRunRecord(void* memory) {
    RunRecord* record = static_cast<RunRecord*>(memory);
    makeFresh(record);
    g_run_record = record;
    platformSpillConsoleInto(record->spilled_lines);
}

void useRunRecord(void* memory) {
    g_run_record = static_cast<RunRecord*>(memory);
    platformSpillConsoleInto(g_run_record->spilled_lines);
}

void resetRunRecord() {
    makeFresh(&g_own_record);
    g_run_record = &g_own_record;
    platformSpillConsoleInto(nullptr);
}
