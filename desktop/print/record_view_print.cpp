#include "record_view_print.h"

#include <QFile>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "display_text.h"
#include "filters.h"
#include "image_bits.h"
#include "image_control.h"
#include "links.h"
#include "pdb_format.h"
#include "print_surface.h"
#include "text_utils.h"

namespace corvalin {

const char RecordViewPrinter::kClosingLine[] = "----------------------------------------------------";

RecordViewPrinter::RecordViewPrinter(PrintSurface& surface, OpenLinkTarget openLink, ReleaseLinked releaseLinked)
    : surface_(surface), openLink_(std::move(openLink)), releaseLinked_(std::move(releaseLinked)) {}

bool RecordViewPrinter::BeginCopy(const QString& title) {
  printLine = 0;
  printPage = 0;
  pagePending_ = false;
  chain_.clear();
  if (!surface_.BeginDocument(title)) return false;
  h_ = std::max(1, surface_.TextHeight(QStringLiteral("Hi there!")));
  width_ = 7 * surface_.Resolution();
  return true;
}

void RecordViewPrinter::EndCopy() { surface_.EndDocument(); }

void RecordViewPrinter::PrintHeaderLine(const QByteArray& databaseName, const LocalTime& now) {
  char date[21];
  char time[21];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", now.month, now.day, now.year % 100);
  std::snprintf(time, sizeof time, "%02d:%02d", now.hour, now.minute);
  const QByteArray line =
      QByteArray("Corvalin Database: ") + databaseName + "   Printed: " + QByteArray(date) + ' ' + QByteArray(time);
  PrintTextLines(line, 0);
}

// ---- Records ----

void RecordViewPrinter::PrintRecordView(CorvalinPDB* database, uint32_t record, int depth) {
  if (!database || record >= database->GetRecordCount()) return;
  // A record met again further down its own chain of links is not printed a second time there.
  const auto onChain = std::make_pair(QByteArray(database->GetFilePath()).toLower().toStdString(), record);
  if (!chain_.insert(onChain).second) return;
  RecordBuffer copy = database->GetRecordCopy(record);
  if (!copy) {
    chain_.erase(onChain);
    return;
  }
  const uint32_t copySize = database->FullRecordSize();
  std::vector<char> text(kValueLimit + 1);
  for (int j = 0; j < kFieldCount; ++j) {
    const int field = database->GetInfo().fieldOrder[j];
    if (field >= kFieldCount) continue;
    const FieldDefinition& def = database->GetInfo().fields[field];
    switch (def.type) {
      case kFieldNotUsed:
        break;
      case kFieldImage:
        PrintImageField(copy.get(), copySize, database, field);
        break;
      case kFieldLink: {
        LinkFilter filter;
        CorvalinPDB* linked = openLink_ ? openLink_(field, database, &filter, record) : nullptr;
        if (!linked) break;
        int32_t position = -1;
        while (StepInLinkFilter(*linked, &position, 1, 0, filter) >= 0)
          PrintRecordView(linked, static_cast<uint32_t>(position), depth + 1);
        if (releaseLinked_) releaseLinked_(linked);
        break;
      }
      default:
        if (!def.exportFlag) break;
        text[0] = '\0';
        FormatFieldValue(*database, copy.get(), field, text.data(), text.size(), 1, 1, copySize);
        PrintFieldLine(QByteArray(def.name, static_cast<int>(strnlen(def.name, sizeof def.name))),
                       QByteArray(text.data()), depth);
        break;
    }
  }
  PrintWrappedLine(QByteArray(kClosingLine), depth);
  chain_.erase(onChain);
}

// ---- Pictures ----

void RecordViewPrinter::PrintImageField(const uint8_t* copy, uint32_t copySize, CorvalinPDB* database, int field) {
  (void)database;
  QImage picture = NewImageCanvas();
  int length = 0;
  const int offset = copy ? FieldOffsetAndLength(field, copy, copySize, &length) : -1;
  // Only a whole value is drawn; a record without one prints the empty control.
  if (offset >= 0 && length >= kImageValueSize) DrawImageField(&picture, copy + offset);
  // A picture that does not fit below the current line goes to the top of a new page.
  if (printLine > 0 && LineY(printLine) + 2 * picture.height() > surface_.PageHeight()) BreakPage();
  TurnPendingPage();
  const int y = LineY(printLine);
  PrintBitmap(picture, kLineX, y);
  printLine += kPictureAdvance / h_ + 1;
}

void RecordViewPrinter::PrintBitmap(const QImage& picture, int x, int y) {
  surface_.DrawImage(x, y, picture.convertToFormat(QImage::Format_RGB32));
}

// ---- Lines ----

void RecordViewPrinter::PrintFieldLine(const QByteArray& name, const QByteArray& value, int depth) {
  PrintTextLines(name + ": " + value, depth);
}

void RecordViewPrinter::PrintTextLines(const QByteArray& text, int depth) {
  qsizetype start = 0;
  while (start <= text.size()) {
    qsizetype end = text.indexOf('\n', start);
    const bool last = end < 0;
    if (last) end = text.size();
    QByteArray piece = text.mid(start, end - start);
    piece.replace('\r', QByteArray());
    // An empty piece (an empty text line, or nothing after the last line feed) prints nothing.
    if (!piece.isEmpty()) PrintWrappedLine(piece.left(kPieceLimit), depth);
    if (last) break;
    start = end + 1;
  }
}

void RecordViewPrinter::PrintWrappedLine(const QByteArray& text, int depth) {
  const QByteArray indent(kIndentStep * std::max(0, depth), ' ');
  const int keep = static_cast<int>(indent.size());
  QByteArray line = indent + text;
  int n = 0;
  while (line.size() > keep && FindCut(line, keep, &n)) {
    PrintLine(line.left(n));
    qsizetype rest = n;
    while (rest < line.size() && line[rest] == ' ') ++rest;
    line = indent + line.mid(rest);
  }
  if (line.size() > keep) PrintLine(line);
}

int RecordViewPrinter::ShorterCandidate(const QByteArray& line, int length, int keep) {
  const int cut = LastWordBreak(line.constData(), length);
  if (cut > keep && cut < length) return cut;
  // No word break after the indent: steps of 10 characters, then one at a time.
  if (length - keep > 10) return length - 10;
  return length > keep + 1 ? length - 1 : length;
}

bool RecordViewPrinter::FindCut(const QByteArray& line, int keep, int* cut) {
  const int whole = static_cast<int>(line.size());
  if (fit == Fit::kCutAtLastBlank) {
    if (Width(line, whole) <= width_) return false;
    *cut = FitTextToWidth(line, width_, keep);
    return true;
  }
  int wider = -1;
  *cut = SearchCandidates(line, width_, keep, &wider);
  if (*cut == whole) return false;  // narrower than seven inches
  // A longer text is at least as wide as the shortest candidate that did not fit; only a candidate of
  // exactly seven inches leaves the whole line to be measured.
  return wider > width_ || Width(line, whole) > width_;
}

int RecordViewPrinter::FitTextToWidth(const QByteArray& line, int width, int keep) {
  if (fit == Fit::kCutAtLastBlank) {
    int n = static_cast<int>(line.size());
    while (n > keep + 1 && Width(line, n) >= width) n = ShorterCandidate(line, n, keep);
    return n;
  }
  int wider = -1;
  return SearchCandidates(line, width, keep, &wider);
}

int RecordViewPrinter::SearchCandidates(const QByteArray& line, int width, int keep, int* wider) {
  const int whole = static_cast<int>(line.size());
  // The same candidates, longest first; the first one narrower than the width is the answer.
  std::vector<int> candidates{whole};
  while (candidates.back() > keep + 1) {
    const int next = ShorterCandidate(line, candidates.back(), keep);
    if (next >= candidates.back()) break;
    candidates.push_back(next);
  }
  const int last = static_cast<int>(candidates.size()) - 1;
  // Widths grow with the candidate's length, and the answer lies near one line's length: gallop from the
  // shortest candidate towards longer ones until one does not fit, then search between the two, so that
  // only texts of about a line's length are measured.
  int low = 0;
  int high = last;  // the shortest candidate is taken when none fits
  for (int step = 1; high > 0; step *= 2) {
    const int probe = std::max(0, high - step);
    const int measured = Width(line, candidates[probe]);
    if (measured < width) {
      high = probe;
      if (probe == 0) break;
    } else {
      *wider = measured;
      low = probe + 1;
      break;
    }
  }
  while (low < high) {
    const int mid = (low + high) / 2;
    const int measured = Width(line, candidates[mid]);
    if (measured < width) {
      high = mid;
    } else {
      *wider = measured;
      low = mid + 1;
    }
  }
  return candidates[low];
}

void RecordViewPrinter::PrintLine(const QByteArray& text) {
  // After a picture the position can lie past the page's last line: the line goes to the next page.
  if (printLine > 0 && IsPageFull(printLine)) BreakPage();
  TurnPendingPage();
  surface_.DrawText(kLineX, LineY(printLine), FromCp1252(std::string_view(text.constData(), text.size())));
  ++printLine;
  if (IsPageFull(printLine)) BreakPage();
}

void RecordViewPrinter::BreakPage() {
  ++printPage;
  printLine = 0;
  pagePending_ = true;
}

void RecordViewPrinter::TurnPendingPage() {
  if (!pagePending_) return;
  surface_.NewPage();
  pagePending_ = false;
}

bool RecordViewPrinter::IsPageFull(int line) const { return surface_.PageHeight() - h_ < LineY(line); }

int RecordViewPrinter::Width(const QByteArray& text, int length) {
  return surface_.TextWidth(FromCp1252(std::string_view(text.constData(), static_cast<size_t>(length))));
}

}  // namespace corvalin
