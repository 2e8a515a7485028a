/* uwpinfo-probe: asks the four questions once and prints what a host sees.
 *
 *   uwpinfo-probe [--scenario NAME] [FILE]
 *
 * FILE is the name looked up in the install folder (default
 * "Assets\\logo.png"). --scenario sets UWPSIM_SCENARIO for the simulated
 * runtime of the demo; on a device it has no effect. In the mode-switch
 * scenario the display is asked again after it switched modes. Exits 0 when
 * every query answered, 1 otherwise, 2 for an unknown scenario. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "uwpinfo.h"

static int answered = 0;
static int asked = 0;

static void show_path(const char* what, const char* buffer) {
  ++asked;
  /* Pre-set to the empty text: an empty result means the query did not answer
   * or the path did not fit in the buffer. */
  if (buffer[0] == '\0') {
    printf("  %-15s (no answer: the query failed or the path needs 1024 bytes or more)\n", what);
    return;
  }
  ++answered;
  printf("  %-15s %s  [%u bytes of UTF-8]\n", what, buffer, (unsigned)strlen(buffer));
}

/* The simulated devices of the demo, as the simulated runtime names them. */
static const char* const scenarios[] = {"console", "desktop",     "no-identity", "long-path",
                                        "uhd-120", "mode-switch", "build-17763"};
enum { scenario_count = sizeof scenarios / sizeof scenarios[0] };

static int known_scenario(const char* name) {
  for (int i = 0; i < scenario_count; ++i) {
    if (strcmp(name, scenarios[i]) == 0) {
      return 1;
    }
  }
  return 0;
}

static void print_scenarios(FILE* out) {
  for (int i = 0; i < scenario_count; ++i) {
    fprintf(out, "%s%s", i == 0 ? "" : " ", scenarios[i]);
  }
  fputc('\n', out);
}

static void show_display(const char* what, int came_back, const char* answer) {
  ++asked;
  if (!came_back) {
    printf("  %-15s (no answer: no HDMI display information here)\n", what);
    return;
  }
  ++answered;
  printf("  %-15s %s\n", what, answer);
}

static void show_display_mode(void) {
  /* Pre-set to 0, the header's way to tell a failure. A zero width can also be
   * what the platform reported; either way the probe has no size to show. */
  uint32_t width = 0;
  uint32_t height = 0;
  uwp_GetScreenSize(&width, &height);
  char answer[64];
  snprintf(answer, sizeof answer, "%u x %u raw pixels", (unsigned)width, (unsigned)height);
  show_display("screen size", width != 0, answer);

  const float rate = uwp_GetRefreshRate();
  snprintf(answer, sizeof answer, "%.2f Hz (the float %.17g)", (double)rate, (double)rate);
  show_display("refresh rate", rate != 0.0f, answer);
}

int main(int argc, char** argv) {
  const char* file = "Assets\\logo.png";
  const char* scenario = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--scenario") == 0 && i + 1 < argc) {
      scenario = argv[++i];
    } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      printf("usage: uwpinfo-probe [--scenario NAME] [FILE]\nscenarios: ");
      print_scenarios(stdout);
      return 0;
    } else {
      file = argv[i];
    }
  }
  if (scenario != NULL) {
    if (!known_scenario(scenario)) {
      fprintf(stderr, "uwpinfo-probe: unknown scenario '%s'; the scenarios are: ", scenario);
      print_scenarios(stderr);
      return 2;
    }
    SetEnvironmentVariableA("UWPSIM_SCENARIO", scenario);
  }
  printf("uwpinfo probe%s%s\n", scenario ? ", scenario " : "", scenario ? scenario : "");

  char path[UWPINFO_PATH_BUFFER_SIZE];
  path[0] = '\0';
  uwp_GetBundlePath(path);
  show_path("install folder", path);

  path[0] = '\0';
  uwp_GetBundleFilePath(path, file);
  show_path("file path", path);

  show_display_mode();
  if (scenario != NULL && strcmp(scenario, "mode-switch") == 0) {
    /* The size is held from the first answer; the rate is asked anew. */
    printf("after the display switched modes:\n");
    show_display_mode();
  }

  if (answered == asked) {
    printf("all %d queries answered\n", asked);
    return 0;
  }
  printf("%d of %d queries gave no answer\n", asked - answered, asked);
  return 1;
}
