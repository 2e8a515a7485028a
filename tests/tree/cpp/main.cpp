#include <uwpinfo.h>

int main() { return 0; }
