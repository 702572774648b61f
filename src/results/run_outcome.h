// What a run owes its reader besides the library's own answers: the line of the frames received,
// the files of what arrived, and `done`; and how the run ends. Each is recorded as it is
// delivered, so that a run ended early from another thread (the watchdog's, while the main
// thread is stuck in a library call; the library's, when it calls exit) delivers what it still
// owes, once, whatever the order of the run's steps.
#pragma once

#include <cstdint>

// Capture begins: Start is called at tick `called_ms`. From then on the report line is owed.
void noteStartCalled(uint32_t called_ms);
// Start has returned `result` (its low byte, as the start line shows it). The frames counted at
// its call and at its return tell when the first frame came: before the call, during it, or
// after.
void noteStartReturned(uint8_t result);
// What Start returned; -1 while it has not returned.
int32_t startResult();
// Whether Start was called; if so, at which tick, and the frames counted at its call and at its
// return (-1: it has not returned).
bool startCall(uint32_t* called_ms, int32_t* frames_at_call, int32_t* frames_at_return);
// The wait for frames began at tick `began_ms`: the report line counts from there.
void noteWaitBegan(uint32_t began_ms);

// The report line: the frames counted so far, received between the wait's start (or, when the
// wait never began, Start's call) and tick `now_ms`. Printed once: a later call prints nothing.
void reportFramesReceived(uint32_t now_ms);

enum class SaveResult {
    done,              // saved what arrived, or said why not (standard error)
    frame_store_held,  // a library thread held the frame store past the limit: nothing saved
    left_unfinished,   // another thread's save has not finished within the limit
};
// Saves the latest 160 x 120 x 3 frame, if one arrived; standard error tells of frames of other
// geometries. Entered once: a second caller waits at most `wait_limit_ms` for the first to
// finish and never shares its frame. The frame store is waited for as long, at most.
SaveResult saveWhatArrived(uint32_t wait_limit_ms);
// What standard error says when a library thread held the frame store past `wait_limit_ms`
// while the harness was `doing` something ("saving the files"): nothing more is read or saved.
void reportFrameStoreHeld(const char* doing, uint32_t wait_limit_ms);
// For a crash, on a healthy thread: what arrived, unless a save was entered already (one under
// way is waited for, `wait_limit_ms` at most). True when this call wrote both files whole.
bool saveAfterCrash(uint32_t wait_limit_ms);
// Waits at most `wait_limit_ms` for a save another thread has begun to finish; returns at once
// when none is under way.
void awaitSaveUnderWay(uint32_t wait_limit_ms);

// How the run ends. The first to claim it decides; the others stand aside.
// unbound: the library did not load, or lacks a required export; the harness exits with its own
// status. crashed: a crash is reported, and the process ends by it.
enum class RunEnding { none, finished, stuck, interrupted, library_exit, unbound, crashed };
bool claimRunEnding(RunEnding ending);
RunEnding runEnding();

// Ends the frame lines and prints the run's last line, `done`, unless another ending was claimed
// first: false then, and nothing printed.
bool finishRun();
// Whether the run went through to `done`: an exit from then on is the harness's own.
bool runFinished();

// The run's last word is out: `done`, or the line of an ending that ends the process (its own
// line before it does). The guardian says nothing more then.
void noteLastWordOut();
bool lastWordOut();
// Whether `done` is out, and at which tick.
bool doneOut(uint32_t* done_ms);
// For the guardian, once the process that ran the run ended without its last word, at tick
// `now_ms`: the report line when Start was called and the line was not begun, and the files
// unless they were saved (a save left unfinished is made again).
void deliverWhatTheRunOwed(uint32_t now_ms, uint32_t wait_limit_ms);

// For a run ended early at tick `now_ms`: the report line, when capture began and it was not
// printed yet, and what arrived, unless saved already (the save's wait and the frame store's
// wait at most `wait_limit_ms`, each).
SaveResult deliverWhatIsOwed(uint32_t now_ms, uint32_t wait_limit_ms);

// Whether `value` is one of the states the record of an owed output (the report line, the files)
// holds; whether it is a RunEnding.
bool isOwedOutputStateValue(int32_t value);
bool isRunEndingValue(int32_t value);

// Forgets everything recorded (tests).
void resetRunOutcome();
