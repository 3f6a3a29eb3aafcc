/* A sample External field plug-in. What it does is chosen by the field's default value:
 *   "stamp"   writes "<event>:<record>:<field name>:<database>" into the text of the field whose number is
 *             the field's first token value, upper-cases every other Text field, sets changed and returns 1;
 *   "noflag"  changes the texts the same way but leaves changed at 0 and returns 1;
 *   "ret0"    changes the texts and sets changed but returns 0;
 *   "grow"    writes a text longer than the target's buffer would allow, cut to the buffer size.
 * SAVE is exported twice (with and without the underscore) so the lookup order shows; SELECT only without
 * the underscore. CONFIGEXTERNAL configures when the default value starts with "cfg". */
#include <stdio.h>
#include <string.h>

#include "corvalin_external.h"

int32_t PlugInInit(ExternalFieldBlock* b) __asm__("_INITEXTERNAL");
int32_t PlugInSaveUnderscore(ExternalFieldBlock* b) __asm__("_SAVEEXTERNAL");
int32_t PlugInSavePlain(ExternalFieldBlock* b) __asm__("SAVEEXTERNAL");
int32_t PlugInSelect(ExternalFieldBlock* b) __asm__("SELECTEXTERNAL");
int32_t PlugInConfig(ExternalConfigBlock* b) __asm__("_CONFIGEXTERNAL");

static void PutText(ExternalFieldBlock* b, int field, const char* text) {
  if (field < 0 || field >= CORVALIN_EXTERNAL_FIELDS || !b->texts[field] || b->sizes[field] <= 0) return;
  snprintf(b->texts[field], (size_t)b->sizes[field], "%s", text);
}

static int32_t Handle(ExternalFieldBlock* b, const char* event) {
  char mode[21];
  memcpy(mode, b->defaultValue, 20);
  mode[20] = '\0';
  int target = b->tokenValue0;
  if (strcmp(mode, "grow") == 0) {
    char big[600];
    memset(big, 'g', sizeof big - 1);
    big[sizeof big - 1] = '\0';
    PutText(b, target, big);
    b->changed = 1;
    return 1;
  }
  char line[200];
  const char* name = (target < CORVALIN_EXTERNAL_FIELDS) ? b->fieldNames[target] : "";
  snprintf(line, sizeof line, "%s:%d:%.20s:%.32s", event, (int)b->recordNumber, name, b->databaseName2);
  PutText(b, target, line);
  for (int j = 0; j < CORVALIN_EXTERNAL_FIELDS; ++j) {
    if (j == target || b->fieldTypes[j] != 1 || !b->texts[j]) continue;
    for (char* p = b->texts[j]; *p; ++p)
      if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
  }
  if (strcmp(mode, "noflag") == 0) return 1;
  b->changed = 1;
  if (strcmp(mode, "ret0") == 0) return 0;
  return 1;
}

int32_t PlugInInit(ExternalFieldBlock* b) { return Handle(b, "INIT"); }
int32_t PlugInSaveUnderscore(ExternalFieldBlock* b) { return Handle(b, "SAVE"); }
int32_t PlugInSavePlain(ExternalFieldBlock* b) { return Handle(b, "PLAINSAVE"); }
int32_t PlugInSelect(ExternalFieldBlock* b) { return Handle(b, "SELECT"); }

int32_t PlugInConfig(ExternalConfigBlock* b) {
  int configure = strncmp(b->defaultValue, "cfg", 3) == 0;
  b->length += 10;
  b->tokenValue0 = 7;
  char text[64] = {0};
  snprintf(text, sizeof text, "set %d %.20s %.20s", (int)b->field, b->databaseName,
           b->fieldNames[b->field % CORVALIN_EXTERNAL_FIELDS]);
  memcpy(b->defaultValue, text, sizeof b->defaultValue - 1);
  b->defaultValue[sizeof b->defaultValue - 1] = '\0';
  return configure;
}
