# The MSVC-mode toolchain on these machines: clang-cl-19 and lld-link-19 (as
# Visual Studio's "C++ Clang tools for Windows" component builds), with the
# Windows SDK for C++ from its NuGet packages in place of an installed one.
# Included by each architecture's toolchain file, which first sets
# CMAKE_SYSTEM_PROCESSOR and UWPINFO_TARGET (the compiler's target triple).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER clang-cl-19)
set(CMAKE_CXX_COMPILER clang-cl-19)
set(CMAKE_C_COMPILER_TARGET ${UWPINFO_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${UWPINFO_TARGET})
# clang-cl also takes the GNU-syntax assembler file.
set(CMAKE_ASM_COMPILER clang-cl-19)
set(CMAKE_ASM_COMPILER_TARGET ${UWPINFO_TARGET})
set(CMAKE_LINKER lld-link-19 CACHE FILEPATH "")
set(CMAKE_AR llvm-lib-19 CACHE FILEPATH "")
set(CMAKE_RC_COMPILER llvm-rc-19)
set(CMAKE_MT llvm-mt-19 CACHE FILEPATH "")

# There is no C runtime to link a test program against, so CMake's compiler
# checks build a static library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The Windows SDK: Microsoft.Windows.SDK.CPP (headers) and .x64 or .arm64
# (import libraries), restored by the build with the .NET SDK's NuGet client. The
# library uses only its C and ABI headers (um, shared, winrt); its C++
# projection (cppwinrt/) is read by the benchmark's peer alone.
set(UWPINFO_WINDOWS_SDK_NUGET_VERSION 10.0.26100.9169 CACHE STRING
  "Version of the Windows SDK packages for C++ the build restores")
# The SDK ships no C or C++ standard library; what its headers and ours reach
# for from Visual Studio's toolset comes from these stand-ins instead:
# - the C library headers (stdint.h, string.h, ... and the CRT declarations
#   behind them): Wine's msvcrt headers, from Debian's libwine-dev;
# - the C++ library (<atomic>): libc++'s headers, from libc++-19-dev, built
#   without threads and without transitive includes, which need what Wine's C
#   headers lack (timespec, the full math library);
# - excpt.h: a few lines of the project's own, beside this file.
set(UWPINFO_MSVC_C_HEADERS /usr/include/wine/wine/msvcrt CACHE PATH
  "C library headers standing in for the Visual Studio toolset's")
set(UWPINFO_MSVC_CXX_HEADERS /usr/lib/llvm-19/include/c++/v1 CACHE PATH
  "C++ library headers standing in for the Visual Studio toolset's")
set(UWPINFO_MSVC_CXX_DEFINITIONS _LIBCPP_HAS_NO_THREADS _LIBCPP_REMOVE_TRANSITIVE_INCLUDES
  CACHE STRING "Definitions the C++ library stand-in needs")
set(UWPINFO_MSVC_TOOLSET_STANDINS ${CMAKE_CURRENT_LIST_DIR}/msvc-toolset-standins CACHE PATH
  "The project's own stand-ins for headers of the Visual Studio toolset")

# x86-64 Windows programs built here run under Wine, in the build tree's own
# prefix; nothing here runs ARM64 Windows code.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL AMD64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
endif()

# No environment variable may change what the compilers and linkers write.
include(${CMAKE_CURRENT_LIST_DIR}/compiler-environment.cmake)
