/* The interface an External field plug-in is built against: the data blocks the program passes to the
 * plug-in's four exported entry points and the names under which it looks them up.
 *
 * A plug-in is a shared object "<name>.so" exporting any of INITEXTERNAL, SAVEEXTERNAL, SELECTEXTERNAL
 * and CONFIGEXTERNAL (each also accepted with a leading underscore). Each takes a pointer to its block
 * and returns 0 when it did nothing. Plain C, so plug-ins can be written in C or C++. */
#ifndef CORVALIN_EXTERNAL_H
#define CORVALIN_EXTERNAL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CORVALIN_EXTERNAL_FIELDS 100
#define CORVALIN_EXTERNAL_NAME_SIZE 20
#define CORVALIN_EXTERNAL_DBNAME_SIZE 32

/* Event codes of the three record events. */
#define CORVALIN_EXTERNAL_INIT 32001   /* a record's defaults are applied on opening it for editing */
#define CORVALIN_EXTERNAL_SAVE 32002   /* an existing record is saved */
#define CORVALIN_EXTERNAL_SELECT 32003 /* the user activates the field */

/* The block of the three record events. Texts are Windows-1252 bytes. The plug-in may rewrite any field's
 * text (within its buffer size, terminator included) and then sets changed to non-zero and returns
 * non-zero. In a 32-bit build this is the classic 3,316-byte block; a 64-bit build keeps every member in
 * its order and widens the text pointers to 8 bytes, which moves sizes and changed back by 400 bytes. */
typedef struct ExternalFieldBlock {
  int32_t reserved0;      /* not set */
  int32_t length;         /* the field's length member */
  uint8_t tokenValue0;    /* the first byte of the field's token values */
  char defaultValue[20];  /* the first 20 bytes of the field's default value */
  uint8_t reserved29[11]; /* not set */
  int32_t field;          /* the field number, 0-99 */
  char databaseName[CORVALIN_EXTERNAL_DBNAME_SIZE];
  int32_t fieldTypes[CORVALIN_EXTERNAL_FIELDS];
  char fieldNames[CORVALIN_EXTERNAL_FIELDS][CORVALIN_EXTERNAL_NAME_SIZE];
  char databaseName2[CORVALIN_EXTERNAL_DBNAME_SIZE];
  int32_t recordNumber;
  char* texts[CORVALIN_EXTERNAL_FIELDS];   /* each field's display text in this record */
  int32_t sizes[CORVALIN_EXTERNAL_FIELDS]; /* the size of each text buffer */
  int32_t changed;                         /* 0 on entry; non-zero when the plug-in changed texts */
} ExternalFieldBlock;

/* The block of the configure call, made by the field editor. length, tokenValue0 and defaultValue are
 * in and out: they are taken back when CONFIGEXTERNAL returns non-zero. */
typedef struct ExternalConfigBlock {
  int32_t length;
  uint8_t tokenValue0;
  char defaultValue[30];
  uint8_t reserved35; /* not set */
  int32_t field;
  char databaseName[CORVALIN_EXTERNAL_DBNAME_SIZE];
  int32_t fieldTypes[CORVALIN_EXTERNAL_FIELDS];
  char fieldNames[CORVALIN_EXTERNAL_FIELDS][CORVALIN_EXTERNAL_NAME_SIZE];
} ExternalConfigBlock;

/* The exported entry points. */
typedef int32_t (*ExternalEventFunction)(ExternalFieldBlock* block);
typedef int32_t (*ExternalConfigFunction)(ExternalConfigBlock* block);

#ifdef __cplusplus
} /* extern "C" */

static_assert(offsetof(ExternalFieldBlock, length) == 4);
static_assert(offsetof(ExternalFieldBlock, tokenValue0) == 8);
static_assert(offsetof(ExternalFieldBlock, defaultValue) == 9);
static_assert(offsetof(ExternalFieldBlock, field) == 40);
static_assert(offsetof(ExternalFieldBlock, databaseName) == 44);
static_assert(offsetof(ExternalFieldBlock, fieldTypes) == 76);
static_assert(offsetof(ExternalFieldBlock, fieldNames) == 476);
static_assert(offsetof(ExternalFieldBlock, databaseName2) == 2476);
static_assert(offsetof(ExternalFieldBlock, recordNumber) == 2508);
static_assert(offsetof(ExternalFieldBlock, texts) == 2512);
static_assert(offsetof(ExternalFieldBlock, sizes) == 2512 + CORVALIN_EXTERNAL_FIELDS * sizeof(char*));
static_assert(offsetof(ExternalFieldBlock, changed) == 2912 + CORVALIN_EXTERNAL_FIELDS * sizeof(char*));
static_assert(sizeof(char*) != 4 || sizeof(ExternalFieldBlock) == 3316);
static_assert(offsetof(ExternalConfigBlock, tokenValue0) == 4);
static_assert(offsetof(ExternalConfigBlock, defaultValue) == 5);
static_assert(offsetof(ExternalConfigBlock, field) == 36);
static_assert(offsetof(ExternalConfigBlock, databaseName) == 40);
static_assert(offsetof(ExternalConfigBlock, fieldTypes) == 72);
static_assert(offsetof(ExternalConfigBlock, fieldNames) == 472);
static_assert(sizeof(ExternalConfigBlock) == 2472);
#endif

#endif /* CORVALIN_EXTERNAL_H */
