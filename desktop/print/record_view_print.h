// The record-view print layout: each record as a column of "name: value" lines in field order, the
// records of its Link fields printed beneath it one indent step (three blanks) deeper, pictures of its
// Image fields at twice their size, and a closing line of 52 hyphens. Lines wrap at word boundaries to
// seven inches and the page breaks by the layout's own line count.
//
// Line n of a page is drawn at x = 20, y = n (h + 5) + 10, h being the height of "Hi there!"; the page
// is full after line n when the page height minus h is below n (h + 5) + 10. Texts are the engine's
// Windows-1252 bytes. Linked databases come and go through the two callbacks, so the layout runs
// without a main window (tests, benchmarks).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "engine_context.h"

namespace corvalin {

class CorvalinPDB;
class PrintSurface;
struct LinkFilter;

class RecordViewPrinter {
 public:
  // The database behind Link field `field` of record `record`, with `filter` set to select the records
  // linked to it; null when it cannot be opened (after the opener's own message).
  using OpenLinkTarget =
      std::function<CorvalinPDB*(int field, CorvalinPDB* database, LinkFilter* filter, uint32_t record)>;
  // Gives a database from OpenLinkTarget back.
  using ReleaseLinked = std::function<void(CorvalinPDB*)>;

  // How FitTextToWidth finds the longest word-bounded start that fits: cutting the candidate at its last
  // blank until it fits, or a binary search over the same candidates. Both give the same cuts.
  enum class Fit { kCutAtLastBlank, kBinarySearch };

  static constexpr int kIndentStep = 3;
  static constexpr int kLineX = 20;
  static constexpr int kTopMargin = 10;
  static constexpr int kLineGap = 5;
  static constexpr int kPictureAdvance = 170;
  // Texts of one field value and pieces of one line hold at most these many characters.
  static constexpr int kValueLimit = 4000;
  static constexpr int kPieceLimit = 4095;
  static const char kClosingLine[];  // 52 hyphens

  RecordViewPrinter(PrintSurface& surface, OpenLinkTarget openLink, ReleaseLinked releaseLinked);
  RecordViewPrinter(const RecordViewPrinter&) = delete;
  RecordViewPrinter& operator=(const RecordViewPrinter&) = delete;

  Fit fit = Fit::kBinarySearch;

  // Starts one printed copy: printLine and printPage to 0, a document with the title; false when the
  // printer refused it.
  bool BeginCopy(const QString& title);
  void EndCopy();
  // "Corvalin Database: %s   Printed: %s %s" with the name, the date "%m/%d/%y" and the time "%H:%M".
  void PrintHeaderLine(const QByteArray& databaseName, const LocalTime& now);

  // Prints record `record` at `depth` and, beneath each of its Link fields, the linked records one level
  // deeper. A record already on the chain of links being printed is not entered again, so a cycle of
  // links ends. A record whose copy cannot be made prints nothing.
  void PrintRecordView(CorvalinPDB* database, uint32_t record, int depth);
  // The picture of an Image field of a full-size record copy; it starts a new page when it does not fit
  // below the current line.
  void PrintImageField(const uint8_t* copy, uint32_t copySize, CorvalinPDB* database, int field);
  void PrintBitmap(const QImage& picture, int x, int y);
  // "%s: %s" of the field name and the value through PrintTextLines.
  void PrintFieldLine(const QByteArray& name, const QByteArray& value, int depth);
  // A line per line feed (carriage returns dropped); an empty piece prints nothing.
  void PrintTextLines(const QByteArray& text, int depth);
  // The indent of `depth` steps and the text, wrapped to seven inches; continuation lines carry the
  // same indent.
  void PrintWrappedLine(const QByteArray& text, int depth);
  // The length of the longest start of `line` narrower than `width` that ends at a word break after the
  // first `keep` characters (the indent). Without such a break the candidate is cut by 10 characters,
  // and a piece of 10 characters or fewer after the indent by one, so that at least one character after
  // the indent is always taken.
  int FitTextToWidth(const QByteArray& line, int width, int keep);
  void PrintLine(const QByteArray& text);
  bool IsPageFull(int line) const;

  // The y of a line on the page.
  int LineY(int line) const { return line * (h_ + kLineGap) + kTopMargin; }

  int32_t printLine = 0;
  int32_t printPage = 0;

 private:
  int Width(const QByteArray& text, int length);
  // A page break: printPage + 1 and printLine 0 at once; the surface turns the page only before the
  // next thing is drawn, so that a full last page leaves no empty page behind it.
  void BreakPage();
  void TurnPendingPage();
  // Whether the line is wider than seven inches, and then in *cut where FitTextToWidth cuts it.
  bool FindCut(const QByteArray& line, int keep, int* cut);
  // FitTextToWidth by the search; *wider gets the width of the shortest candidate measured that does
  // not fit (unchanged when none was measured).
  int SearchCandidates(const QByteArray& line, int width, int keep, int* wider);
  // The next shorter candidate of FitTextToWidth.
  static int ShorterCandidate(const QByteArray& line, int length, int keep);

  PrintSurface& surface_;
  OpenLinkTarget openLink_;
  ReleaseLinked releaseLinked_;
  int h_ = 0;
  int width_ = 0;
  bool pagePending_ = false;
  // The records on the chain of links being printed: the file (letter case ignored) and the record.
  std::set<std::pair<std::string, uint32_t>> chain_;
};

}  // namespace corvalin
