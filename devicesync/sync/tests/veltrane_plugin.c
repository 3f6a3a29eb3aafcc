/* A stand-in for the sharing plug-in: answers as the control file named by $CORVALIN_TEST_VELTRANE tells
 * (line 1: the answer of InitializeSync and its text; line 2: the same for FinalizeSync, e.g. "5 busy")
 * and appends each call ("InitializeSync Bob 2000") to that file's ".calls" file. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Answer(const char* call, int line, const char* user, int size, char* buffer) {
  const char* control = getenv("CORVALIN_TEST_VELTRANE");
  if (!control) return 99;
  char calls[4096];
  snprintf(calls, sizeof calls, "%s.calls", control);
  FILE* log = fopen(calls, "a");
  if (log) {
    fprintf(log, "%s %s %d\n", call, user, size);
    fclose(log);
  }
  FILE* in = fopen(control, "r");
  if (!in) return 98;
  char text[512] = "";
  for (int i = 0; i < line; ++i)
    if (!fgets(text, sizeof text, in)) text[0] = '\0';
  fclose(in);
  text[strcspn(text, "\r\n")] = '\0';
  char* rest = strchr(text, ' ');
  snprintf(buffer, (size_t)size, "%s", rest ? rest + 1 : "");
  return atoi(text);
}

int InitializeSync(const char* user, int size, char* buffer) { return Answer("InitializeSync", 1, user, size, buffer); }
int FinalizeSync(const char* user, int size, char* buffer) { return Answer("FinalizeSync", 2, user, size, buffer); }
