// The engine's own layers below the database handle (CorvalinPDB): the file reader and writer, the
// record table, the recalculation and the field cipher. Only the engine's sources and its tests are
// built with CORVALIN_ENGINE_INTERNAL defined; a program works through the handle and the engine's
// public headers, and BuildFiles.EngineInternalHeaders names any file outside engine/ that includes one
// of these.
#pragma once

#ifndef CORVALIN_ENGINE_INTERNAL
#error "engine/internal/ holds the engine's own layers: include the engine's public headers instead"
#endif
