/* Lets a test objective tell the test what happened to it, through a file. */
#ifndef POWELL_TEST_REPORT_FILE_H
#define POWELL_TEST_REPORT_FILE_H

#include <stdio.h>
#include <stdlib.h>

/* Writes text, with fopen's mode ("w", "ab", ...), to the file that the
 * environment variable names; does nothing when it names none. */
static void writeReport(const char* variable, const char* mode, const char* text) {
  const char* path = getenv(variable);
  if (path == NULL) {
    return;
  }
  FILE* file = fopen(path, mode);
  if (file != NULL) {
    fputs(text, file);
    fclose(file);
  }
}

#endif
