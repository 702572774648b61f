// The few arguments the harness answers without a run: what it is, and its version. Any other
// argument is ignored, and the run goes on as without it.
#pragma once

enum class CommandLineRequest { run, help, version };

// What the arguments ask for: the first of `--help`, `-h`, `/?` (help) or `--version` (version)
// among them; a run when none is there. argv[0], the program, is not looked at.
CommandLineRequest commandLineRequest(int argc, const char* const* argv);

// Prints the answer to `request` on standard output (help or version); loads nothing, starts no
// process and touches no file. Returns the exit status, 0.
int answerCommandLine(CommandLineRequest request);
