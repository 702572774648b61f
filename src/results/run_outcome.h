// What a run owes its reader besides the library's own answers: the line of the frames received,
// the files of what arrived, and `done`. Each is recorded as it is delivered, so that a run
// ended early from the watchdog's thread, while the main thread is stuck in a library call,
// delivers what it still owes, once, whatever the order of the run's steps.
#pragma once

#include <cstdint>

// Capture begins: Start is called at tick `called_ms`. From then on the report line is owed.
void noteStartCalled(uint32_t called_ms);
// The wait for frames began at tick `began_ms`: the report line counts from there.
void noteWaitBegan(uint32_t began_ms);

// The report line: the frames counted so far, received between the wait's start (or, when the
// wait never began, Start's call) and tick `now_ms`.
void reportFramesReceived(uint32_t now_ms);
// Saves the latest 160 x 120 x 3 frame, if one arrived; standard error tells of frames of other
// geometries. Recorded as done whether or not a file could be written.
void saveWhatArrived();
// Ends the frame lines and prints the run's last line, `done`.
void finishRun();

// Whether `done` was printed: an exit from then on is the harness's own.
bool runFinished();

// For a run ended early at tick `now_ms`: the report line, when capture began and it was not
// printed yet, and what arrived, unless saved already.
void deliverWhatIsOwed(uint32_t now_ms);

// Forgets everything recorded (tests).
void resetRunOutcome();
