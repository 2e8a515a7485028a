/* Control of the simulated Windows Runtime (uwpsim.dll): the scenario one test
 * process runs against, and what the library asked of it. One state per
 * process, whether the class was reached through its registration or through
 * a namespace DLL. */
#ifndef UWPSIM_CONTROL_H
#define UWPSIM_CONTROL_H

#include <stdint.h>
#include <wchar.h>

#ifdef UWPSIM_BUILD
#define UWPSIM_API __declspec(dllexport)
#else
#define UWPSIM_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Runtime requests a scenario can make fail, or succeed with no object. */
typedef enum sim_step {
  SIM_STEP_PACKAGE_FACTORY, /* the factory's IPackageStatics */
  SIM_STEP_CURRENT,
  SIM_STEP_PACKAGE8, /* the package's IPackage8 */
  SIM_STEP_INSTALLED_PATH,
  SIM_STEP_INSTALLED_LOCATION, /* IPackage's InstalledLocation, the folder */
  SIM_STEP_STORAGE_ITEM,       /* the folder's IStorageItem */
  SIM_STEP_ITEM_PATH,          /* IStorageItem's Path */
  SIM_STEP_DISPLAY_FACTORY,    /* the factory's IHdmiDisplayInformationStatics */
  SIM_STEP_FOR_CURRENT_VIEW,
  SIM_STEP_CURRENT_DISPLAY_MODE,
  SIM_STEP_WIDTH,
  SIM_STEP_HEIGHT,
  SIM_STEP_REFRESH_RATE,
  SIM_STEP_COUNT
} sim_step;

/* Kinds of objects handed out, for their live references. */
typedef enum sim_object {
  SIM_OBJECT_PACKAGE_FACTORY,
  SIM_OBJECT_PACKAGE,
  SIM_OBJECT_STORAGE_FOLDER, /* the install folder: IStorageFolder and IStorageItem */
  SIM_OBJECT_ERROR_REPORT,
  SIM_OBJECT_DISPLAY_FACTORY,
  SIM_OBJECT_DISPLAY_INFORMATION,
  SIM_OBJECT_DISPLAY_MODE,
  SIM_OBJECT_COUNT
} sim_object;

typedef enum sim_path { SIM_PATH_REGISTERED, SIM_PATH_NAMESPACE_DLL, SIM_PATH_COUNT } sim_path;

/* What the library did, in the order it did it. */
typedef enum sim_event {
  SIM_EVENT_NONE,
  SIM_EVENT_CURRENT,
  SIM_EVENT_QUERY_PACKAGE8,
  SIM_EVENT_INSTALLED_PATH,
  SIM_EVENT_RELEASE_PACKAGE_FACTORY,
  SIM_EVENT_RELEASE_PACKAGE,  /* through IPackage */
  SIM_EVENT_RELEASE_PACKAGE8, /* through IPackage8 */
  SIM_EVENT_INSTALLED_LOCATION,
  SIM_EVENT_QUERY_STORAGE_ITEM,
  SIM_EVENT_ITEM_PATH,
  SIM_EVENT_RELEASE_STORAGE_FOLDER,  /* through IStorageFolder */
  SIM_EVENT_RELEASE_STORAGE_ITEM,    /* through IStorageItem */
  SIM_EVENT_REGISTERED_REPORT_TAKEN, /* a failure report of that path was asked */
  SIM_EVENT_NAMESPACE_REPORT_TAKEN,  /* for the runtime's richer kind */
  SIM_EVENT_FOR_CURRENT_VIEW,
  SIM_EVENT_CURRENT_DISPLAY_MODE,
  SIM_EVENT_READ_WIDTH,
  SIM_EVENT_READ_HEIGHT,
  SIM_EVENT_READ_REFRESH_RATE,
  SIM_EVENT_RELEASE_DISPLAY_FACTORY,
  SIM_EVENT_RELEASE_DISPLAY_INFORMATION,
  SIM_EVENT_RELEASE_DISPLAY_MODE,
  SIM_EVENT_COUNT
} sim_event;

/* The install path as `count` UTF-16 units, or the null string. */
UWPSIM_API void sim_set_install_path(const wchar_t* units, uint32_t count);
UWPSIM_API void sim_set_null_install_path(void);
/* Whether the package offers IPackage8 (default 1). Without it, as on Windows
 * 10 before version 2004, the request answers E_NOINTERFACE and the folder
 * of InstalledLocation has the same path. */
UWPSIM_API void sim_set_package8_offered(int offered);
/* Whether each install path handed out lies right before a no-access page
 * (default 0): the zero that follows its counted length is the last readable
 * unit, so reading it is allowed and anything past it faults. */
UWPSIM_API void sim_set_guarded_strings(int guarded);
/* `result` < 0: the step fails with it; 0: it succeeds (the default); > 0: it
 * succeeds with that success code (S_FALSE, say). */
UWPSIM_API void sim_fail(sim_step step, int32_t result);
/* The calling thread's next request of `step` fails with `result` (< 0), or
 * gives no object (0); other threads and later requests are not touched. */
UWPSIM_API void sim_fail_next_on_this_thread(sim_step step, int32_t result);
/* Whether that failure is still waiting for its request. */
UWPSIM_API int sim_armed_on_this_thread(void);
UWPSIM_API void sim_disarm_this_thread(void);
/* The factory (IActivationFactory) the simulated runtime handed out last for
 * SIM_OBJECT_PACKAGE_FACTORY or SIM_OBJECT_DISPLAY_FACTORY. */
UWPSIM_API void* sim_newest_factory(sim_object object);
/* The first `successes` requests of the step from now on succeed, the
 * later ones fail with `result`. */
UWPSIM_API void sim_fail_after(sim_step step, int32_t result, uint32_t successes);
/* The step succeeds and gives no object (after `successes` that do). */
UWPSIM_API void sim_no_object(sim_step step);
UWPSIM_API void sim_no_object_after(sim_step step, uint32_t successes);
typedef struct sim_display_mode {
  uint32_t width;
  uint32_t height;
  double refresh_rate;
} sim_display_mode;
/* The n-th GetCurrentDisplayMode asked of one display information object
 * gives modes[n % count]. Default: one mode, 3840 x 2160 at 60000/1001 Hz. */
UWPSIM_API void sim_set_display_modes(const sim_display_mode* modes, uint32_t count);
/* Adds the serial number (from 1) of the display information object that
 * gave a mode to its width and height, so a test can tell which
 * GetForCurrentView a value came from. */
UWPSIM_API void sim_set_tagged_modes(int tagged);
/* Every mode the calling thread is given is `mode` (null: the scenario's). */
UWPSIM_API void sim_set_display_mode_on_this_thread(const sim_display_mode* mode);
/* The calling thread's next request of `step` waits until sim_release_held()
 * (10 s at most); another thread can wait until it does. */
UWPSIM_API void sim_hold_next_on_this_thread(sim_step step);
UWPSIM_API int sim_wait_until_held(void);
/* The calling thread's next release that frees an object of that kind
 * returns with the trap flag set: from then on the thread raises a
 * single-step exception after each instruction, until a handler clears the
 * flag. A test steps through what the library does next. */
UWPSIM_API void sim_trap_after_freeing_on_this_thread(sim_object object);
UWPSIM_API void sim_release_held(void);
/* GetForCurrentView answers only on the thread with this id, the one that
 * owns the app's view, and fails with 0x80070490 (element not found) on
 * every other; 0 (the default): on every thread. */
UWPSIM_API void sim_set_view_thread(uint32_t thread_id);
UWPSIM_API void sim_set_agile(int agile);                /* default 1 */
UWPSIM_API void sim_set_require_apartment(int required); /* default 1: 0x800401F0 without one */
UWPSIM_API void sim_set_answers(sim_path path,
                                int answers); /* default 1; 0: class not registered */
/* A failing request leaves a report of its own on the thread: a refused
 * activation, a failing request past the factory, and the package's refusal
 * of IPackage8 when it does not offer it. Every report is of the runtime's
 * richer kind (IErrorInfo and IRestrictedErrorInfo), and its GetErrorDetails
 * gives the failing result code. */
UWPSIM_API void sim_set_failure_reports(int reports);
/* Leaves on the calling thread such a report of a failure with `code`,
 * whose description is `description` (at most 63 units), as Windows' error
 * reporting does for RoOriginateLanguageException; it counts among the live
 * SIM_OBJECT_ERROR_REPORT references. */
UWPSIM_API void sim_leave_report(int32_t code, const wchar_t* description);
/* Activations from now on wait (up to 10 s) until this many have begun. */
UWPSIM_API void sim_set_activation_rendezvous(int32_t count);

/* From now on the uncounted platform, for benchmarks. What it leaves out is
 * the counting: the package, the folder, the factories, the display objects
 * are shared objects handed out again and again, never counted or freed;
 * nothing is recorded and no last-error value is set. What it keeps is what
 * every runtime must do: each InstalledPath and Path is a new string that
 * the caller owns and deletes. The install path is taken as it is now; the
 * display mode is the first one. Counters and events stop. */
UWPSIM_API void sim_set_uncounted(void);

/* Factory requests that reached `path`, and factories it handed out. */
UWPSIM_API uint32_t sim_activation_requests(sim_path path);
UWPSIM_API uint32_t sim_activations(sim_path path);
UWPSIM_API uint32_t sim_count(sim_event event);
UWPSIM_API int32_t sim_live_references(sim_object object);
/* Copies up to `capacity` events from the start; returns how many there were. */
UWPSIM_API uint32_t sim_events(sim_event* events, uint32_t capacity);
UWPSIM_API void sim_clear_events(void);

/* The libraries named after the classes' namespaces, beside the programs. */
typedef enum sim_library {
  SIM_LIBRARY_WINDOWS,               /* Windows.dll */
  SIM_LIBRARY_APPLICATION_MODEL,     /* Windows.ApplicationModel.dll */
  SIM_LIBRARY_GRAPHICS,              /* Windows.Graphics.dll */
  SIM_LIBRARY_GRAPHICS_DISPLAY,      /* Windows.Graphics.Display.dll */
  SIM_LIBRARY_GRAPHICS_DISPLAY_CORE, /* Windows.Graphics.Display.Core.dll */
  SIM_LIBRARY_COUNT
} sim_library;
typedef enum sim_library_role {
  SIM_LIBRARY_ANSWERS, /* supplies both classes' factories (the default) */
  SIM_LIBRARY_REFUSES, /* loads, and answers "class not registered" */
  SIM_LIBRARY_ABSENT   /* fails to load, as a library that is not there */
} sim_library_role;
UWPSIM_API void sim_set_library_role(sim_library library, sim_library_role role);
/* Copies up to `capacity` of the libraries asked, in order; returns how many
 * there were. A library is asked when it is loaded or asked for a factory. */
UWPSIM_API uint32_t sim_libraries_asked(sim_library* asked, uint32_t capacity);

/* Entries for the namespace DLLs, which only forward here. */
UWPSIM_API int sim_library_attach(sim_library library);
UWPSIM_API int32_t __stdcall sim_library_get_activation_factory(sim_library library,
                                                                void* class_name, void** factory);

#ifdef __cplusplus
}
#endif

#endif
