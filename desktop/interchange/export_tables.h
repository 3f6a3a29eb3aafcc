// The grid writers of File > Export and the command-line conversions: the HTML page and the
// word-processor (RTF) document, both from a database window's grid as filled for output, one row at a
// time (each picture drawn by the model as its row is written, kept nowhere).
//
// Files are written under a temporary name beside the target (through the engine's file system) and
// renamed over it when complete and on the disk.
#pragma once

#include <QString>
#include <functional>

#include "file_replace.h"

namespace corvalin {

class RecordListModel;

// A page (windows-1252) with `title` and one table: the header row, then one row per grid row; line
// breaks as <br>, Check-Box cells as disabled check boxes, pictures as embedded PNG images. The model
// must be filled for output kind 4. False with the reason in *message.
//
// Both writers take an ExportControl (file_replace.h): its `step` gets the number of grid rows written
// so far, and false stops the writer; once the whole file is written and on the disk, just before it
// takes its name, its `beforeName` may still stop it. Stopped: false with *message empty, no file left
// (an existing one stays as it was).
bool ExportHtmlTable(const QString& path, const RecordListModel& model, const QString& title, QString* message,
                     const ExportControl& control = {});
// An RTF document with one table row per grid row (no header row), pictures embedded as PNG; where the
// columns cannot all stand half an inch wide on a landscape page, each grid row becomes a table of its
// own instead, one row per column with the column's name beside the value. The model must be filled for
// output kind 5. False with the reason in *message.
bool ExportRtfTable(const QString& path, const RecordListModel& model, QString* message,
                    const ExportControl& control = {});

}  // namespace corvalin
