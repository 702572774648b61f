// What standard error says when the process crashes: one fact a line, written from inside the
// platform's crash handler.
#pragma once

#include "platform/crash.h"

// The dump of the process, in the start folder (on Windows).
constexpr char kCrashDumpName[] = "thermal_sdk_harness.dmp";

// Installs the report as the platform's crash handler.
void reportCrashes();

// The report of one crash, then the dump where the platform makes one. Allocates nothing, locks
// nothing and calls no console function: it runs inside a signal handler.
void reportCrash(const PlatformCrash& crash);
