/*
 * Builds a FakeListWindow's database as a new CorvalinPDB marked loaded, with the path given and a
 * name from its base name.
 */
#include "fake_windows.h"

#include "corvalin_pdb.h"

namespace corvalin {

FakeListWindow::FakeListWindow(const QString& path, int slot) : db(std::make_unique<CorvalinPDB>()), slot_(slot) {
  db->SetFilePath(path.toLocal8Bit().constData());
  db->SetName(QFileInfo(path).baseName().toLatin1().constData());
  db->SetLoaded(1);
}

FakeListWindow::~FakeListWindow() = default;

}  // namespace corvalin
