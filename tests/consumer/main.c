/*
 * Prints the library's answers; exits 0 only with a path and a width.
 */
#include <stdio.h>

#include "uwpinfo.h"

int main(void) {
  char path[UWPINFO_PATH_BUFFER_SIZE];
  /* A failed query can leave the buffer unwritten. */
  path[0] = '\0';
  uwp_GetBundleFilePath(path, "game.dat");
  uint32_t width = 0, height = 0;
  uwp_GetScreenSize(&width, &height);
  printf("%s %ux%u %.2f\n", path, (unsigned)width, (unsigned)height, (double)uwp_GetRefreshRate());
  return path[0] != '\0' && width != 0 ? 0 : 1;
}
