# How the project's own targets are built. Nothing here applies to a whole directory: a target
# takes the project's options by linking `thermal_options`, and a program built from the
# harness's logic is made by `thermal_add_harness_program`. Targets that are not the project's
# own (GoogleTest built from its sources) keep their own settings.

# The project's warnings, compiled from one list: the targets take them from `thermal_options`,
# and the programs a cross build compiles for the build machine with its own compiler
# (tests/fixtures/) pass them on the command line.
set(THERMAL_WARNING_FLAGS -Wall -Wextra)
if(THERMAL_WARNINGS_AS_ERRORS)
  list(APPEND THERMAL_WARNING_FLAGS -Werror)
endif()
# Visual C++'s (and clang-cl's): level 4, errors with THERMAL_WARNINGS_AS_ERRORS.
set(THERMAL_MSVC_WARNING_FLAGS /W4)
if(THERMAL_WARNINGS_AS_ERRORS)
  list(APPEND THERMAL_MSVC_WARNING_FLAGS /WX)
endif()

# What every target of the project's own code links, privately:
# - its warnings, failing the build with THERMAL_WARNINGS_AS_ERRORS (GCC and clang, mingw-w64's
#   too; Visual C++ and clang-cl: /W4, and /WX);
# - Visual C++: the standard C functions (fopen, strerror, getenv ...) and the POSIX names
#   (fileno) as they are, without the C runtime's advice to use its own variants;
# - Windows headers without their rarely used parts (the Windows SDK's RPC headers define
#   `small` as a macro, for example) and without the min and max macros;
# - MinGW: the C++ runtime, libgcc and winpthreads linked into every program and DLL, so that
#   none needs a DLL that Windows does not ship (tests/windows/dll_imports.py checks the harness
#   and the simulated camera; the tests' programs run under Wine without MinGW's DLLs).
add_library(thermal_options INTERFACE)
if(MSVC)
  target_compile_options(thermal_options INTERFACE ${THERMAL_MSVC_WARNING_FLAGS})
  target_compile_definitions(thermal_options INTERFACE _CRT_SECURE_NO_WARNINGS
    _CRT_NONSTDC_NO_WARNINGS)
else()
  target_compile_options(thermal_options INTERFACE ${THERMAL_WARNING_FLAGS})
endif()
if(WIN32)
  target_compile_definitions(thermal_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()
if(MINGW)
  target_link_options(thermal_options INTERFACE -static)
endif()

# A program built from the harness's logic. `harness_logic` leaves two things to the program,
# chosen when it is linked:
#   CLOCK        the clock of platform/clock.h: `harness_clock` (the platform's), or the tests'
#                virtual one
#   CALL_LIMITS  the limits of library_watch.h: `harness_call_limits` (src/call_limits.cpp), or
#                the tests' short ones
# so whoever builds such a program names both:
#
#   thermal_add_harness_program(<target> SOURCES <source>... CLOCK <target>
#                               CALL_LIMITS <target> [LIBRARIES <target>...])
#
# LIBRARIES are linked beside the logic (GoogleTest, for example).
function(thermal_add_harness_program target)
  cmake_parse_arguments(PARSE_ARGV 1 program "" "CLOCK;CALL_LIMITS" "SOURCES;LIBRARIES")
  if(program_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "thermal_add_harness_program(${target}): unknown arguments "
      "${program_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required SOURCES CLOCK CALL_LIMITS)
    if(NOT program_${required})
      message(FATAL_ERROR "thermal_add_harness_program(${target}): no ${required} given; a "
        "program built from harness_logic names its sources, its clock and its call limits")
    endif()
  endforeach()
  add_executable(${target} ${program_SOURCES})
  target_link_libraries(${target} PRIVATE harness_logic ${program_LIBRARIES} ${program_CLOCK}
    ${program_CALL_LIMITS} thermal_options)
endfunction()
