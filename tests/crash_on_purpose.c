/* Crashes at once with a write through a null pointer: the harness must
 * report this program as failed, every time. */
int main(void) {
  volatile int* volatile nowhere = 0;
  *nowhere = 1;
  return 0;
}
