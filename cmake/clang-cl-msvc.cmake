# Compiling, not linking, every Windows source as Visual C++ would: clang-cl in MSVC mode
# (x86_64-pc-windows-msvc), with LLVM's libc++ and Wine's Windows and C runtime headers in place
# of Visual Studio's, which no Linux machine has. The build's own MSVC branches apply (MSVC is
# set): the warning flags of thermal_options, the manifest as a linker input, the resources
# compiled by llvm-rc.
#
#   cmake --workflow --preset msvc-check
#
# Debian: apt-get install clang-tools-14 llvm-14 libc++-14-dev libwine-dev
#
# Nothing is linked: no Windows build of a C++ runtime is at hand. Each link step is handed to
# cmake/msvc_check/link_skipped.py, which writes a placeholder of the program or DLL instead
# (docs/DEVELOPMENT.md says what the check proves and what only Visual Studio would). The preset
# builds Release, whose link is not incremental: CMake merges the manifests once, after it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(THERMAL_LLVM_BIN /usr/lib/llvm-14/bin)
set(CMAKE_C_COMPILER ${THERMAL_LLVM_BIN}/clang-cl)
set(CMAKE_CXX_COMPILER ${THERMAL_LLVM_BIN}/clang-cl)
set(CMAKE_RC_COMPILER ${THERMAL_LLVM_BIN}/llvm-rc)
set(CMAKE_AR ${THERMAL_LLVM_BIN}/llvm-lib)
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
# The configure checks compile a static library: nothing is linked, here either. The checks that
# only a link would answer are answered as Windows' would be: no POSIX threads library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_HAVE_PTHREADS_CREATE FALSE CACHE INTERNAL "No pthreads.lib on Windows")
set(CMAKE_HAVE_PTHREAD_CREATE FALSE CACHE INTERNAL "No pthread.lib on Windows")
set(THREADS_HAVE_PTHREAD_ARG FALSE CACHE INTERNAL "No -pthread for Visual C++")
set(CMAKE_LINKER ${CMAKE_CURRENT_LIST_DIR}/msvc_check/link_skipped.py)
# llvm-mt merges the linker's manifest with the program's own (packaging/windows/).
set(CMAKE_MT ${CMAKE_CURRENT_LIST_DIR}/msvc_check/manifest_tool.py)

# GoogleTest compiled from its sources with the tests, as in the mingw-w64 build (Debian's
# googletest package); others: -DTHERMAL_GOOGLETEST_SOURCE_DIR=<folder>.
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(THERMAL_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources, compiled with the tests")
endif()

# The headers, searched as the system's (-imsvc): libc++, then the shim (msvc_check/include/, a
# few declarations Wine's headers lack and libc++ wants), then Wine's C runtime and Windows SDK.
set(THERMAL_WINE_INCLUDE /usr/include/wine/wine CACHE PATH "Wine's headers (Debian: libwine-dev)")
set(THERMAL_LIBCXX_INCLUDE /usr/lib/llvm-14/include/c++/v1 CACHE PATH
  "libc++'s headers (Debian: libc++-14-dev)")
foreach(folder ${THERMAL_LIBCXX_INCLUDE} ${THERMAL_WINE_INCLUDE}/msvcrt
    ${THERMAL_WINE_INCLUDE}/windows)
  if(NOT EXISTS ${folder})
    message(FATAL_ERROR "${folder} is missing: the MSVC-mode check needs libc++-14-dev and "
      "libwine-dev (.ci/run installs them)")
  endif()
endforeach()
string(JOIN " " THERMAL_MSVC_SYSTEM_HEADERS
  -imsvc ${THERMAL_LIBCXX_INCLUDE}
  -imsvc ${CMAKE_CURRENT_LIST_DIR}/msvc_check/include
  -imsvc ${THERMAL_WINE_INCLUDE}/msvcrt
  -imsvc ${THERMAL_WINE_INCLUDE}/windows)
# WINE_UNICODE_NATIVE: WCHAR is wchar_t, as in the Windows SDK. USE_COMPILER_EXCEPTIONS: excpt.h
# declares GetExceptionCode for the compiler's __try/__except, as the SDK's does. Wine's winnt.h
# defines _InterlockedCompareExchange128, which is clang's builtin: its definition takes another
# name. _LIBCPP_NO_VCRUNTIME: libc++ declares what Visual C++'s runtime headers would.
string(JOIN " " THERMAL_MSVC_MODE_DEFINES -DWINE_UNICODE_NATIVE -DUSE_COMPILER_EXCEPTIONS
  -D_InterlockedCompareExchange128=wine_InterlockedCompareExchange128)
set(CMAKE_C_FLAGS_INIT "${THERMAL_MSVC_MODE_DEFINES} ${THERMAL_MSVC_SYSTEM_HEADERS}")
set(CMAKE_CXX_FLAGS_INIT
  "${THERMAL_MSVC_MODE_DEFINES} -D_LIBCPP_NO_VCRUNTIME ${THERMAL_MSVC_SYSTEM_HEADERS}")
# llvm-rc preprocesses with clang, and finds windows.h and winver.h among Wine's headers.
set(CMAKE_RC_FLAGS_INIT "-I ${THERMAL_WINE_INCLUDE}/windows")
