/*
 * uwpinfo: where a Universal Windows Platform app is installed, and the
 * current HDMI display mode, for hosts written in C or C++.
 *
 * Each function asks the Windows Runtime when it is called. None returns a
 * status and none ever raises an error into the caller: a query that fails
 * leaves the caller's memory exactly as it was. To tell a failure apart,
 * set the output to a value the query never gives before the call:
 *
 *     char path[UWPINFO_PATH_BUFFER_SIZE];
 *     path[0] = '\0';
 *     uwp_GetBundlePath(path);
 *     if (path[0] == '\0') { ...no answer, or none that fits... }
 *
 * Threads: every function may be called from any thread, from several at
 * once, and from threads that never initialised COM or the Windows Runtime.
 * The first call from such a thread makes the process join the
 * multithreaded apartment, for good. There is no set-up or shut-down call;
 * any function may come first.
 *
 * Thread state: every call that asks the Windows Runtime gives the caller
 * back its last-error value (GetLastError), whatever the runtime's calls,
 * the loader and the error reporting did to it, on success and on failure.
 * A call that answers leaves the thread's error information (GetErrorInfo)
 * as the caller left it, but for one case: on Windows 10 before version 2004,
 * whose packages have no IPackage8, a path query that finds the runtime
 * refusing that interface with a report takes the report off the thread, and
 * whatever the caller had left there is gone with it (as is a report of the
 * caller's own with that code, E_NOINTERFACE). A call that fails leaves, as
 * the thread's error information, the report of that very failure: the
 * runtime's own, when the thread holds a runtime report whose result code
 * (IRestrictedErrorInfo::GetErrorDetails) is the failing one, or else the
 * one the library makes through the runtime's error reporting
 * (RoOriginateLanguageException), with the failing result code. An earlier
 * report with the same code, left unread, cannot be told from the failing
 * request's own and stays. Reading a report takes oleaut32.dll (to free its
 * texts), which the library loads from the system folder at the first
 * report it reads: where oleaut32 cannot be loaded, no report on the thread
 * counts as the failure's, and the library makes its own in its place. For
 * out of memory no report is made and the thread's error information stays
 * as it was. The library cannot keep the caller's error information from a
 * runtime call that succeeds and still leaves some of its own (none is known
 * to). Read the report (GetErrorInfo, or GetRestrictedErrorInfo on Windows)
 * right after a call that answered nothing to learn why. On Windows each
 * report also reaches an attached debugger as a notification: a host that
 * polls a query that cannot answer (the refresh rate off the view's thread,
 * every frame) pays for a report each time, so ask where the answer can
 * come.
 *
 * Null pointers are outside the contract and crash nothing; each function
 * below says what it does with one.
 *
 * Unloading: each load leaves behind, for as long as the process lives, one
 * activation factory per runtime class whose factory was stored (unloading
 * may not call into a runtime object, and objects the factory made may live
 * on in the host) and one loader reference on each namespace DLL that
 * supplied a factory. A host that loads and unloads the library many times
 * (once per level, say) keeps that much per load; keeping it loaded costs
 * nothing.
 *
 * Loading: when the platform has no factory for a runtime class, the library
 * asks the DLLs named after the class's namespace, from the application's
 * folder and the system folder only (never the current folder, PATH or
 * folders added with AddDllDirectory or SetDllDirectory). One that answers
 * stays loaded for good.
 */
#ifndef UWPINFO_H
#define UWPINFO_H

#include <stdint.h>

/* The library's version: the DLL's version resource, the CMake package and
 * the release archive are made from these three numbers. */
#define UWPINFO_VERSION_MAJOR 0
#define UWPINFO_VERSION_MINOR 1
#define UWPINFO_VERSION_PATCH 0

/* Defined only while the library itself is built. */
#if defined(UWPINFO_BUILD)
#define UWPINFO_API
#else
#define UWPINFO_API __declspec(dllimport)
#endif
#define UWPINFO_CALL __cdecl
/* For C++ callers: the functions never throw. noexcept only from C++11 on;
 * MSVC keeps __cplusplus at 199711L unless /Zc:__cplusplus, so _MSVC_LANG
 * tells its language level. */
#if defined(__cplusplus) && \
    (__cplusplus >= 201103L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201103L))
#define UWPINFO_NOEXCEPT noexcept
#else
#define UWPINFO_NOEXCEPT
#endif

/* Size in bytes of the buffer the path functions write: at most 1023 bytes of
 * UTF-8 text and its terminating zero. */
#define UWPINFO_PATH_BUFFER_SIZE 1024

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Writes the path of the folder the app package is installed in.
 *
 * buffer: at least UWPINFO_PATH_BUFFER_SIZE (1024) bytes, owned by the
 *     caller; the library keeps no pointer to it after the call. Must not be
 *     null; a null buffer is no call at all: nothing is asked of the
 *     platform and nothing is written. The prior contents are not read.
 *
 * After success: a zero-terminated UTF-8 text of at most 1023 bytes, the
 *     install folder without a trailing backslash (an empty text when the
 *     package reports no path). UTF-16 that is not well formed arrives with
 *     U+FFFD (EF BF BD) in place of each unpaired surrogate; a U+0000 inside
 *     the path ends the text there.
 * When the path needs 1024 bytes or more: buffer[0] is 0, so the buffer reads
 *     as the empty text; bytes 1 to 1023 hold no meaning, and no byte past
 *     the 1024th is written.
 * After a failure (the process has no package identity, the platform
 *     refuses, memory runs out): the buffer is left byte for byte as it was.
 *
 * Every call asks the platform again: a changed install path shows at once.
 */
UWPINFO_API void UWPINFO_CALL uwp_GetBundlePath(char* buffer) UWPINFO_NOEXCEPT;

/*
 * Writes the path of a file in the install folder: the install folder, one
 * backslash, then `filename` as given.
 *
 * buffer: as for uwp_GetBundlePath.
 * filename: zero-terminated bytes, owned by the caller and only read; copied
 *     unchanged (not converted, checked or normalised; an empty name gives the
 *     folder and a trailing backslash; a leading backslash gives two). Must
 *     not be null; a null name names no file, so when the query succeeds the
 *     buffer is emptied (buffer[0] is 0), and when it fails the buffer is left
 *     as it was. Whether the file exists is never looked at. It must not lie
 *     inside `buffer`: one that begins past the bytes the install path and
 *     its backslash take there is still copied whole, but one that begins
 *     within them is overwritten by the path, and the buffer then holds a
 *     text of no meaning (still at most 1023 bytes and its terminator, which
 *     the library writes itself: a name that another thread changes during
 *     the call, a race outside this contract, also leaves a C string).
 *
 * After success, after an over-long result (the whole text, backslash and
 *     file name included, needs 1024 bytes or more) and after a failure: as
 *     for uwp_GetBundlePath.
 */
UWPINFO_API void UWPINFO_CALL uwp_GetBundleFilePath(char* buffer,
                                                    const char* filename) UWPINFO_NOEXCEPT;

/*
 * Returns the refresh rate of the current HDMI display mode, in hertz, as
 * the nearest single-precision value under the calling thread's rounding
 * mode (59.94005994005994 Hz gives 59.940059661865234f). The value is passed
 * on as the platform gives it: NaN, negative and infinite rates included.
 * With flush-to-zero set, a denormal rate becomes 0.0f. The result is the
 * processor's own conversion under the caller's settings, so one edge
 * differs between the architectures: with flush-to-zero set, a rate just
 * below FLT_MIN that rounds to FLT_MIN gives FLT_MIN on x64 (MXCSR's FTZ
 * looks at the rounded result) and 0.0f on ARM64 (FPCR.FZ flushes what is
 * tiny before rounding).
 *
 * The floating-point environment is left as it was: no floating-point
 * exception is raised or trapped, whatever the caller has unmasked or
 * enabled, and the control and status registers, status flags included,
 * read afterwards as the caller left them (MXCSR on x64; FPCR and FPSR on
 * ARM64).
 *
 * Every call asks the platform again, so a mode change shows at once.
 * After a failure, including a device without HDMI display information (a
 * desktop PC), the result is 0.0f: read 0 as "not known".
 *
 * Thread: call it on the thread that owns the app's view (its UI thread).
 * The platform's display information answers for the current view only,
 * so from any other thread the call fails and returns 0.0f.
 */
UWPINFO_API float UWPINFO_CALL uwp_GetRefreshRate(void) UWPINFO_NOEXCEPT;

/*
 * Writes the width, then the height, in raw pixels, of the current HDMI
 * display mode. Raw pixels are those of the signal the console sends over
 * HDMI (3840 x 2160 for a 4K mode): not the view's size in
 * device-independent pixels, not scaled by the display scale, and not the
 * size of a swap chain, which the app chooses.
 *
 * width, height: each points at a caller-owned uint32_t; the library keeps no
 *     pointer to them after the call. Must not be null; with one null, the
 *     other is written as it would have been, and with both null nothing is
 *     asked or written. They may point at the same integer, which then ends
 *     holding the height.
 *
 * The size is asked of the platform only until a call has read a non-zero
 *     width; from then on it is answered from memory for as long as the
 *     library stays loaded, and later mode changes do not show (unload and
 *     load the library to ask again). A width of 0 is written as read and
 *     the next call asks again. The two values come from one fill: the width
 *     from one reading of the current mode, the height from a second reading
 *     straight after it.
 * After a failure, including a device without HDMI display information:
 *     neither integer is written. Pre-set them to 0 to tell.
 * Thread: make the first call on the thread that owns the app's view; from
 *     other threads the platform does not answer and the call fails. Once
 *     the size is held, every thread gets it.
 */
UWPINFO_API void UWPINFO_CALL uwp_GetScreenSize(uint32_t* width, uint32_t* height) UWPINFO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* UWPINFO_H */
