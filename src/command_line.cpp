/*
 * Answers the arguments that need no run. commandLineRequest scans argv from index 1 and returns
 * on the first help or version argument it meets, so "--version --help" asks for the version.
 * answerCommandLine then prints the help or the version line through consolePrint and returns 0.
 */
#include "command_line.h"

#include <cstring>

#include "console.h"
#include "results/snapshot_files.h"
#include "run_driver.h"
#include "vendor/binding.h"

namespace {

const char* const kHelpArguments[] = {"--help", "-h", "/?"};
const char kVersionArgument[] = "--version";

bool isHelpArgument(const char* argument) {
    for (const char* help : kHelpArguments) {
        if (std::strcmp(argument, help) == 0) {
            return true;
        }
    }
    return false;
}

void printHelp() {
    // The same name and version line that --version prints alone.
    consolePrint("%s %s\n", THERMAL_HARNESS_NAME, THERMAL_HARNESS_VERSION);
    consolePrint("Brings up a thermal camera through its vendor's library, %s\n",
                 kSdkLibraryFileName);
    consolePrint(
        "(libThermalSDK.so on Linux), and tells what comes back: the library's version,\n");
    // The wait limit is shown in whole seconds by integer division: a kWaitLimitMs of 2500 prints
    // as 2 s.
    consolePrint(
        "whether capture starts, how many frames arrive (it waits for %d, %u s at most),\n",
        static_cast<int>(kFrameTarget), static_cast<unsigned>(kWaitLimitMs / 1000u));
    consolePrint("the centre temperature, and the latest frame, saved as %s\n", kBitmapFileName);
    consolePrint("and %s in the folder the harness is started in.\n", kRawFileName);
    consolePrint("\n");
    consolePrint("usage:\n");
    consolePrint("  %s            a run: loads the library, beside the harness first\n",
                 THERMAL_HARNESS_NAME);
    consolePrint("  %s --help     this text (also -h and /?), without a run\n",
                 THERMAL_HARNESS_NAME);
    consolePrint("  %s --version  the name and version alone\n", THERMAL_HARNESS_NAME);
    consolePrint("\n");
    consolePrint("A run ignores any other argument. Standard output carries the library's\n");
    consolePrint(
        "answers; standard error says what went wrong and what to do, and its last line\n");
    consolePrint("sums the run up. Status 0: the run went through. README.md tells every line\n");
    consolePrint("and status.\n");
}

}  // namespace

CommandLineRequest commandLineRequest(int argc, const char* const* argv) {
    for (int index = 1; index < argc; ++index) {
        // A null entry is skipped rather than handed to strcmp, and the scan goes on past it.
        if (argv[index] == nullptr) {
            continue;
        }
        if (isHelpArgument(argv[index])) {
            return CommandLineRequest::help;
        }
        if (std::strcmp(argv[index], kVersionArgument) == 0) {
            return CommandLineRequest::version;
        }
    }
    // Any argument that is neither help nor version falls through here, so unknown arguments still
    // mean a run.
    return CommandLineRequest::run;
}

int answerCommandLine(CommandLineRequest request) {
    if (request == CommandLineRequest::help) {
        printHelp();
    } else if (request == CommandLineRequest::version) {
        consolePrint("%s %s\n", THERMAL_HARNESS_NAME, THERMAL_HARNESS_VERSION);
    }
    // A run request reaches here too, prints nothing and still returns 0.
    return 0;
}
