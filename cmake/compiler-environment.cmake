# The environment variables through which a compiler driver, resource
# compiler or linker would change what it writes, whatever the build asks:
# every compile and link of the project runs with them unset, so that the same
# commit gives the same bytes in any environment. (CMake's own CFLAGS,
# CXXFLAGS, LDFLAGS and RCFLAGS are read once, when a build tree is first
# configured, as CMake documents: they are the user's deliberate input.)
#   clang, clang-cl: CPATH, C_INCLUDE_PATH, CPLUS_INCLUDE_PATH,
#     OBJC_INCLUDE_PATH, LIBRARY_PATH (passed on to the linker),
#     CCC_OVERRIDE_OPTIONS (edits the command line), SOURCE_DATE_EPOCH;
#   clang-cl: CL and _CL_ (options before and after the command line);
#   lld-link: LINK and _LINK_ (the same for the linker);
#   clang-cl, lld-link, llvm-rc: INCLUDE, LIB, EXTERNAL_INCLUDE (search
#     folders). Kept where the Windows SDK is the environment's own, as in a
#     Visual Studio developer prompt, which names it through them.
# Included by the toolchain files, so that CMake's own compiler checks run
# without them too, and by the project, which runs every compile and link
# through `cmake -E env --unset=...` for the same list.
set(UWPINFO_UNSET_ENVIRONMENT CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH OBJC_INCLUDE_PATH
  LIBRARY_PATH CCC_OVERRIDE_OPTIONS SOURCE_DATE_EPOCH CL _CL_ LINK _LINK_)
if(NOT CMAKE_HOST_WIN32 OR UWPINFO_WINDOWS_SDK_NUGET_VERSION)
  list(APPEND UWPINFO_UNSET_ENVIRONMENT INCLUDE LIB EXTERNAL_INCLUDE)
endif()
foreach(variable ${UWPINFO_UNSET_ENVIRONMENT})
  unset(ENV{${variable}})
endforeach()
