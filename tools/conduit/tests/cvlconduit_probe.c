/* Loads libcvlconduit.so as an installation program would (dlopen, dlsym) and calls each export in
 * the scratch set-up its caller made: CORVALIN_REGISTRY, XDG_DATA_HOME and an empty folder EMPTY_DIR.
 * Prints one line per call with its result; exit 1 when the library or a name is missing.
 *   cvlconduit_probe LIBRARY EMPTY_DIR */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

typedef int32_t (*TextCall)(uint32_t, int32_t*, const char*);
typedef int32_t (*UserCall)(uint32_t, uint32_t*, char*);
typedef int32_t (*PlainCall)(void);

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  const char* names[] = {"TidewellSimpleSetup", "TidewellSimpleDirSetup", "TidewellAdvancedSetup",
                         "GetPalmUser",         "InstallPalmDatabase",    "DeleteVeltraneEntries"};
  void* calls[6];
  for (int i = 0; i < 6; ++i) {
    calls[i] = dlsym(library, names[i]);
    if (!calls[i]) {
      fprintf(stderr, "no %s\n", names[i]);
      return 1;
    }
  }
  char path[4096];
  snprintf(path, sizeof path, "%s/missing.pdb", argv[2]);
  int32_t value = 0;
  printf("TidewellSimpleDirSetup %d\n", ((TextCall)calls[1])(0, &value, argv[2]));
  printf("TidewellAdvancedSetup %d\n", ((TextCall)calls[2])(0, &value, path));
  printf("TidewellSimpleSetup %d\n", ((TextCall)calls[0])(0, &value, path));
  uint32_t index = 0;
  char name[2000] = "untouched";
  printf("GetPalmUser %d %s\n", ((UserCall)calls[3])(0, &index, name), name);
  int32_t user = 0;
  printf("InstallPalmDatabase %d\n", ((TextCall)calls[4])(0, &user, path));
  printf("DeleteVeltraneEntries %d\n", ((PlainCall)calls[5])());
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  /* The leak check at exit would take what the closed library's statics hold for leaks. */
  return 0;
#endif
#endif
  dlclose(library);
  return 0;
}
