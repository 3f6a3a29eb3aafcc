#include "export_tables.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "buffered_writer.h"
#include "codepage.h"
#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "db_info.h"
#include "display_text.h"
#include "field_values.h"
#include "database_handle.h"
#include "database_result.h"
#include "filters.h"
#include "image_bits.h"
#include "pdb_format.h"
#include "text_utils.h"
#include "export_writers.h"
#include "file_replace.h"

namespace corvalin {

namespace {

// ---- HTML and RTF ----

QString HtmlText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == QLatin1Char('\n')) {
      out += QStringLiteral("<br>");
    } else if (c.unicode() < 0x20 && c != QLatin1Char('\t')) {
      continue;
    } else if (UnicodeToCp1252(c.unicode()) < 0) {
      out += QStringLiteral("&#%1;").arg(c.unicode());
    } else {
      out += c;
    }
  }
  return out;
}

QString HtmlEscape(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
      .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
      .replace(QLatin1Char('>'), QStringLiteral("&gt;"))
      .replace(QLatin1Char('"'), QStringLiteral("&quot;"));
  return out;
}

std::string RtfText(const QString& text) {
  std::string out;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '\n') {
      out += "\\line ";
    } else if (u == '\t') {
      out += "\\tab ";
    } else if (u < 0x20) {
      continue;
    } else if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u < 0x80) {
      out += static_cast<char>(u);
    } else {
      const int byte = UnicodeToCp1252(u);
      char escaped[16];
      if (byte >= 0) {
        std::snprintf(escaped, sizeof escaped, "\\'%02x", byte);
      } else {
        std::snprintf(escaped, sizeof escaped, "\\u%d?", static_cast<int16_t>(u));
      }
      out += escaped;
    }
  }
  return out;
}

// What a writer appends to the new file, gathered into large writes: false once a write failed.
class Output {
 public:
  explicit Output(WritableFile& file) : file_(&file) {}
  bool Write(const std::string& bytes) { return file_.Append(bytes.data(), bytes.size()) == 0; }
  int Error() const { return file_.error(); }
  // Writes out what is still held: 0, or the errno value of the first failed write.
  int Finish() { return file_.Finish() ? 0 : file_.error(); }

 private:
  BufferedWriter file_;
};

// Writes an export under a temporary name beside `path` (the file a symbolic link names) and gives it
// the name only when it is complete and on the disk, unless `control` stops it: its step while the rows
// are written (`write`) and while the file goes onto the disk (with `rows`, SyncWhileStepping), its
// `beforeName` just before (ReplaceTargetStoppable). `write` fills the file and gives 0, ECANCELED when
// its caller stopped it, or the errno value of a write that failed. Stopped: false with *message empty and no file (an existing one
// stays as it was).
bool WriteReplacing(const QString& path, QString* message, const ExportControl& control, long rows,
                    const std::function<int(Output&)>& write) {
  FileSystem& files = EngineFiles();
  const std::string target = ReplaceTarget(files, QFile::encodeName(path).toStdString());
  const int error = ReplaceTargetStoppable(files, target,
                                           [&](WritableFile& file) {
                                             Output out(file);
                                             int written = write(out);
                                             if (!written) written = out.Finish();
                                             // The wait for the disk takes Cancel as the rows did.
                                             return written ? written : SyncWhileStepping(file, control, rows);
                                           },
                                           control.beforeName);
  if (error == ECANCELED) {
    message->clear();
    return false;
  }
  if (error) {
    // The engine's sentence: the file and the system's cause.
    *message = QString::fromLocal8Bit(SaveFailureResult(QFile::encodeName(path).toStdString(), error).message);
    return false;
  }
  return true;
}

// A picture that could not be made stops a writer with this code; its problem is the message.
constexpr int kPictureFailed = EPROTO;

}  // namespace

// ---- The output table read from the engine ----

DatabaseOutputTable::DatabaseOutputTable(const CorvalinPDB& db, const FilterTable& list, int kind, int linkedText,
                                         PictureEncoder pictures)
    : db_(db), kind_(kind), linkedText_(linkedText), pictures_(std::move(pictures)) {
  if (db.IsLoaded()) {
    const uint32_t n = std::min<uint32_t>(list.Count(), 65000);
    records_.assign(list.entries, list.entries + n);
  }
  const DbInfoRecord& info = db.GetInfo();
  for (int p = 0; p < kFieldCount; ++p) {
    const int j = info.fieldOrder[p];
    if (j < 0 || j >= kFieldCount) continue;
    const FieldDefinition& def = info.fields[j];
    if (def.type == kFieldNotUsed || !def.exportFlag) continue;
    fields_.push_back(j);
    types_.push_back(def.type);
    widths_.push_back(FieldColumnWidth(j, info) > 0 ? 2 * FieldColumnWidth(j, info) : 150);
    headers_ << FromCp1252(std::string_view(def.name, strnlen(def.name, sizeof def.name)));
  }
}

bool DatabaseOutputTable::IsCheckBoxColumn(int column) const {
  return column >= 0 && column < Columns() && types_[static_cast<size_t>(column)] == kFieldCheckBox;
}

bool DatabaseOutputTable::IsImageColumn(int column) const {
  return column >= 0 && column < Columns() && types_[static_cast<size_t>(column)] == kFieldImage;
}

QString DatabaseOutputTable::Text(int row, int column) const {
  if (row < 0 || row >= Rows() || column < 0 || column >= Columns() || IsImageColumn(column)) return QString();
  const uint32_t record = records_[static_cast<size_t>(row)];
  if (record >= db_.GetRecordCount()) return QString();
  const size_t c = static_cast<size_t>(column);
  // Link fields by their link text, every value whole; a page's texts with their markup as entities.
  const std::string whole = WholeFieldText(db_, record, fields_[c], types_[c] == kFieldLink ? 1 : 0, linkedText_);
  QString text = FromCp1252(kind_ == 4 ? XmlEntitiesOf(whole) : whole);
  if (text.contains(QLatin1Char('\r')))
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

void DatabaseOutputTable::AppendPageText(int row, int column, std::string& out) const {
  if (kind_ != 4) return OutputTable::AppendPageText(row, column, out);
  if (row < 0 || row >= Rows() || column < 0 || column >= Columns() || IsImageColumn(column)) return;
  const uint32_t record = records_[static_cast<size_t>(row)];
  if (record >= db_.GetRecordCount()) return;
  const size_t c = static_cast<size_t>(column);
  const std::string whole = WholeFieldText(db_, record, fields_[c], types_[c] == kFieldLink ? 1 : 0, linkedText_);
  // What Text() and HtmlText() make of each byte: the markup as entities, CR LF, CR and LF as <br>, the
  // other control characters but the tab left out, the rest in UTF-8 (every Windows-1252 byte has its
  // character). Plain ASCII goes in runs.
  const size_t n = whole.size();
  size_t from = 0;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t b = static_cast<uint8_t>(whole[k]);
    if (b >= 0x20 && b < 0x80 && b != '&' && b != '<' && b != '>') continue;
    out.append(whole, from, k - from);
    from = k + 1;
    switch (b) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\t': out += '\t'; break;
      case '\n': out += "<br>"; break;
      case '\r':
        if (k + 1 == n || whole[k + 1] != '\n') out += "<br>";  // CR LF: the LF gives the break
        break;
      default:
        if (b >= 0x80) AppendCp1252AsUtf8(out, std::string_view(whole).substr(k, 1));
        break;  // a control character: left out
    }
  }
  out.append(whole, from, n - from);
}

bool DatabaseOutputTable::Checked(int row, int column) const {
  // Text()'s first character, straight from the stored bytes.
  if (!IsCheckBoxColumn(column) || row < 0 || row >= Rows() || column >= Columns()) return false;
  const uint32_t record = records_[static_cast<size_t>(row)];
  if (record >= db_.GetRecordCount()) return false;
  const size_t c = static_cast<size_t>(column);
  const std::string whole = WholeFieldText(db_, record, fields_[c], types_[c] == kFieldLink ? 1 : 0, linkedText_);
  return !whole.empty() && whole[0] == '1';
}

bool DatabaseOutputTable::Picture(int row, int column, OutputPicture* picture, QString* problem) const {
  *picture = OutputPicture();
  if (!IsImageColumn(column) || row < 0 || row >= Rows()) return true;
  const uint32_t record = records_[static_cast<size_t>(row)];
  if (record >= db_.GetRecordCount()) return true;
  uint32_t size = 0;
  const uint8_t* image = db_.GetRecordImage(record, &size);
  int length = 0;
  const int offset = image ? FieldOffsetAndLength(fields_[static_cast<size_t>(column)], image, size, &length) : -1;
  // Only a whole, non-empty value is drawn; an empty or short value leaves the cell blank.
  if (offset < 0 || length < kImageValueSize || image[offset] == 0) return true;
  if (!pictures_) {
    *problem = QStringLiteral("The pictures of the database could not be drawn.");
    return false;
  }
  return pictures_(image + offset, picture, problem);
}

// ---- HTML and word processor ----

void OutputTable::AppendPageText(int row, int column, std::string& out) const {
  const QByteArray bytes = HtmlText(Text(row, column)).toUtf8();
  out.append(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool ExportHtmlTable(const QString& path, const OutputTable& table, const QString& title, QString* message,
                     const ExportControl& control) {
  const auto& step = control.step;
  QString problem;
  const bool written = WriteReplacing(path, message, control, table.Rows(), [&](Output& file) {
    std::string page =
        "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n<title>" +
        HtmlText(HtmlEscape(title)).toUtf8().toStdString() + "</title>\r\n</head>\r\n<body>\r\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\r\n<tr>";
    const int columns = table.Columns();
    for (int c = 0; c < columns; ++c) page += "<th>" + HtmlText(HtmlEscape(table.Header(c))).toUtf8().toStdString() + "</th>";
    page += "</tr>\r\n";
    bool written = file.Write(page);
    std::string line;  // one row's bytes, its room kept from row to row
    for (int r = 0; r < table.Rows() && written; ++r) {
      line = "<tr>";
      for (int c = 0; c < columns; ++c) {
        line += "<td>";
        if (table.IsCheckBoxColumn(c)) {
          line += table.Checked(r, c) ? "<input type=\"checkbox\" disabled checked>" : "<input type=\"checkbox\" disabled>";
        } else if (table.IsImageColumn(c)) {
          OutputPicture picture;
          if (!table.Picture(r, c, &picture, &problem)) return kPictureFailed;
          if (!picture.png.isEmpty()) {
            line += "<img width=\"" + std::to_string(picture.width) + "\" height=\"" + std::to_string(picture.height) +
                    "\" alt=\"\" src=\"data:image/png;base64," + picture.png.toBase64().toStdString() + "\">";
          }
        } else {
          // The output texts already have "&", "<" and ">" as entities.
          table.AppendPageText(r, c, line);
        }
        line += "</td>";
      }
      line += "</tr>\r\n";
      written = file.Write(line);
      if (written && step && !step(r + 1)) return ECANCELED;
    }
    file.Write("</table>\r\n</body>\r\n</html>\r\n");
    return file.Error();
  });
  if (!problem.isEmpty()) *message = problem;
  return written;
}

namespace {

// One cell's contents: a check box as 1 or 0, a picture kept in proportion within `cellWidth` twips,
// else the text.
// False (with *problem) when a picture could not be made.
bool RtfCell(const OutputTable& table, int r, int c, int cellWidth, std::string* cell, QString* problem) {
  cell->clear();
  if (table.IsCheckBoxColumn(c)) {
    *cell = table.Checked(r, c) ? "1" : "0";
  } else if (table.IsImageColumn(c)) {
    OutputPicture picture;
    if (!table.Picture(r, c, &picture, problem)) return false;
    if (picture.png.isEmpty()) return true;
    const int room = std::max(cellWidth - 140, 150);
    const int goalWidth = std::min(15 * picture.width, room);
    const int goalHeight = 15 * picture.height * goalWidth / std::max(15 * picture.width, 1);
    *cell = "{\\pict\\pngblip\\picw" + std::to_string(picture.width) + "\\pich" + std::to_string(picture.height) +
            "\\picwgoal" + std::to_string(goalWidth) + "\\pichgoal" + std::to_string(goalHeight) + "\r\n" +
            picture.png.toHex().toStdString() + "}";
  } else {
    *cell = RtfText(table.Text(r, c));
  }
  return true;
}

// The room, in twips, that column c's texts want on one line each: its longest line (of the first
// rows) and its name in bold, at about 100 twips a letter (Times New Roman, 10 points) and the cell's
// gaps. 0 for pictures and check boxes, which take the room the grid gives them.
int RtfWantedWidth(const OutputTable& table, int c) {
  if (table.IsImageColumn(c) || table.IsCheckBoxColumn(c)) return 0;
  constexpr int kRowsLookedAt = 1000;
  qsizetype longest = table.Header(c).size() * 11 / 10;
  for (int r = 0; r < table.Rows() && r < kRowsLookedAt; ++r) {
    const QString text = table.Text(r, c);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('\r')) {
        longest = std::max(longest, i - start);
        start = i + 1;
      }
    }
  }
  return static_cast<int>(std::min<qsizetype>(longest, 1000)) * 100 + 200;
}

// The row definition of a table whose cells end at `edges` (twips), each cell framed; `header` marks
// the row that names the fields, repeated at the top of every page.
std::string RtfRowHead(const std::vector<int>& edges, bool header = false) {
  std::string head = std::string("\\trowd\\trgaph70\\trleft0") + (header ? "\\trhdr" : "");
  for (const int edge : edges)
    head += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" + std::to_string(edge);
  return head + "\r\n";
}

// The widths (twips) of the table's columns on a page whose text is `textWidth` wide, from what each
// column wants (RtfWantedWidth; 0 for pictures and check boxes, which keep the grid's width `grid`).
// When every text column can have the room its longest line wants (and at least the grid's width), it
// gets it. Else each starts from its least room, half an inch, or two inches for a column of long texts
// (a Note, which would otherwise run a few words to a line and stretch one record over a page), and the
// rest of the page is shared out so that the columns wanting little more keep what they want and the
// others share the rest evenly. Empty when the columns cannot all have their least room.
std::vector<int> FitRtfColumns(const std::vector<int>& wants, const std::vector<int>& grid, int textWidth) {
  constexpr int kNarrowest = 720, kLongText = 2880;
  const auto least = [](int want) { return want > kLongText ? kLongText : kNarrowest; };
  std::vector<int> widths = grid;
  long available = textWidth;
  std::vector<std::pair<int, size_t>> texts;  // (what it wants beyond its least room, column)
  long generous = 0;
  long needed = 0;
  for (size_t c = 0; c < wants.size(); ++c) {
    if (wants[c] == 0) {
      available -= grid[c];
      needed += grid[c];
    } else {
      texts.emplace_back(wants[c] - least(wants[c]), c);
      generous += std::max(wants[c], grid[c]);
      needed += least(wants[c]);
    }
  }
  if (needed > textWidth) return {};
  if (generous <= available) {
    for (const auto& [beyond, c] : texts) widths[c] = std::max(wants[c], grid[c]);
    return widths;
  }
  std::sort(texts.begin(), texts.end());
  long extra = available;
  for (const auto& [beyond, c] : texts) extra -= least(wants[c]);
  long left = static_cast<long>(texts.size());
  for (const auto& [beyond, c] : texts) {
    const long added = std::clamp<long>(beyond, 0, extra / std::max(left, 1L));
    widths[c] = least(wants[c]) + static_cast<int>(added);
    extra -= added;
    --left;
  }
  return widths;
}

}  // namespace

bool ExportRtfTable(const QString& path, const OutputTable& table, QString* message,
                    const ExportControl& control) {
  const auto& step = control.step;
  QString problem;
  const bool done = WriteReplacing(path, message, control, table.Rows(), [&](Output& file) {
    const int columns = table.Columns();
    // Column widths in twips (15 to a pixel), laid out by what the texts want (FitRtfColumns), on a
    // portrait page when the grid's widths fit one, else on a landscape page. Where the columns cannot
    // all have their least room even on a landscape page, each record is written instead as a table of
    // its own with one row per field, the field's name beside its value, on portrait pages.
    constexpr int kPaperShort = 12240, kPaperLong = 15840, kMargin = 720;  // Letter, half-inch margins
    std::vector<int> grid(static_cast<size_t>(columns));
    std::vector<int> wants(static_cast<size_t>(columns));
    long natural = 0;
    for (int c = 0; c < columns; ++c) {
      natural += grid[static_cast<size_t>(c)] = 15 * std::max(table.ColumnWidth(c), 30);
      wants[static_cast<size_t>(c)] = RtfWantedWidth(table, c);
    }
    bool landscape = natural > kPaperShort - 2 * kMargin;
    std::vector<int> widths = FitRtfColumns(wants, grid, (landscape ? kPaperLong : kPaperShort) - 2 * kMargin);
    if (widths.empty() && !landscape) {
      landscape = true;
      widths = FitRtfColumns(wants, grid, kPaperLong - 2 * kMargin);
    }
    const bool byRecord = widths.empty();
    if (byRecord) landscape = false;
    const int paperWidth = landscape ? kPaperLong : kPaperShort;
    const int paperHeight = landscape ? kPaperShort : kPaperLong;
    const int textWidth = paperWidth - 2 * kMargin;

    // By record: the names' column as wide as the longest name needs (1 to 3 inches), the values the rest.
    int nameWidth = 0;
    std::vector<std::string> names;
    if (byRecord) {
      for (int c = 0; c < columns; ++c) {
        const QString name = table.Header(c);
        names.push_back(RtfText(name));
        nameWidth = std::max(nameWidth, 110 * static_cast<int>(name.size()) + 200);
      }
      nameWidth = std::clamp(nameWidth, 1440, 4320);
    }
    std::vector<int> edges;
    if (byRecord) {
      edges = {nameWidth, textWidth};
    } else {
      int edge = 0;
      for (const int w : widths) edges.push_back(edge += w);
    }
    const std::string rowHead = RtfRowHead(edges);
    const std::string page = "\\paperw" + std::to_string(paperWidth) + "\\paperh" + std::to_string(paperHeight) +
                             "\\margl" + std::to_string(kMargin) + "\\margr" + std::to_string(kMargin) + "\\margt" +
                             std::to_string(kMargin) + "\\margb" + std::to_string(kMargin) +
                             (landscape ? "\\landscape" : "") + "\r\n";
    bool written = file.Write("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\r\n" + page +
                                          "\\f0\\fs20\r\n");
    if (!byRecord && written) {
      // The row that names the fields, above the records.
      std::string header = RtfRowHead(edges, true);
      for (int c = 0; c < columns; ++c) {
        header += "\\pard\\intbl {\\b " + RtfText(table.Header(c)) + "}\\cell\r\n";
      }
      written = file.Write(header + "\\row\r\n");
    }
    std::string cell;
    for (int r = 0; r < table.Rows() && written; ++r) {
      std::string lines;
      if (byRecord) {
        // The record's own table, kept apart from the next by an empty line.
        for (int c = 0; c < columns; ++c) {
          if (!RtfCell(table, r, c, textWidth - nameWidth, &cell, &problem)) return kPictureFailed;
          lines += rowHead + "\\pard\\intbl {\\b " + names[static_cast<size_t>(c)] + "}\\cell\r\n\\pard\\intbl " +
                   cell + "\\cell\r\n\\row\r\n";
        }
        lines += "\\pard\\par\r\n";
      } else {
        lines = rowHead;
        for (int c = 0; c < columns; ++c) {
          if (!RtfCell(table, r, c, widths[static_cast<size_t>(c)], &cell, &problem)) return kPictureFailed;
          lines += "\\pard\\intbl " + cell + "\\cell\r\n";
        }
        lines += "\\row\r\n";
      }
      written = file.Write(lines);
      if (written && step && !step(r + 1)) return ECANCELED;
    }
    file.Write("\\pard\\par\r\n}\r\n");
    return file.Error();
  });
  if (!problem.isEmpty()) *message = problem;
  return done;
}

}  // namespace corvalin
