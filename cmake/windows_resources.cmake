# The resources of a Windows program (packaging/windows/): a version resource from the project's
# version and description, and the application manifest, which asks for no elevation
# (asInvoker), as the manifest Visual Studio's linker writes by default.
#
# The manifest names no supported OS and no code page on purpose: the vendor's library runs in
# the harness's process, and either would change what Windows tells it (a supported-OS entry
# changes what GetVersionEx reports; a code page, how its ANSI calls read strings).

cmake_path(SET THERMAL_WINDOWS_RESOURCES_DIR NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows)

# Compiles the resources into TARGET, an executable.
function(thermal_add_windows_resources target)
  set(manifest ${THERMAL_WINDOWS_RESOURCES_DIR}/application.manifest)
  set(resource_target ${target})
  set(resource_file_name ${target}${CMAKE_EXECUTABLE_SUFFIX})
  if(MSVC)
    # link.exe writes a manifest of its own and merges a .manifest source into it; as a resource
    # as well, the manifest would be there twice.
    set(manifest_resource "")
    target_sources(${target} PRIVATE ${manifest})
  else()
    # windres: the manifest as resource 1 of type RT_MANIFEST, the one a program's loader reads.
    # Language-neutral, as the default manifest some MinGW toolchains (MSYS2's) link in, so that
    # the two would meet in one place rather than stand side by side in two languages (such a
    # toolchain is not tried here; tests/windows/resource_check.cpp refuses two).
    string(CONCAT manifest_resource "LANGUAGE LANG_NEUTRAL, SUBLANG_NEUTRAL\n"
      "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${manifest}\"")
  endif()
  set(resources ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${THERMAL_WINDOWS_RESOURCES_DIR}/resources.rc.in ${resources} @ONLY)
  target_sources(${target} PRIVATE ${resources})
  # The compiler reads the manifest itself: a changed manifest compiles the resources again.
  set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS ${manifest})
endfunction()
