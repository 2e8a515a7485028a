# The Windows SDK for C++ from its NuGet packages, for the MSVC-mode build on
# machines without an installed SDK: restored at configure time with the .NET
# SDK's NuGet client into its global package cache (NUGET_PACKAGES, else the
# user's), then seen by the compiler through a case-folding view, since the
# SDK's headers name each other in mixed case. The view has a fixed root, so
# that no folder of this machine reaches the objects or the PDB; the import
# library is copied into the build tree and named relative to it for the same
# reason. The import libraries are those of UWPINFO_ARCHITECTURE (x64 or
# arm64).
#
# Sets UWPINFO_WINDOWS_SDK_COMPILE_OPTIONS, UWPINFO_WINDOWS_SDK_RC_INCLUDES,
# UWPINFO_WINDOWS_SDK_LIBRARY (WindowsApp.lib, relative to the build tree)
# and, where the package has them, UWPINFO_WINDOWS_SDK_PROJECTION_OPTIONS (the
# C++ projection's headers, for the benchmark's peer).

find_program(UWPINFO_DOTNET dotnet)
if(NOT UWPINFO_DOTNET)
  message(FATAL_ERROR "The MSVC-mode build restores the Windows SDK with the .NET SDK's NuGet "
    "client, and there is no dotnet on PATH. Install the .NET SDK (8 or later).")
endif()

set(version ${UWPINFO_WINDOWS_SDK_NUGET_VERSION})
# The restore project targets the .NET SDK's own framework, whose reference
# pack comes with it: nothing but the two packages is downloaded.
execute_process(COMMAND ${UWPINFO_DOTNET} --version OUTPUT_VARIABLE dotnet_version
  OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^[0-9]+" dotnet_major "${dotnet_version}")
set(sdk_dir ${CMAKE_BINARY_DIR}/windows-sdk)
file(MAKE_DIRECTORY ${sdk_dir})
# Downloads the two packages only; nothing is built from this project.
file(WRITE ${sdk_dir}/restore.proj.in [=[
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>net@dotnet_major@.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Windows.SDK.CPP" Version="[@version@]" />
    <PackageDownload Include="Microsoft.Windows.SDK.CPP.@UWPINFO_ARCHITECTURE@" Version="[@version@]" />
  </ItemGroup>
</Project>
]=])
configure_file(${sdk_dir}/restore.proj.in ${sdk_dir}/restore.proj @ONLY)

execute_process(COMMAND ${UWPINFO_DOTNET} nuget locals global-packages --list --force-english-output
  OUTPUT_VARIABLE cache_line RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^.*global-packages: *" "" package_cache "${cache_line}")
string(REGEX REPLACE "[/\\]$" "" package_cache "${package_cache}")
set(headers_package ${package_cache}/microsoft.windows.sdk.cpp/${version})
set(libraries_package ${package_cache}/microsoft.windows.sdk.cpp.${UWPINFO_ARCHITECTURE}/${version})
if(failed OR NOT EXISTS ${headers_package}/.nupkg.metadata OR
   NOT EXISTS ${libraries_package}/.nupkg.metadata)
  message(STATUS "Restoring the Windows SDK ${version} into ${package_cache}")
  execute_process(COMMAND ${UWPINFO_DOTNET} restore ${sdk_dir}/restore.proj --nologo
    WORKING_DIRECTORY ${sdk_dir} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(failed OR NOT EXISTS ${headers_package} OR NOT EXISTS ${libraries_package})
    message(FATAL_ERROR "Could not restore the Windows SDK ${version} into ${package_cache}:\n${output}")
  endif()
endif()

string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" sdk_release ${version})
set(include_root ${headers_package}/c/Include/${sdk_release}.0)
set(view_root /uwpinfo-windows-sdk)
# A case-folding view of the header folders `folders` of the SDK, written to
# `file`: one overlay root per folder of headers, each listing its files.
function(uwpinfo_write_header_view file)
  set(overlay "{ 'version': 0, 'case-sensitive': 'false', 'use-external-names': false, 'roots': [\n")
  foreach(folder ${ARGN})
    file(GLOB_RECURSE headers LIST_DIRECTORIES false RELATIVE ${include_root}/${folder}
      ${include_root}/${folder}/*)
    list(SORT headers)
    set(current_directory "")
    foreach(header ${headers})
      get_filename_component(directory ${folder}/${header} DIRECTORY)
      get_filename_component(name ${header} NAME)
      if(NOT current_directory STREQUAL directory)
        if(current_directory)
          string(APPEND overlay "  ] },\n")
        endif()
        set(current_directory ${directory})
        string(APPEND overlay "  { 'type': 'directory', 'name': '${view_root}/${directory}', 'contents': [\n")
      endif()
      string(APPEND overlay "    { 'type': 'file', 'name': '${name}', "
        "'external-contents': '${include_root}/${folder}/${header}' },\n")
    endforeach()
    string(APPEND overlay "  ] },\n")
  endforeach()
  string(APPEND overlay "] }\n")
  file(WRITE ${file}.new "${overlay}")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
endfunction()
uwpinfo_write_header_view(${sdk_dir}/headers.yaml um shared winrt)
# The C++ projection's headers, for the benchmark's peer alone: the library is
# built without them.
if(EXISTS ${include_root}/cppwinrt/winrt/base.h)
  uwpinfo_write_header_view(${sdk_dir}/projection-headers.yaml cppwinrt)
  set(UWPINFO_WINDOWS_SDK_PROJECTION_OPTIONS
    -vfsoverlaywindows-sdk/projection-headers.yaml /imsvc${view_root}/cppwinrt)
endif()
configure_file(${libraries_package}/c/um/${UWPINFO_ARCHITECTURE}/WindowsApp.lib ${sdk_dir}/WindowsApp.lib
  COPYONLY)
# The headers where tests read them (the contract versions that guard each
# interface), by a fixed name.
file(CREATE_LINK ${include_root} ${sdk_dir}/include SYMBOLIC)

# Search order: the C++ library, the toolset stand-ins, the SDK, the C library.
# Each option in its joined form, which CMake does not fold with the others.
set(UWPINFO_WINDOWS_SDK_COMPILE_OPTIONS
  -vfsoverlaywindows-sdk/headers.yaml
  /clang:-isystem${UWPINFO_MSVC_CXX_HEADERS}
  /imsvc${UWPINFO_MSVC_TOOLSET_STANDINS}
  /imsvc${view_root}/um /imsvc${view_root}/shared /imsvc${view_root}/winrt
  /imsvc${UWPINFO_MSVC_C_HEADERS})
list(TRANSFORM UWPINFO_MSVC_CXX_DEFINITIONS PREPEND -D OUTPUT_VARIABLE cxx_definitions)
list(APPEND UWPINFO_WINDOWS_SDK_COMPILE_OPTIONS ${cxx_definitions})
set(UWPINFO_WINDOWS_SDK_RC_INCLUDES ${include_root}/um ${include_root}/shared)
set(UWPINFO_WINDOWS_SDK_LIBRARY windows-sdk/WindowsApp.lib)
set(UWPINFO_WINDOWS_SDK_INCLUDE_ROOT ${include_root})
set(UWPINFO_WINDOWS_SDK_LIBRARY_FILE ${sdk_dir}/WindowsApp.lib)
