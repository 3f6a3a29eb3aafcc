/* Marks the public entry points of a shared library built from the engine (the ODBC driver). Such a
 * library is compiled with hidden visibility and linked with a version script
 * (corvalin_add_shared_library, cmake/CorvalinSharedLibrary.cmake): a function is exported only when
 * it is defined with CORVALIN_EXPORT and its name stands in the library's exports file. Entry points
 * declared by a system header (the ODBC API) are defined between CORVALIN_EXPORTS_BEGIN and
 * CORVALIN_EXPORTS_END instead. */
#ifndef CORVALIN_EXPORT_H
#define CORVALIN_EXPORT_H

#define CORVALIN_EXPORT __attribute__((visibility("default")))
#define CORVALIN_EXPORTS_BEGIN _Pragma("GCC visibility push(default)")
#define CORVALIN_EXPORTS_END _Pragma("GCC visibility pop")

#endif /* CORVALIN_EXPORT_H */
