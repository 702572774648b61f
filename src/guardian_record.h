// What the guardian (guardian.*) takes from the run's record once the worker has ended: the
// record is memory the library could write, so the guardian works from a copy of its own, each
// field checked against its range, and names every file it removes itself.
#pragma once

#include <cstdint>

#include "capture/run_record.h"

// The fields of a copy found out of range, by name, for one line.
constexpr int kMostRecordFaults = 32;
struct RecordFaults {
    int count;
    const char* fields[kMostRecordFaults];
};

// Makes `own` a fresh record and copies `shared` into it, field by field, each checked against
// its range: a field out of range is named in `faults` and left at its neutral value (none, not
// entered, 0, false). A stored frame is kept only when its buffer's sequence fits the count of
// stored frames. `own` is the record in use from then on (g_run_record).
void copyRecordChecked(const RunRecord& shared, RunRecord* own, RecordFaults* faults);

// One line on standard error naming the fields out of range, when there are any.
void tellRecordFaults(const RecordFaults& faults);

// Removes the unfinished file `number` (from a checked copy) of the worker `worker_process_id`:
// the name is built here, one of the run's own temporary names in the start folder, and nothing
// else is ever removed. Nothing for kNoUnfinishedFile or a number out of range.
void removeWorkersUnfinishedFile(int32_t number, unsigned long worker_process_id);
