// The harness's own handlers of crashes and interruptions, kept: a library may reset, ignore,
// replace or block them (in its constructors, in a call, on its own threads), and then a crash
// would go unreported or Ctrl+C be lost. Each check takes back what changed, and names each
// change once on standard error.
#pragma once

// After the load, after each call into the library returns (on the main thread), and on each
// tick of the watchdog (`on_main_thread` false): the process's signal actions, and the calling
// thread's signal mask and, on the main thread, its alternate signal stack.
void keepHarnessHandlers(bool on_main_thread);
