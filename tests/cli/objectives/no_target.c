/* A library that loads but exports no targetFunction. */
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
double otherFunction(const double* x, int n) {
  (void)n;
  return x[0];
}
