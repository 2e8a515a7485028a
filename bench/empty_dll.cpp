// An otherwise empty DLL with the library's image frame and settings, for the
// cost of loading and unloading an image like it.
extern "C" __declspec(dllexport) void empty_export(void) {}
