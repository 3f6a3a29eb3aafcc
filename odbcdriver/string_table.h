// The driver's string table: message texts and captions by number. Numbers 1-5 are the set-up dialogs'
// texts, 6 the prefix of every diagnostic message, 10000-10060 the diagnostic messages that
// CODBCObject::PostError formats (some carry printf arguments, "%s" or "%d").
#pragma once

namespace corvalin::odbc {

// String numbers used by name in the driver.
enum DriverStringId : int {
  kStrSelectPathTitle = 1,
  kStrSelectFileTitle = 2,
  kStrInvalidDataSourceName = 3,
  kStrInvalidFileName = 4,
  kStrInvalidPath = 5,
  kStrMessagePrefix = 6,

  kMsgOnlyCommit = 10000,
  kMsgNotImplemented = 10001,
  kMsgOutOfMemory = 10004,
  kMsgSequenceError = 10005,
  kMsgColumnOutOfRange = 10006,
  kMsgIndicatorRequired = 10007,
  kMsgCannotConvert = 10008,
  kMsgTruncated = 10009,
  kMsgCannotOpenFile = 10010,         // %s: why the file cannot be read, naming it (file_checks.h)
  kMsgSyntaxError = 10011,
  kMsgInputParametersOnly = 10013,
  kMsgFirstParserMessage = 10014,     // 10014-10039: lexer and parser messages
  kMsgLastParserMessage = 10039,
  kMsgOptionValueChanged = 10040,
  kMsgIncorrectPassword = 10041,
  kMsgOldFileVersion = 10043,
  kMsgOpenRefused = 10044,
  kMsgAccessRefused = 10045,          // %s: "adding", "editing" or "deleting"
  kMsgReadOnlyConnection = 10046,
  kMsgValueNotConvertible = 10047,    // %s: the field's column name
  kMsgNumberTooLong = 10048,          // %s: the field's column name
  kMsgTooManyRecords = 10049,
  kMsgPopupFull = 10050,              // %s: the field's column name
  kMsgRecordEncrypted = 10051,        // %d: the record index
  kMsgFileChanged = 10052,            // %s: the file's path
  kMsgSaveFailed = 10053,             // %s: the file's path, %s: the cause (the system's words)
  kMsgDateOutOfRange = 10054,         // %s: the field's column name
  kMsgTooLongToEncrypt = 10055,       // %s: the field's column name
  kMsgInvalidCursorState = 10056,
  kMsgStatementTooComplex = 10057,    // %d: the limit
  kMsgParameterCType = 10058,         // %s: the C type's name, %s: what to bind instead
  kMsgRecordsUnreadable = 10059,      // %s: the record indexes
  kMsgParameterNotConvertible = 10060,  // %d: the parameter's number
  kMsgUnstorableCharacter = 10061,    // %s: the field's column name, %s: the character (U+....)
  kMsgFileBusy = 10062,               // %s: the file's path
  kMsgParameterNotANumber = 10063,    // %d: the parameter's number, %s: its text
  kMsgFieldNotANumber = 10070,        // %s: the field's column name, %s: the text
  kMsgFieldOutOfRange = 10071,        // %s: the field's column name, %s: the value
  kMsgParameterOutOfRange = 10072,    // %d: the parameter's number, %s: its value
  kMsgTextCut = 10073,                // %s: the field's column name, %d: the characters kept
  kMsgFieldNotWhole = 10074,          // %s: the field's column name, %s: the value
  kMsgParameterNotWhole = 10075,      // %d: the parameter's number, %s: its value
  kMsgParameterRowRefused = 10076,    // %d: the row of the parameter array (from 1)
  kMsgParameterArraySelect = 10077,
  kMsgParameterArrayDataAtExecution = 10078,
  kMsgInvalidAttributeValue = 10079,
  kMsgParameterRowPrefix = 10080,     // %d: the row of the parameter array (from 1); the cause follows
  kMsgFieldNotADate = 10081,          // %s: the field's column name, %s: the value
  kMsgFieldNoSuchDate = 10082,        // %s: the field's column name, %s: the value
  kMsgParameterNotADate = 10083,      // %d: the parameter's number, %s: its text
  kMsgFieldKeepsLess = 10084,         // %s: the field's column name, %s: what the field keeps
  kMsgFieldEmptyDate = 10085,         // %s: the field's column name
  kMsgFieldNulCharacter = 10086,      // %s: the field's column name, %d: the character's place (from 1)
  kMsgFieldDateForTime = 10087,       // %s: the field's column name, %s: the value
  kMsgReadWarning = 10088,            // %s: the engine's sentence of what a reading left out, naming the file
  kMsgColumnValueCut = 10090,         // %d: the column's number, %s: its value
  kMsgColumnValueOutOfRange = 10091,  // %d: the column's number, %s: its value
  kMsgColumnNotOfType = 10092,        // %d: the column's number, %s: its value
  kMsgParameterOfField = 10093,       // %s: the field's column name, %s: the parameter's own refusal
  kMsgNoUniqueNumberLeft = 10094,     // %s: the field's column name
};

// The text of string `id`, or null when the table has no such string. The texts live as long as the
// process and are safe to read from any thread.
const char* DriverString(int id);

}  // namespace corvalin::odbc
