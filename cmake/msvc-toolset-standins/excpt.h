// Stand-in for the header of Visual Studio's C++ toolset that the Windows
// SDK's winnt.h includes: only the disposition type its declarations use.
#pragma once

typedef enum _EXCEPTION_DISPOSITION {
  ExceptionContinueExecution,
  ExceptionContinueSearch,
  ExceptionNestedException,
  ExceptionCollidedUnwind
} EXCEPTION_DISPOSITION;
