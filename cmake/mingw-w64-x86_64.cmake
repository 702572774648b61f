# Cross-building for 64-bit Windows with mingw-w64 (the posix threads flavour, whose libstdc++
# has std::thread and std::mutex), and running the results under Wine.
#
#   cmake -S . -B build/windows -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
#
# or simply `cmake --preset windows`. Debian: apt-get install g++-mingw-w64-x86-64-posix wine64
# (and googletest for the tests).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(THERMAL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${THERMAL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${THERMAL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${THERMAL_MINGW_TRIPLET}-windres)

# Headers and libraries come from the target's tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${THERMAL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GoogleTest for the Windows tests: no mingw-w64 build of it is packaged, so tests/CMakeLists.txt
# compiles it from its sources, by default those of Debian's googletest package. Others:
# -DTHERMAL_GOOGLETEST_SOURCE_DIR=<folder>.
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(THERMAL_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources, compiled for Windows with the tests")
endif()

# Tests and the `run` target start the Windows programs through Wine, in a Wine prefix of the
# build directory's own.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
