// A program bound at start-up to the simulated camera's ThermalSDK.dll: dll_imports.py must
// reject it, which shows that the check finds a DLL Windows does not ship. Never run.
#include <cstdint>

extern "C" __declspec(dllimport) int32_t IsWorking();

int main() {
    return IsWorking();
}
