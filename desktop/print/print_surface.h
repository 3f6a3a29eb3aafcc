// The page that the record-view print layout draws on: text measures, text and pictures at printer-pixel
// positions, page breaks and one document per printed copy. QtPrintSurface draws on a printer (PrintDevice) through a
// QPainter in "Times New Roman" 10 pt (the system's substitute where that font is missing);
// RecordingSurface keeps what was drawn, with fixed metrics, for layout tests and timing.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QFontMetrics;
class QPainter;

namespace corvalin {

class PrintDevice;

class PrintSurface {
 public:
  virtual ~PrintSurface() = default;
  // Starts a printed document (one per copy) with its title; false when the printer cannot be used.
  virtual bool BeginDocument(const QString& title) = 0;
  virtual void EndDocument() = 0;
  virtual void NewPage() = 0;
  // Measures of a text in the print font, in printer pixels.
  virtual int TextHeight(const QString& text) = 0;
  virtual int TextWidth(const QString& text) = 0;
  // Draws a text with its top left corner at (x, y).
  virtual void DrawText(int x, int y, const QString& text) = 0;
  // Draws a picture at twice its width and height with its top left corner at (x, y).
  virtual void DrawImage(int x, int y, const QImage& picture) = 0;
  // Height of the printable area, and pixels per inch of the print font.
  virtual int PageHeight() const = 0;
  virtual int Resolution() const = 0;
};

// Forwards every call to another surface (not owned), so that a subclass overrides only what it watches.
class PrintSurfaceWrapper : public PrintSurface {
 public:
  explicit PrintSurfaceWrapper(PrintSurface& target) : target_(target) {}
  bool BeginDocument(const QString& title) override { return target_.BeginDocument(title); }
  void EndDocument() override { target_.EndDocument(); }
  void NewPage() override { target_.NewPage(); }
  int TextHeight(const QString& text) override { return target_.TextHeight(text); }
  int TextWidth(const QString& text) override { return target_.TextWidth(text); }
  void DrawText(int x, int y, const QString& text) override { target_.DrawText(x, y, text); }
  void DrawImage(int x, int y, const QImage& picture) override { target_.DrawImage(x, y, picture); }
  int PageHeight() const override { return target_.PageHeight(); }
  int Resolution() const override { return target_.Resolution(); }

 private:
  PrintSurface& target_;
};

// Keeps every drawn item. Every character is 10 pixels wide, every text 20 pixels high; pages are 1,000
// pixels high at 100 pixels per inch (so a line holds 70 characters).
class RecordingSurface : public PrintSurface {
 public:
  struct Item {
    int document = 0;  // 0-based count of BeginDocument calls before it, minus one
    int page = 0;      // page within the document, from 0
    int x = 0;
    int y = 0;
    QString text;      // empty for a picture
    int width = 0;     // a picture's drawn size
    int height = 0;
  };
  static constexpr int kCharWidth = 10;
  static constexpr int kTextHeight = 20;

  bool BeginDocument(const QString& title) override;
  void EndDocument() override { ++ended; }
  void NewPage() override { ++page_; }
  int TextHeight(const QString&) override { return kTextHeight; }
  int TextWidth(const QString& text) override {
    ++measured;
    return kCharWidth * static_cast<int>(text.size());
  }
  void DrawText(int x, int y, const QString& text) override;
  void DrawImage(int x, int y, const QImage& picture) override;
  int PageHeight() const override { return pageHeight; }
  int Resolution() const override { return 100; }

  // The drawn texts in order (pictures left out).
  QStringList Lines() const;
  // Pages begun in all documents (each document's first page counts).
  int Pages() const;

  int pageHeight = 1000;
  QStringList titles;
  int ended = 0;
  long long measured = 0;
  std::vector<Item> items;
  std::vector<int> pagesPerDocument;

 private:
  int page_ = 0;
};

// Draws on a printer. Copies after the first continue the same print job on a new page, so that all
// copies land in one file or spool job; the job ends when the surface is destroyed.
class QtPrintSurface : public PrintSurface {
 public:
  static constexpr int kResolution = 150;
  // The surface takes the printer and sets it to kResolution pixels per inch.
  explicit QtPrintSurface(std::unique_ptr<PrintDevice> printer);
  ~QtPrintSurface() override;
  QtPrintSurface(const QtPrintSurface&) = delete;
  QtPrintSurface& operator=(const QtPrintSurface&) = delete;

  bool BeginDocument(const QString& title) override;
  void EndDocument() override {}
  void NewPage() override;
  int TextHeight(const QString& text) override;
  int TextWidth(const QString& text) override;
  void DrawText(int x, int y, const QString& text) override;
  void DrawImage(int x, int y, const QImage& picture) override;
  int PageHeight() const override;
  int Resolution() const override;

 private:
  const QFontMetrics& Metrics();

  std::unique_ptr<PrintDevice> printer_;
  std::unique_ptr<QPainter> painter_;
  std::unique_ptr<QFontMetrics> metrics_;
};

}  // namespace corvalin
