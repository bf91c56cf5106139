/* Exports targetFunction as data, not code: the tool must refuse to call it. */
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
const double targetFunction[4] = {1.0, 2.0, 3.0, 4.0};
