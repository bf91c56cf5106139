/* Preloaded into the tool by the transcript tests (LD_PRELOAD). Appends a
 * line for every dlopen and dlclose to the file named by POWELL_TRACE_FILE,
 * and "main returned" when main has returned, before any exit handler or
 * static destructor runs; so a test sees how often a library was loaded and
 * released, and that the release came before the process began to exit. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Handles the tool may hold at once, with the path each was opened by. */
enum { maxHandles = 16, maxPath = 512 };
static void* handles[maxHandles];
static char paths[maxHandles][maxPath];

static void appendTrace(const char* line) {
  const char* path = getenv("POWELL_TRACE_FILE");
  if (path == NULL) {
    return;
  }
  const int file = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (file >= 0) {
    const ssize_t written = write(file, line, strlen(line));
    (void)written;
    close(file);
  }
}

typedef int (*MainFunction)(int, char**, char**);
static MainFunction tracedMain;

static int mainThenMark(int argc, char** argv, char** environment) {
  const int status = tracedMain(argc, argv, environment);
  appendTrace("main returned\n");
  return status;
}

/* The C library calls main from here; wrapping main shows when it returns. */
int __libc_start_main(MainFunction mainFunction, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*loaderFini)(void), void* stackEnd) {
  int (*next)(MainFunction, int, char**, void (*)(void), void (*)(void), void (*)(void), void*) = NULL;
  *(void**)&next = dlsym(RTLD_NEXT, "__libc_start_main");  /* the POSIX idiom for a function address */
  tracedMain = mainFunction;
  return next(mainThenMark, argc, argv, init, fini, loaderFini, stackEnd);
}

static const char* pathOf(void* handle) {
  for (int i = 0; i < maxHandles; ++i) {
    if (handles[i] == handle) {
      return paths[i];
    }
  }
  return "(unknown handle)";
}

static void remember(void* handle, const char* path) {
  for (int i = 0; i < maxHandles; ++i) {
    if (handles[i] == NULL || handles[i] == handle) {
      handles[i] = handle;
      snprintf(paths[i], maxPath, "%s", path);
      return;
    }
  }
}

void* dlopen(const char* path, int mode) {
  void* (*next)(const char*, int) = NULL;
  *(void**)&next = dlsym(RTLD_NEXT, "dlopen");
  void* handle = next(path, mode);
  char line[maxPath + 32];
  snprintf(line, sizeof line, "dlopen %s %s\n", path == NULL ? "(null)" : path, handle == NULL ? "failed" : "loaded");
  appendTrace(line);
  if (handle != NULL && path != NULL) {
    remember(handle, path);
  }
  return handle;
}

int dlclose(void* handle) {
  int (*next)(void*) = NULL;
  *(void**)&next = dlsym(RTLD_NEXT, "dlclose");
  char line[maxPath + 32];
  snprintf(line, sizeof line, "dlclose %s\n", pathOf(handle));
  appendTrace(line);
  return next(handle);
}
