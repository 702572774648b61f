// The harness's own words for the load error codes the files cannot explain, each ending with
// what to do; declared with the diagnosis's other words (diagnosis_words.h).
#include "console.h"
#include "diagnosis/diagnosis_words.h"

// Each meaning is a static literal that ends with what to do, so callers neither free nor copy it.
// The meaning text also serves as the only explanation of the codes listed.
const char* loadErrorMeaning(uint32_t error_code) {
    switch (error_code) {
        case 4:
            return "too many files open: the harness reached the limit of files a process (or "
                   "the system) may hold open before it could open the library; raise the limit "
                   "(on Linux, ulimit -n) or close other programs, then run again";
        case 5:
            return "access denied: the harness may not read the DLL or a DLL it needs (the "
                   "file's permissions, or a security program holding it); give the user who "
                   "runs the harness read access to them, then run again";
        case 8:
            return "not enough memory to load the library: close other programs, or raise the "
                   "process's memory limit (on Linux, ulimit -v), then run again";
        case 32:
            return "the file is in use: another program (an installer, a security scan) has it "
                   "open without sharing it; close that program or wait, then run again";
        case 577:
            return "Windows could not verify the DLL's digital signature, or it is invalid (a "
                   "file changed after signing, or a policy that demands signed code): take an "
                   "intact copy from the vendor";
        case 1114:
            return "the DLL's initialisation routine (DllMain) failed: its own start-up check "
                   "refused, such as a driver it needs that is not installed or a licence it "
                   "cannot find; the vendor's documentation or log tells which";
        case 1260:
            return "blocked by policy: a software restriction or AppLocker rule forbids this "
                   "program or DLL; an administrator can allow it";
        case 1455:
            return "the paging file is too small: Windows has not enough memory to load the DLL; "
                   "close other programs or enlarge the paging file";
        case 4551:
            return "blocked by policy: Windows' application control (code integrity) does not "
                   "allow this DLL; an administrator can allow it";
        // Any other code yields null, including 126, the not-found code that load_diagnosis.cpp
        // explains from the files.
        default:
            return nullptr;
    }
}

// Prints nothing for a code without a meaning, so it can be called for any code.
// diagnoseLoadFailure calls it before anything else where libraries are not PE images.
void sayLoadErrorMeaning(uint32_t error_code) {
    const char* meaning = loadErrorMeaning(error_code);
    if (meaning != nullptr) {
        consoleBeginErrorLine();
        // The code is cast to unsigned long to match %lu whatever type uint32_t is. A sample line
        // is "load error 5: access denied: ...".
        consoleWriteFormatted("load error %lu: %s", static_cast<unsigned long>(error_code),
                              meaning);
        consoleEndLine();
    }
}
