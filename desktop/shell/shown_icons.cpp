#include "shown_icons.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QStyleOption>
#include <QWidget>
#include <sys/stat.h>

#include <cstdint>
#include <memory>

namespace corvalin {

namespace {

constexpr const char* kFileNames[] = {"text-x-generic"};
constexpr const char* kOpenNames[] = {"folder-open"};
constexpr const char* kSaveNames[] = {"document-save"};
constexpr const char* kFloppyNames[] = {"3floppy_unmount", "media-floppy"};
constexpr const char* kCloseNames[] = {"window-close"};
constexpr const char* kDownNames[] = {"go-down"};
constexpr const char* kUpNames[] = {"go-up"};
constexpr const char* kDetailedNames[] = {"view-list-details"};
constexpr const char* kForwardNames[] = {"go-next"};
constexpr const char* kNewFolderNames[] = {"folder-new"};
constexpr const char* kTrashNames[] = {"user-trash"};

const StartIcon kStartIcons[] = {
    {QStyle::SP_FileIcon, kFileNames},
    {QStyle::SP_DialogOpenButton, kOpenNames},
    {QStyle::SP_DialogSaveButton, kSaveNames},
    {QStyle::SP_DriveFDIcon, kFloppyNames},
    {QStyle::SP_DialogCloseButton, kCloseNames},
    {QStyle::SP_ArrowDown, kDownNames},
    {QStyle::SP_ArrowUp, kUpNames},
    {QStyle::SP_FileDialogDetailedView, kDetailedNames},
    {QStyle::SP_FileDialogInfoView, {}},
    {QStyle::SP_ArrowForward, kForwardNames},
    {QStyle::SP_FileDialogNewFolder, kNewFolderNames},
    {QStyle::SP_TrashIcon, kTrashNames},
    {QStyle::SP_FileDialogContentsView, {}},
};

// The full names the style asks the icon theme for when it makes the icon.
QStringList ThemeNamesOf(const StartIcon& icon) {
  QStringList names;
  for (const char* name : icon.themeNames) names << QLatin1String(name);
  return names;
}

// ---- The icon theme's names ----

int64_t ModifiedNanoseconds(const QString& path, bool* exists) {
  struct stat st {};
  *exists = ::stat(QFile::encodeName(path).constData(), &st) == 0;
  return *exists ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
}

// The hash of a name in an icon cache (its hash table's buckets).
uint32_t IconNameHash(const QByteArray& name) {
  const auto* p = reinterpret_cast<const signed char*>(name.constData());
  uint32_t h = static_cast<uint32_t>(*p);
  if (h)
    for (++p; *p; ++p) h = (h << 5) - h + static_cast<uint32_t>(*p);
  return h;
}

// An icon cache (icon-theme.cache, big-endian): a header (major and minor version, the hash table's
// offset, the folder list's offset), the folder list (a count, then the offset of each folder's name),
// the hash table (a bucket count, then each bucket's first icon) and the icons (next icon of the bucket,
// the name's offset, the image list's offset). Used only when it is as new as the theme folder and every
// folder it lists, as the theme lookup itself uses it; null when it cannot be used.
class IconCache {
 public:
  static std::unique_ptr<IconCache> Open(const QString& folder) {
    const QString path = folder + QStringLiteral("/icon-theme.cache");
    bool exists = false;
    const int64_t cacheTime = ModifiedNanoseconds(path, &exists);
    bool folderExists = false;
    if (!exists || cacheTime < ModifiedNanoseconds(folder, &folderExists)) return nullptr;
    auto cache = std::unique_ptr<IconCache>(new IconCache);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    cache->data_ = file.readAll();
    uint32_t major = 0, folderList = 0, folders = 0;
    if (!cache->Read16(0, &major) || major != 1 || !cache->Read32(8, &folderList) || !cache->Read32(folderList, &folders))
      return nullptr;
    for (uint32_t i = 0; i < folders; ++i) {
      uint32_t nameAt = 0;
      QByteArray name;
      if (!cache->Read32(folderList + 4 + 4 * i, &nameAt) || !cache->String(nameAt, &name)) return nullptr;
      bool listed = false;
      const int64_t listedTime = ModifiedNanoseconds(folder + QLatin1Char('/') + QFile::decodeName(name), &listed);
      if (listed && listedTime > cacheTime) return nullptr;
    }
    return cache;
  }

  // Whether the cache lists an icon of the name; false also in `*readable` when the cache is damaged.
  bool Holds(const QString& name, bool* readable) const {
    const QByteArray wanted = name.toUtf8();
    uint32_t hashAt = 0, buckets = 0;
    if (wanted.isEmpty() || !Read32(4, &hashAt) || !Read32(hashAt, &buckets) || buckets == 0) return Damaged(readable);
    uint32_t icon = 0;
    if (!Read32(hashAt + 4 + 4 * (IconNameHash(wanted) % buckets), &icon)) return Damaged(readable);
    // A chain never holds more icons than the file has room for.
    for (qsizetype steps = 0; icon != 0xFFFFFFFF; ++steps) {
      uint32_t next = 0, nameAt = 0;
      QByteArray found;
      if (steps > data_.size() / 12 || !Read32(icon, &next) || !Read32(icon + 4, &nameAt) || !String(nameAt, &found))
        return Damaged(readable);
      if (found == wanted) return true;
      icon = next;
    }
    return false;
  }

 private:
  IconCache() = default;

  static bool Damaged(bool* readable) {
    *readable = false;
    return false;
  }
  bool Read16(uint32_t at, uint32_t* value) const {
    if (qsizetype(at) + 2 > data_.size()) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(data_.constData()) + at;
    *value = (uint32_t(p[0]) << 8) | p[1];
    return true;
  }
  bool Read32(uint32_t at, uint32_t* value) const {
    if (qsizetype(at) + 4 > data_.size()) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(data_.constData()) + at;
    *value = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return true;
  }
  bool String(uint32_t at, QByteArray* text) const {
    if (qsizetype(at) >= data_.size()) return false;
    const qsizetype end = data_.indexOf('\0', at);
    if (end < 0) return false;
    *text = data_.mid(at, end - at);
    return true;
  }

  QByteArray data_;
};

// The names of the files below a folder without their extension, or false when there are more than a
// lookup that reads them one by one would be worth.
bool ListedNames(const QString& folder, QSet<QString>* names) {
  constexpr int kMostFiles = 1000;
  int files = 0;
  QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
  while (it.hasNext()) {
    if (++files > kMostFiles) return false;
    const QString name = it.nextFileInfo().fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    names->insert(dot > 0 ? name.left(dot) : name);
  }
  return true;
}

// The themes a theme names after "Inherits=" in the "[Icon Theme]" group of its index.theme files.
QStringList InheritedThemes(const QString& folder) {
  QFile index(folder + QStringLiteral("/index.theme"));
  if (!index.open(QIODevice::ReadOnly)) return {};
  QStringList themes;
  bool inGroup = false;
  while (!index.atEnd()) {
    const QByteArray line = index.readLine().trimmed();
    if (line.startsWith('[')) {
      if (inGroup) break;
      inGroup = line == "[Icon Theme]";
    } else if (inGroup && line.startsWith("Inherits")) {
      const qsizetype equals = line.indexOf('=');
      if (equals < 0 || line.left(equals).trimmed() != "Inherits") continue;
      for (const QByteArray& theme : line.mid(equals + 1).split(','))
        if (!theme.trimmed().isEmpty()) themes << QString::fromUtf8(theme.trimmed());
    }
  }
  return themes;
}

}  // namespace

std::span<const StartIcon> StartIcons() { return kStartIcons; }

bool StyleAsksIconTheme() { return QGuiApplication::desktopSettingsAware() && !QIcon::themeName().isEmpty(); }

const StartIcon* FindStartIcon(QStyle::StandardPixmap pixmap) {
  for (const StartIcon& icon : kStartIcons)
    if (icon.pixmap == pixmap) return &icon;
  return nullptr;
}

QStringList ThemeLookupNames(const QString& name) {
  QStringList names;
  for (QString n = name; !n.isEmpty();) {
    names << n;
    const qsizetype dash = n.lastIndexOf(QLatin1Char('-'));
    if (dash < 0) break;
    n.truncate(dash);
  }
  return names;
}

QStringList StartIconThemeNames() {
  QStringList names;
  for (const StartIcon& icon : kStartIcons) names << ThemeNamesOf(icon);
  names.removeDuplicates();
  return names;
}

IconThemeNames::IconThemeNames(const QStringList& names) {
  QSet<QString> wanted;
  for (const QString& name : names)
    for (const QString& shorter : ThemeLookupNames(name)) wanted.insert(shorter);
  // The theme, what it inherits, the fallback theme and what that inherits, and "hicolor", which every
  // theme falls back to.
  QStringList themes{QIcon::themeName(), QIcon::fallbackThemeName(), QStringLiteral("hicolor")};
  themes.removeAll(QString());
  for (qsizetype t = 0; t < themes.size() && known_; ++t) {
    for (const QString& path : QIcon::themeSearchPaths()) {
      const QString folder = path + QLatin1Char('/') + themes[t];
      if (!QFileInfo(folder).isDir()) continue;
      if (folder.startsWith(QLatin1Char(':'))) {
        known_ = false;
        break;
      }
      for (const QString& parent : InheritedThemes(folder))
        if (!themes.contains(parent)) themes << parent;
      if (const auto cache = IconCache::Open(folder)) {
        bool readable = true;
        for (const QString& name : wanted)
          if (cache->Holds(name, &readable)) held_.insert(name);
        if (readable) continue;
      }
      QSet<QString> listed;
      if (!ListedNames(folder, &listed)) {
        known_ = false;
        break;
      }
      held_ |= wanted & listed;
    }
  }
  // Pictures outside any theme, looked up by the full name only.
  for (const QString& path : QIcon::fallbackSearchPaths())
    for (const QString& name : names)
      for (const char* extension : {".png", ".svg", ".xpm"})
        if (QFileInfo::exists(path + QLatin1Char('/') + name + QLatin1String(extension))) heldOutside_.insert(name);
}

bool IconThemeNames::MightHoldAny(const QStringList& names) const {
  if (!known_) return !names.isEmpty();
  for (const QString& name : names) {
    if (heldOutside_.contains(name)) return true;
    for (const QString& shorter : ThemeLookupNames(name))
      if (held_.contains(shorter)) return true;
  }
  return false;
}

QIcon ShownStyleIcon(const QWidget& widget, QStyle::StandardPixmap pixmap, const IconThemeNames* theme) {
  QStyle* style = widget.style();
  QStyleOption option;
  option.initFrom(&widget);  // the widget's writing direction: an arrow points the way it reads
  const StartIcon* icon = FindStartIcon(pixmap);
  const bool asksTheme = StyleAsksIconTheme();
  const bool themeGivesNothing = !asksTheme || (icon && theme && !theme->MightHoldAny(ThemeNamesOf(*icon)));
  if (!themeGivesNothing || widget.devicePixelRatioF() != 1.0) return style->standardIcon(pixmap, &option, &widget);
  if (!asksTheme) return QIcon(style->standardPixmap(pixmap, &option, &widget));
  // Asked without the theme, which would give nothing (reading a theme costs more than the rest of the
  // start's icons together).
  QGuiApplication::setDesktopSettingsAware(false);
  const QIcon drawn(style->standardPixmap(pixmap, &option, &widget));
  QGuiApplication::setDesktopSettingsAware(true);
  return drawn;
}

}  // namespace corvalin
