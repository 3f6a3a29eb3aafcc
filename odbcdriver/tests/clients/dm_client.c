/* A C client of the driver through unixODBC's driver manager, as an ODBC 3 application: data sources
   made with SQLConfigDataSource (the installer reaches the driver's ConfigDSN through Setup=), connecting
   by name and by connection text, driver information, connection attributes, transactions, statement
   handles, diagnostics, and connections used by several threads at once. Prints one line per check and a
   closing count. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

/* Totals printed at the end; the exit status depends on failed. */
static int passed = 0, failed = 0;

/* Counts one check and prints one line; detail is printed only on failure and may be NULL. */
static void Check(int ok, const char* what, const char* detail) {
  if (ok) {
    ++passed;
    printf("ok: %s\n", what);
  } else {
    ++failed;
    printf("FAILED: %s %s\n", what, detail ? detail : "");
  }
}

/* Compares the full texts, but the detail shown is cut to 600 bytes. */
static void CheckText(const char* what, const char* got, const char* expected) {
  char detail[600];
  snprintf(detail, sizeof detail, "(got \"%s\", expected \"%s\")", got, expected);
  Check(strcmp(got, expected) == 0, what, detail);
}

/* Returns a static buffer, so each result must be used before the next InfoText call; a failed
   SQLGetInfo yields the marker <error> instead. */
static const char* InfoText(SQLHDBC dbc, SQLUSMALLINT type) {
  static char buffer[300];
  SQLSMALLINT length = 0;
  buffer[0] = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, type, buffer, sizeof buffer, &length))) return "<error>";
  return buffer;
}

/* The first diagnostic record of a handle: its SQLSTATE into state, its text into message. */
static void FirstDiagnostic(SQLSMALLINT type, SQLHANDLE handle, char* state, char* message, int size) {
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  /* Emptied first, so with no diagnostic record both compare as empty strings. */
  state[0] = message[0] = 0;
  SQLGetDiagRec(type, handle, 1, (SQLCHAR*)state, &native, (SQLCHAR*)message, (SQLSMALLINT)size, &length);
}

static const char* Stored(const char* dsn, const char* key, UWORD mode) {
  static char value[300];
  SQLSetConfigMode(mode);
  value[0] = 0;
  SQLGetPrivateProfileString(dsn, key, "<none>", value, sizeof value, "ODBC.INI");
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return value;
}

/* Each of 20 rounds allocates a connection on the shared environment and connects by connection
   text. A problem counts when SQL_DATABASE_NAME is not the given path or SQL_DRIVER_VER does not
   fail. The count returns cast to a pointer, with 1 for a failed allocation. */
static void* ThreadWork(void* arg) {
  SQLHENV env = (SQLHENV)arg;
  long bad = 0;
  for (int round = 0; round < 20; ++round) {
    SQLHDBC dbc = NULL;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) return (void*)1;
    char text[200];
    /* Each round names another folder, e.g. /thread/3, which SQL_DATABASE_NAME must echo back. */
    snprintf(text, sizeof text, "DRIVER={Corvalin Driver (*.pdb)};DefaultPath=/thread/%d", round);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, NULL, (SQLCHAR*)text, SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT)))
      ++bad;
    char name[300];
    SQLSMALLINT length;
    snprintf(text, sizeof text, "/thread/%d", round);
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DATABASE_NAME, name, sizeof name, &length)) || strcmp(name, text))
      ++bad;
    /* Any result other than SQL_ERROR counts, matching the HYC00 refusal checked in main. */
    if (SQLGetInfo(dbc, SQL_DRIVER_VER, name, sizeof name, &length) != SQL_ERROR) ++bad;
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
  return (void*)bad;
}

int main(void) {
  const char* driver = "Corvalin Driver (*.pdb)";
  char state[6], message[600];

  /* Data sources through the installer and the driver's ConfigDSN. */
  Check(SQLConfigDataSource(NULL, ODBC_ADD_DSN, driver,
                            "DSN=dmclient\0Description=C client\0DefaultPath=/data/c\0Password=pw\0\0"),
        "SQLConfigDataSource adds a user data source", NULL);
  CheckText("its DefaultPath is stored", Stored("dmclient", "DefaultPath", ODBC_BOTH_DSN), "/data/c");
  /* Read from the user file only, so the password is shown to sit in the user's ODBC.INI. */
  CheckText("its password is stored in the user's file", Stored("dmclient", "Password", ODBC_USER_DSN), "pw");
  struct stat st;
  /* ODBCINI names the user file, which must have mode 0600: read and write for its owner only. */
  const char* userFile = getenv("ODBCINI");
  Check(userFile && stat(userFile, &st) == 0 && (st.st_mode & 0777) == 0600,
        "the user's file is private to its owner", NULL);
  Check(SQLConfigDataSource(NULL, ODBC_ADD_SYS_DSN, driver, "DSN=dmsystem\0DefaultPath=/data/s\0Password=pw\0\0"),
        "SQLConfigDataSource adds a system data source", NULL);
  CheckText("the system data source's DefaultPath", Stored("dmsystem", "DefaultPath", ODBC_SYSTEM_DSN), "/data/s");
  /* The system data source is expected to hold no password value even though one was given. */
  CheckText("the system data source keeps no password", Stored("dmsystem", "Password", ODBC_SYSTEM_DSN), "");

  /* Connecting by name. */
  SQLHENV env = NULL;
  SQLHDBC dbc = NULL;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  SQLRETURN rc = SQLConnect(dbc, (SQLCHAR*)"dmclient", SQL_NTS, (SQLCHAR*)"user", SQL_NTS, (SQLCHAR*)"x", SQL_NTS);
  Check(SQL_SUCCEEDED(rc), "SQLConnect by data source name", NULL);

  CheckText("SQL_DBMS_NAME", InfoText(dbc, SQL_DBMS_NAME), "Corvalin");
  CheckText("SQL_DBMS_VER", InfoText(dbc, SQL_DBMS_VER), "01.00");
  CheckText("SQL_DRIVER_ODBC_VER", InfoText(dbc, SQL_DRIVER_ODBC_VER), "02.10");
  CheckText("SQL_DRIVER_NAME", InfoText(dbc, SQL_DRIVER_NAME), "libodbccvl.so");
  CheckText("SQL_DATA_SOURCE_NAME", InfoText(dbc, SQL_DATA_SOURCE_NAME), "dmclient");
  CheckText("SQL_DATABASE_NAME", InfoText(dbc, SQL_DATABASE_NAME), "/data/c");
  /* SQL_CATALOG_TERM is the ODBC 3 name of the information the label calls SQL_QUALIFIER_TERM. */
  CheckText("SQL_QUALIFIER_TERM", InfoText(dbc, SQL_CATALOG_TERM), "directory");
  SQLUSMALLINT small = 99;
  /* SQL_TXN_CAPABLE is a 16-bit value; the 99 preset makes an unwritten result fail. */
  SQLGetInfo(dbc, SQL_TXN_CAPABLE, &small, sizeof small, NULL);
  Check(small == SQL_TC_NONE, "SQL_TXN_CAPABLE is none", NULL);

  char buffer[300];
  rc = SQLGetInfo(dbc, SQL_DRIVER_VER, buffer, sizeof buffer, NULL);
  FirstDiagnostic(SQL_HANDLE_DBC, dbc, state, message, sizeof message);
  Check(rc == SQL_ERROR && strcmp(state, "HYC00") == 0 &&
            strstr(message, "[Corvalin][Corvalin ODBC Driver] Optional feature not implemented."),
        "SQL_DRIVER_VER is refused with HYC00", message);

  /* Attributes mapped onto the driver's connection options. */
  rc = SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "/data/other", SQL_NTS);
  Check(SQL_SUCCEEDED(rc), "setting the current catalog", NULL);
  /* Setting the current catalog changes the database name SQLGetInfo reports. */
  CheckText("SQL_DATABASE_NAME follows it", InfoText(dbc, SQL_DATABASE_NAME), "/data/other");
  SQLINTEGER length = 0;
  buffer[0] = 0;
  SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, buffer, sizeof buffer, &length);
  CheckText("the current catalog reads back", buffer, "/data/other");
  rc = SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  FirstDiagnostic(SQL_HANDLE_DBC, dbc, state, message, sizeof message);
  /* Turning autocommit off succeeds with the 01S02 warning, option value changed. */
  Check(rc == SQL_SUCCESS_WITH_INFO && strcmp(state, "01S02") == 0, "autocommit off is not honoured", state);
  /* The return is not used; the effect is read through SQL_DATA_SOURCE_READ_ONLY. */
  rc = SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, (SQLPOINTER)SQL_MODE_READ_ONLY, 0);
  CheckText("read-only access mode", InfoText(dbc, SQL_DATA_SOURCE_READ_ONLY), "Y");

  /* Commit succeeds although SQL_TXN_CAPABLE reports none; rollback is refused with HYC00. */
  Check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT) == SQL_SUCCESS, "commit", NULL);
  rc = SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
  FirstDiagnostic(SQL_HANDLE_DBC, dbc, state, message, sizeof message);
  Check(rc == SQL_ERROR && strcmp(state, "HYC00") == 0 &&
            strstr(message, "Transaction methods other than COMMIT not supported."),
        "rollback is refused", message);

  SQLHSTMT stmt = NULL;
  Check(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)), "a statement handle", NULL);
  Check(SQLFreeStmt(stmt, SQL_CLOSE) == SQL_SUCCESS, "closing a statement that never ran", NULL);

  /* A number read into a C type that cannot hold it is refused, nothing written; one that fits arrives. */
  Check(SQL_SUCCEEDED(SQLGetTypeInfo(stmt, SQL_LONGVARBINARY)) && SQL_SUCCEEDED(SQLFetch(stmt)),
        "the type information of SQL_LONGVARBINARY", NULL);
  /* Presets 7 and -99 show that a refused conversion writes neither the value nor the indicator. */
  SQLUSMALLINT unsignedSmall = 7;
  SQLSMALLINT signedSmall = 0;
  SQLLEN indicator = -99;
  /* Column 2 of the type row is DATA_TYPE, -4 for SQL_LONGVARBINARY, which no unsigned short
     holds, hence 22003. */
  rc = SQLGetData(stmt, 2, SQL_C_USHORT, &unsignedSmall, sizeof unsignedSmall, &indicator);
  FirstDiagnostic(SQL_HANDLE_STMT, stmt, state, message, sizeof message);
  Check(rc == SQL_ERROR && strcmp(state, "22003") == 0 && unsignedSmall == 7 && indicator == -99,
        "DATA_TYPE -4 as SQL_C_USHORT is out of range", message);
  rc = SQLGetData(stmt, 2, SQL_C_SSHORT, &signedSmall, sizeof signedSmall, &indicator);
  Check(rc == SQL_SUCCESS && signedSmall == SQL_LONGVARBINARY, "DATA_TYPE as SQL_C_SSHORT", NULL);
  unsigned char tiny = 7;
  /* Column 3 is COLUMN_SIZE, 2000, beyond the 255 an unsigned tiny int holds; as an unsigned short
     it arrives whole. */
  rc = SQLGetData(stmt, 3, SQL_C_UTINYINT, &tiny, sizeof tiny, &indicator);
  FirstDiagnostic(SQL_HANDLE_STMT, stmt, state, message, sizeof message);
  Check(rc == SQL_ERROR && strcmp(state, "22003") == 0 && tiny == 7, "COLUMN_SIZE 2000 as SQL_C_UTINYINT", message);
  rc = SQLGetData(stmt, 3, SQL_C_USHORT, &unsignedSmall, sizeof unsignedSmall, &indicator);
  Check(rc == SQL_SUCCESS && unsignedSmall == 2000, "COLUMN_SIZE as SQL_C_USHORT", NULL);
  SQLFreeStmt(stmt, SQL_CLOSE);
  Check(SQLFreeHandle(SQL_HANDLE_STMT, stmt) == SQL_SUCCESS, "freeing the statement", NULL);
  Check(SQLDisconnect(dbc) == SQL_SUCCESS, "SQLDisconnect", NULL);

  /* Connecting by connection text, with the text handed back. */
  SQLCHAR out[300];
  SQLSMALLINT outLength = 0;
  rc = SQLDriverConnect(dbc, NULL, (SQLCHAR*)"DRIVER={Corvalin Driver (*.pdb)};DefaultPath=/data/d", SQL_NTS, out,
                        sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
  Check(SQL_SUCCEEDED(rc), "SQLDriverConnect by driver name", NULL);
  CheckText("its DefaultPath", InfoText(dbc, SQL_DATABASE_NAME), "/data/d");
  /* Without a DSN key the data source name is empty. */
  CheckText("no data source name", InfoText(dbc, SQL_DATA_SOURCE_NAME), "");
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);

  /* Several threads, each on its own connections. */
  pthread_t threads[6];
  /* Six threads share env, each creating its own connections in ThreadWork. */
  for (int i = 0; i < 6; ++i) pthread_create(&threads[i], NULL, ThreadWork, env);
  long bad = 0;
  for (int i = 0; i < 6; ++i) {
    void* result = NULL;
    pthread_join(threads[i], &result);
    /* Each thread's problem count comes back as its exit value and is summed. */
    bad += (long)result;
  }
  Check(bad == 0, "connections on six threads at once", NULL);
  SQLFreeHandle(SQL_HANDLE_ENV, env);

  Check(SQLConfigDataSource(NULL, ODBC_REMOVE_DSN, driver, "DSN=dmclient\0\0"), "removing the data source", NULL);
  CheckText("it is gone", Stored("dmclient", "DefaultPath", ODBC_BOTH_DSN), "<none>");

  printf("%d passed, %d failed\n", passed, failed);
  /* Exit status 1 if any check failed. */
  return failed ? 1 : 0;
}
