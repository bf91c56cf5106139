/* Appends "unloaded" to the file named by POWELL_TRACE_FILE when the tool
 * releases the library, so a test sees whether and when that happened. Built
 * with targetFunction (release_probe) and without (release_probe_no_target). */
#include <powell/objective.h>

#include "report_file.h"

#ifndef PROBE_WITHOUT_TARGET
double targetFunction(const double* x, int32_t n) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    sum += x[i] * x[i];
  }
  return sum;
}
#endif

#if defined(_WIN32)
#include <windows.h>
/* reserved is null for FreeLibrary and non-null when the process is ending. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  if (reason == DLL_PROCESS_DETACH) {
    writeReport("POWELL_TRACE_FILE", "ab", reserved == NULL ? "unloaded\n" : "unloaded at process exit\n");
  }
  return TRUE;
}
#else
__attribute__((destructor)) static void onUnload(void) { writeReport("POWELL_TRACE_FILE", "ab", "unloaded\n"); }
#endif
