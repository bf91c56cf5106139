/* The worked-case quadratic, counting its calls. When the library is
 * unloaded it writes "calls N" to the file named by POWELL_CALLS_FILE, so a
 * test can check how often the tool evaluated it. Built with SLOW_CALLS it
 * takes 2 ms a call, so that a run lasts long enough to be interrupted or to
 * reach a time limit. */
#include <stdio.h>

#include <powell/objective.h>

#include "report_file.h"

#if !defined(SLOW_CALLS)
static void pauseCall(void) {}
#elif defined(_WIN32)
#include <windows.h>
static void pauseCall(void) { Sleep(2); }
#else
#include <time.h>
static void pauseCall(void) {
  const struct timespec pause = {0, 2000000};
  nanosleep(&pause, NULL);
}
#endif

static long calls = 0;

double targetFunction(const double* x, int32_t n) {
  (void)n;
  ++calls;
  pauseCall();
  const double u = x[0] - 1.0;
  const double v = x[1] + 2.0;
  return u * u + 10.0 * (v * v) + x[0] * x[1];
}

static void reportCalls(void) {
  char text[32];
  snprintf(text, sizeof text, "calls %ld\n", calls);
  writeReport("POWELL_CALLS_FILE", "w", text);
}

#if defined(_WIN32)
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_DETACH) {
    reportCalls();
  }
  return TRUE;
}
#else
__attribute__((destructor)) static void onUnload(void) { reportCalls(); }
#endif
