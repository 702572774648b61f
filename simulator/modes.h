// The simulated camera's modes (THERMAL_SIM_MODE), each once: its name, then what it does in one
// line. The Mode enum and the parse table are made from this list, and docs/SIMULATOR.md's table
// of modes must list the same ones with the same lines, in this order (a test compares them).
#pragma once

// clang-format off
#define THERMAL_SIM_MODES(X)                                                                       \
    X(normal,                                                                                      \
      "no fault: the scene, paced by THERMAL_SIM_FPS, until Stop")                                 \
    X(burst,                                                                                       \
      "inside Start, two threads deliver 5,000 frames each at full speed; none after")             \
    X(flood,                                                                                       \
      "after Start, two threads deliver frames of one value a frame at full speed until Stop")     \
    X(odd_geometry,                                                                                \
      "first frames of other, negative and overflowing sizes, then the scene")                     \
    X(null_frames,                                                                                 \
      "every other frame call passes a null pointer")                                              \
    X(probe_overrun,                                                                               \
      "ReadTemperatureAtPoint writes 256 bytes into the 64-byte block")                            \
    X(crash_in_stop,                                                                               \
      "Stop aborts the process")                                                                   \
    X(other_geometry,                                                                              \
      "only 256 x 192 x 2 and 160 x 120 x 4 frames, alternately")                                  \
    X(mixed_geometry,                                                                              \
      "every other frame 160 x 120 x 4, the first one too; the others the scene")                  \
    X(count_overflow,                                                                              \
      "inside Start, 10 scene frames, then 1 x 1 x 1 frames up to 2^31 calls; the scene after")    \
    X(chdir_in_start,                                                                              \
      "Start creates sdk_home/ and makes it the current folder")                                   \
    X(sigpipe_default_in_start,                                                                    \
      "Start restores SIGPIPE's default action (POSIX only)")                                      \
    X(segv_default_in_start,                                                                       \
      "Start resets SIGSEGV's action; ReadTemperatureAtPoint has the delivery thread write "       \
      "through a null pointer (POSIX only)")                                                       \
    X(sigint_ignored_in_start,                                                                     \
      "Start sets SIGINT to be ignored (POSIX only)")                                              \
    X(segv_handler_in_start,                                                                       \
      "Start installs a SIGSEGV handler of its own; ReadTemperatureAtPoint has the delivery "      \
      "thread write through a null pointer (POSIX only)")                                          \
    X(alternate_stack_off_in_start,                                                                \
      "Start turns its thread's alternate signal stack off; ReadTemperatureAtPoint then recurses " \
      "without end (POSIX only)")                                                                  \
    X(null_write_in_start,                                                                         \
      "Start writes through a null pointer")                                                       \
    X(null_write_on_delivery_thread,                                                               \
      "the delivery thread writes through a null pointer after five frames")                       \
    X(null_write_in_probe,                                                                         \
      "ReadTemperatureAtPoint writes through a null pointer")                                      \
    X(stack_overflow_in_start,                                                                     \
      "Start recurses without end until its stack runs out")                                       \
    X(stack_overflow_on_library_thread,                                                            \
      "Start makes a thread that recurses without end, and waits for it")                          \
    X(heap_corruption_in_start,                                                                    \
      "Start raises STATUS_HEAP_CORRUPTION, as Windows' heap does on finding its records "         \
      "damaged (Windows only)")                                                                    \
    X(own_filter_in_start,                                                                         \
      "Start installs an unhandled-exception filter of its own, a crash reporter's; "              \
      "ReadTemperatureAtPoint has the delivery thread write through a null pointer "               \
      "(Windows only)")                                                                            \
    X(null_filter_in_start,                                                                        \
      "the same with the unhandled-exception filter set to null (Windows only)")                   \
    X(decimal_comma_locale,                                                                        \
      "Start switches the C locale to one with a decimal comma; without one it returns 0")         \
    X(start_never_returns,                                                                         \
      "Start starts delivering frames and never returns")                                          \
    X(stop_never_returns,                                                                          \
      "Stop never returns; frames go on arriving")                                                 \
    X(slow_stop,                                                                                   \
      "Stop returns after 2.5 s")                                                                  \
    X(exit_in_start,                                                                               \
      "Start calls exit(2)")                                                                       \
    X(frame_at_teardown,                                                                           \
      "a static destructor hands the handler one more frame as the library unloads at exit")       \
    X(cpp_exception_in_start,                                                                      \
      "Start throws a std::runtime_error, camera not connected, that no one catches")              \
    X(visual_cpp_exception_in_start,                                                               \
      "Start raises that exception as Visual C++ throws it (Windows only)")                        \
    X(visual_cpp_exception_unreadable,                                                             \
      "the same, its record's ThrowInfo in memory no one may read (Windows only)")                 \
    X(late_first_frame,                                                                            \
      "the delivery thread waits 3 s before its first frame")                                      \
    X(long_gap,                                                                                    \
      "after frame 12, a pause of 3 s from that frame's return before frame 13")                   \
    X(stuck_buffer,                                                                                \
      "from frame 5 on, frame 5's buffer again and again, unchanged")                              \
    X(blank_camera,                                                                                \
      "every pixel of every frame one colour, a closed shutter's (31.5 degC)")                     \
    X(short_frame_caught,                                                                          \
      "inside Start, 30 frames, then a short frame whose fault in the handler it catches")         \
    X(short_frame,                                                                                 \
      "the delivery thread hands over a short frame after five frames, not caught: a crash")       \
    X(close_stdout_in_start,                                                                       \
      "Start closes standard output")                                                              \
    X(close_start_folder_in_start,                                                                 \
      "Start closes the current folder's descriptors, opens sdk_home/ at one (POSIX only)")        \
    X(close_start_folder_for_a_file,                                                               \
      "the same, with the settings file sdk_settings.cfg at that number (POSIX only)")             \
    X(close_descriptors_in_start,                                                                  \
      "Start closes descriptors 3 and up, then opens two files of its own (POSIX only)")           \
    X(close_output_and_descriptors_in_start,                                                       \
      "Start closes standard output and descriptors 3 and up, then opens two files of its own "    \
      "(POSIX only)")                                                                              \
    X(umask_in_start,                                                                              \
      "Start sets the umask to 0777 (POSIX only)")                                                 \
    X(exit_during_save,                                                                            \
      "a thread of the library calls exit(3) while the harness saves; Stop never returns")         \
    X(sudden_exit_during_save,                                                                     \
      "the same with _exit(3), which runs no exit handler of the harness's")                       \
    X(two_threads_crash,                                                                           \
      "two threads write through a null pointer once the file crash_now appears")                  \
    X(one_thread_crashes,                                                                          \
      "a thread writes through a null pointer once the file crash_now appears")                    \
    X(child_crashes_in_start,                                                                      \
      "Start forks a child that writes through a null pointer, waits for it, "                     \
      "then goes on (POSIX only)")                                                                 \
    X(child_exits_in_start,                                                                        \
      "the same, with a child that calls exit(0) (POSIX only)")                                    \
    X(unload_itself_in_start,                                                                      \
      "Start has a thread of its own unload the library (FreeLibraryAndExitThread), waits for "    \
      "it, and returns into code no longer there (Windows only)")                                  \
    X(alarm_in_start,                                                                              \
      "Start delivers 10 frames, calls alarm(1) and never returns (POSIX "                         \
      "only: elsewhere it only blocks)")                                                           \
    X(fail_fast_on_delivery_thread,                                                                \
      "after ten frames the delivery thread ends the process as no handler sees: __fastfail "      \
      "(Windows), SIGKILL (POSIX)")                                                                \
    X(own_handler_ends_process,                                                                    \
      "Start adds a vectored exception handler that ends the process (TerminateProcess, "          \
      "status 3); the delivery thread faults after ten frames (Windows only)")                      \
    X(stop_process_in_start,                                                                       \
      "Start delivers 10 frames, then stops its own process and never returns: SIGSTOP (POSIX), "  \
      "NtSuspendProcess (Windows)")                                                                \
    X(kill_parent_after_frames,                                                                    \
      "after ten frames the delivery thread ends the process's parent as a kill does, and "        \
      "delivers no more: SIGKILL (POSIX), TerminateProcess with status 9 (Windows)")               \
    X(sudden_exit_while_replacing,                                                                 \
      "_exit(3) at the save's first rename, its links let through: over earlier files, a "         \
      "temporary name is left (Linux only)")                                                       \
    X(record_overwritten_on_delivery_thread,                                                       \
      "after ten frames the delivery thread plants victim.txt, writes garbage naming it over "     \
      "the harness's shared run record, and ends the process with status 3")                       \
    X(child_overwrites_record_in_start,                                                            \
      "Start forks a child that does the same to every shared mapping it has, waits for it, "      \
      "then goes on (POSIX only)")                                                                  \
    X(map_section_in_start,                                                                        \
      "Start maps the section whose handle the harness's command line names, if it can, and "     \
      "writes garbage over it past its first page (Windows only)")                                 \
    X(non_blocking_streams_in_start,                                                               \
      "Start makes standard input, output and error non-blocking (O_NONBLOCK; Windows: a "         \
      "pipe's PIPE_NOWAIT) and leaves them so")                                                 \
    X(leaves_process_in_start,                                                                     \
      "Start starts a process of its own, a service's, that outlives the run (POSIX: forks one "   \
      "that leaves the session and lives 120 s; Windows: rundll32 with its standard handles, "     \
      "that writes a line after 60 s and lives 120 s), its id in leftover.pid")                    \
    X(close_every_descriptor_in_start,                                                             \
      "Start closes every descriptor and opens /dev/null at 0, 1 and 2 (Windows: closes every "    \
      "handle value below 0x400)")                                                                 \
    X(chatty_threads,                                                                              \
      "Start starts three threads that print 986 numbered lines while frames come, two to "        \
      "standard output (fully buffered, flushed at exit), one to standard error")
// clang-format on

enum class Mode {
// The X macro for the enum keeps each mode's name and drops its description, and the #undef after
// the list stops the name reaching any file that includes this one. Enumerators take their values
// from list order: normal is 0, burst is 1, and so on. Inserting or moving an entry shifts the
// value of every mode after it.
#define THERMAL_SIM_MODE_ENUMERATOR(name, what_it_does) name,
    THERMAL_SIM_MODES(THERMAL_SIM_MODE_ENUMERATOR)
#undef THERMAL_SIM_MODE_ENUMERATOR
};
