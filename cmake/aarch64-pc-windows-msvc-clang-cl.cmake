# The ARM64 image in MSVC mode on these machines (see windows-msvc-clang-cl.cmake).
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(UWPINFO_TARGET aarch64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/windows-msvc-clang-cl.cmake)
