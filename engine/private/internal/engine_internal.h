// The engine's own layers below the database handle (CorvalinPDB): the file reader and writer, the
// record table, the recalculation, the field cipher and the raw record writers' RecordAccess. They lie
// in engine/private/internal/, on the include path of the engine's sources and of the engine tests of
// those layers only (a PRIVATE include folder of corvalin_engine): a program that links the engine has
// engine/ on its path, where no "internal/..." header is found, and works through the handle and the
// engine's public headers. A header of these reached by another spelling ("private/internal/...",
// "../...") does not compile either: it must find itself as "internal/...", and the build must define
// CORVALIN_ENGINE_INTERNAL. BuildFiles.EngineInternalUnreachable compiles such programs and expects them
// to fail; BuildFiles.EngineInternalHeaders names any file outside engine/ that names one of these.
#pragma once

#ifndef CORVALIN_ENGINE_INTERNAL
#error "engine/private/internal/ holds the engine's own layers: include the engine's public headers instead"
#endif
#if !__has_include("internal/engine_internal.h")
#error "engine/private/internal/ is on the engine's own include path only: include the engine's public headers instead"
#endif
