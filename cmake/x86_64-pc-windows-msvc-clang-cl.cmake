# The x86-64 image in MSVC mode on these machines (see windows-msvc-clang-cl.cmake).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(UWPINFO_TARGET x86_64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/windows-msvc-clang-cl.cmake)
