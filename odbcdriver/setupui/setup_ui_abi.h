// The plain C interface between the driver and its dialog library (libodbccvl_setupui.so). The driver
// links no Qt: it loads the dialog library from its own folder on first need, looks these names up and
// calls them. Texts cross as NUL-ended bytes (UTF-8, as file paths are); every call is safe on any
// thread and returns at once with "cancelled" when no dialog can be shown.
#ifndef ODBCCVL_SETUP_UI_ABI_H_
#define ODBCCVL_SETUP_UI_ABI_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever a call or struct below changes; the driver refuses a library of another version.
#define ODBCCVL_SETUP_UI_VERSION 1

// Each buffer holds its edit's longest text in UTF-8 and a NUL.
#define ODBCCVL_SETUP_TEXT_SIZE 1040

// The values the set-up dialog shows and, after OK, stores.
typedef struct OdbccvlSetupValues {
  char dsn[ODBCCVL_SETUP_TEXT_SIZE];
  char description[ODBCCVL_SETUP_TEXT_SIZE];
  char default_path[ODBCCVL_SETUP_TEXT_SIZE];
  char default_file[ODBCCVL_SETUP_TEXT_SIZE];
  char password[ODBCCVL_SETUP_TEXT_SIZE];
  // The installer's test of a data source name: non-zero when `name` may be used.
  int (*valid_name)(const char* name);
} OdbccvlSetupValues;

// ODBCCVL_SETUP_UI_VERSION of the library.
typedef int (*OdbccvlSetupUiVersionFunction)(void);
// The set-up dialog over *values: 1 after OK (values replaced), 0 after Cancel or when no dialog could
// be shown (values untouched).
typedef int (*OdbccvlSetupDialogFunction)(OdbccvlSetupValues* values);
// The database password prompt: 1 after OK with the typed text (at most 255 characters) in `answer`,
// 0 after Cancel or when no dialog could be shown.
typedef int (*OdbccvlPasswordDialogFunction)(char* answer, size_t answer_size);
// The stop sound, when a GUI is running; nothing otherwise.
typedef void (*OdbccvlBeepFunction)(void);

#ifdef __cplusplus
}
#endif

#endif  // ODBCCVL_SETUP_UI_ABI_H_
