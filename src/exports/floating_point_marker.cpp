// The MSVC-mode code generator marks every object that uses floating point
// with a reference to _fltused, which the C runtime defines; there is no C
// runtime here, and nothing reads the value.
extern "C" {
constinit int _fltused = 0;
}
