// The desktop and device walkers.
#include "walkers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "codepage.h"
#include "device_pairing.h"
#include "engine_context.h"
#include "file_utils.h"
#include "remote_copy.h"
#include "sync_format.h"

namespace corvalin {

namespace {

// The guest id is polled up to 30 times with 2000 ms between reads, so Init waits at most about a
// minute for the device to name itself.
constexpr int kDeviceIdRetries = 30;
constexpr int kDeviceIdRetryMs = 2000;
// The "Last Device" text is cut to 10 characters before it is joined to the partners key.
constexpr size_t kLastDeviceLimit = 10;
// Display names longer than this are cut, not refused.
constexpr size_t kDisplayNameLimit = 511;

// Only the last four characters are lowered (Windows-1252 rules), so "DATA.PDB" matches while
// "pdb" and ".pd" do not.
bool EndsWithPdb(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(ToLower1252(static_cast<uint8_t>(c)));
  return ext == ".pdb";
}

void RealSleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// The checks run in order (dot names, then the first separator or control character found, then
// the size), and the first failing one gives the reason; e.g. "a/b.pdb" gives "its name holds '/',
// which separates folders on the device".
std::string DeviceFileRefusal(const std::string& name, uint64_t size) {
  if (name == "." || name == "..") return "its name stands for a folder, not a file";
  for (const char c : name) {
    if (c == '\\' || c == '/') return std::string("its name holds '") + c + "', which separates folders on the device";
    // The cast to uint8_t keeps bytes from 0x80 up (negative as signed char) from counting as
    // control characters.
    if (static_cast<uint8_t>(c) < 0x20) return "its name holds a control character";
  }
  if (const std::string cause = FileTooLargeCause(size); !cause.empty()) return "it " + cause;
  return std::string();
}

bool MakeDesktopFolder(const std::string& path) {
  if (path.empty()) return false;
  // An existing entry (EEXIST) is not a failure here; the Stat below decides, so a plain file
  // already at the path gives false.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
  FileInfo info;
  return EngineFiles().Stat(path, &info) == 0 && info.folder;
}

// The partner key is the id in lowercase hex under kCePartnersKey; e.g. id 0x1A2B looks up
// kCePartnersKey + "\1a2b".
bool GetPartnerName(DeviceConnection& device, const RegistryStore& store, std::string* name,
                    bool* notProperlyIdentified) {
  const int32_t id = device.DeviceId();
  name->clear();
  *notProperlyIdentified = false;
  // Without the services key there is neither a partner nor a "Last Device" to read.
  if (!store.KeyExists(kCeServicesKey)) return false;
  std::string key = SyncFormat("%s\\%x", kCePartnersKey, static_cast<unsigned>(id));
  if (!store.KeyExists(key)) {
    std::string last;
    if (!store.ReadString(kCeServicesKey, "Last Device", last)) return false;
    if (last.size() > kLastDeviceLimit) last.resize(kLastDeviceLimit);
    key = std::string(kCePartnersKey) + "\\" + last;
    *notProperlyIdentified = true;
    if (last.empty() || !store.KeyExists(key)) return false;
  }
  std::string display;
  if (store.ReadString(key, "DisplayName", display)) {
    // A stored string may carry a zero byte; only the text before it is the name.
    if (const size_t zero = display.find('\0'); zero != std::string::npos) display.resize(zero);
    if (display.size() > kDisplayNameLimit) display.resize(kDisplayNameLimit);
    *name = display;
  }
  // A partner key without a readable, non-empty DisplayName gives false.
  return !name->empty();
}

// ---- DevicePDBList ----

bool DevicePDBList::Add(DeviceConnection& device, const std::string& path, const std::string* cardId,
                        const DeviceFindEntry* found) {
  if (path.empty()) return false;
  DevicePDBEntry entry;
  entry.path = path;
  entry.onCard = cardId != nullptr;
  if (cardId) entry.cardId = *cardId;
  // With the search's facts the file is not opened, which saves one device round trip per
  // database.
  if (found && found->hasFacts) {
    entry.modTime = FileTimeToUnix(found->writeTime);
    entry.fileTime = found->writeTime;
    entry.size = static_cast<int64_t>(found->size);
    entries_.push_back(std::move(entry));
    return true;
  }
  // Card entries already hold the full device path; main-memory entries are relative to the root.
  const std::string devicePath = entry.onCard ? path : FullPath(path);
  std::unique_ptr<DeviceFile> file;
  if (device.Open(devicePath, DeviceOpenMode::Read, &file) != DeviceError::None || !file) return false;
  uint64_t fileTime = 0, size = 0;
  // Time and size must both be read, or the file is left out of the list.
  const bool ok = file->GetWriteTime(&fileTime) == DeviceError::None && file->Size(&size) == DeviceError::None;
  file->Close();
  if (!ok) return false;
  entry.modTime = FileTimeToUnix(fileTime);
  entry.fileTime = fileTime;
  entry.size = static_cast<int64_t>(size);
  entries_.push_back(std::move(entry));
  return true;
}

const DevicePDBEntry* DevicePDBList::Get(int i) const {
  return i >= 0 && i < Count() ? &entries_[static_cast<size_t>(i)] : nullptr;
}

std::string DevicePDBList::DevicePath(int i) const {
  const DevicePDBEntry* e = Get(i);
  if (!e) return std::string();
  return e->onCard ? e->path : FullPath(e->path);
}

// ---- DesktopWalker ----

DesktopWalker::DesktopWalker(DeviceConnection& device, SyncSessionLink* session)
    : device_(device), session_(session), sleep_(RealSleep) {}

// Without a session the trace line is dropped.
void DesktopWalker::Trace(const std::string& text) const {
  if (session_) session_->DebugLine(text);
}

int DesktopWalker::Init(const std::string* user) {
  const DeviceConnectResult connected = device_.Connect();
  // A connection that is up or timed out goes on to the id check; only the two failure results
  // stop here.
  if (connected == DeviceConnectResult::Failed || connected == DeviceConnectResult::DeviceFailed) {
    Trace("DesktopWalker::Init: could not start the device connection");
    return 0;
  }
  int32_t id = device_.DeviceId();
  // The loop ends as soon as the id is no longer the guest id or after kDeviceIdRetries waits;
  // sleep_ is replaceable so tests do not wait.
  for (int tries = 0; id == kGuestDeviceId && tries < kDeviceIdRetries; ++tries) {
    sleep_(kDeviceIdRetryMs);
    id = device_.DeviceId();
  }
  // The id is read once more after the loop, so the value judged below is the latest one.
  id = device_.DeviceId();
  // Init only checks the device; the run's own connection is opened by DeviceWalker::Init.
  device_.Disconnect();
  // Kept even when invalid or guest, so DeviceId() shows what the device answered.
  deviceId_ = id;
  if (id == kInvalidDeviceId) {
    Trace("DesktopWalker::Init: invalid CE device");
    return 0;
  }
  if (id == kGuestDeviceId) {
    Trace("DesktopWalker::Init: guest CE device");
    return 0;
  }
  Trace(SyncFormat("DesktopWalker::Init: Detected CE device %x", static_cast<unsigned>(id)));
  // Without a user the call is only a device check and returns 1 with no session started.
  if (user) {
    // A null session counts as a session that did not start.
    sessionStarted_ = session_ && session_->Init(id, *user);
    if (!sessionStarted_) return 0;
    // The session's desktop folder becomes the partner folder every later desktop path is built
    // on.
    SetPDBRoot(session_->GetCorvalinDesktopDir());
  }
  return 1;
}

bool DesktopWalker::Done(bool summary) { return sessionStarted_ && session_->Done(summary); }

// ---- DeviceWalker ----

DeviceWalker::DeviceWalker(DeviceConnection& device, FileSystem& files) : device_(device), files_(files) {}

int DeviceWalker::Init(const std::string& user) {
  user_ = user;
  temporaryListings_.folders.clear();
  const DeviceConnectResult connected = device_.Connect();
  // TimedOut counts as a working connection, like Connected.
  return connected == DeviceConnectResult::Connected || connected == DeviceConnectResult::TimedOut ? 0 : 3;
}

// E.g. a personal folder of "\My Documents" gives "\My Documents\Corvalin"; the "\" is added only
// when missing.
void DeviceWalker::FindDatabaseFolders(const std::string& fallback) {
  std::string personal;
  if (device_.PersonalFolder(&personal)) {
    if (personal.empty() || personal.back() != '\\') personal += '\\';
    databaseFolder_ = personal + kDeviceDatabaseFolderName;
  } else if (device_.Attributes("\\IPSM\\My Documents\\Corvalin") == kDeviceDirectory) {
    databaseFolder_ = "\\IPSM\\My Documents\\Corvalin";
  } else if (device_.Attributes("\\Storage\\My Documents\\Corvalin") == kDeviceDirectory) {
    databaseFolder_ = "\\Storage\\My Documents\\Corvalin";
  } else {
    databaseFolder_ = fallback;
  }
  // The list root is what AddtoPDBList strips to make relative paths.
  list_.SetRoot(databaseFolder_);
}

void DeviceWalker::FindFirstPDB(const std::string& folder) {
  if (folder.size() > kMaxDevicePath) {
    listingFailed_ = true;
    return;
  }
  TraverseDeviceDirectory(folder);
}

void DeviceWalker::TraverseDeviceDirectory(const std::string& folder) {
  std::vector<DeviceFindEntry> found;
  if (!device_.FindAll(folder + "*.pdb", false, &found)) {
    listingFailed_ = true;
    return;
  }
  // The names the device could not list are taken right after this folder's search, so their lines
  // name this folder.
  NoteUnlistedNames(folder);
  for (const DeviceFindEntry& e : found)
    if (!(e.attributes & kDeviceDirectory)) AddtoPDBList(folder, e);
  // `found` is reused for the second search; the first search's entries are already listed.
  if (!device_.FindAll(folder + "*", true, &found)) {
    listingFailed_ = true;
    return;
  }
  for (const DeviceFindEntry& e : found) {
    if (!(e.attributes & kDeviceDirectory) || e.name.empty()) continue;
    const std::string sub = folder + e.name + "\\";
    if (sub.size() > kMaxDevicePath) {
      // Skipping instead of stopping lets the other subfolders still be listed.
      listingFailed_ = true;  // deeper than a device path can name: that part stays unlisted
      continue;
    }
    TraverseDeviceDirectory(sub);
  }
}

void DeviceWalker::NoteUnlistedNames(const std::string& folder) {
  for (const auto& [shown, why] : device_.TakeUnlistedNames())
    passedOver_.push_back("The device file '" + shown + "' in '" + Cp1252ToUtf8(folder) + "' was passed over: " + why);
}

// E.g. with root "\My Documents\Corvalin" (22 characters) skip is 23: "\My
// Documents\Corvalin\Sub\a.pdb" is listed as "Sub\a.pdb", and a file in the root folder itself as
// "a.pdb".
void DeviceWalker::AddtoPDBList(const std::string& folder, const DeviceFindEntry& found) {
  const std::string& name = found.name;
  if (name.empty()) return;
  if (const std::string why = DeviceFileRefusal(name, found.size); !why.empty()) {
    passedOver_.push_back("The device file '" + Cp1252ToUtf8(folder + name) + "' was passed over: " + why);
    return;
  }
  if (folder.size() + name.size() > kMaxDevicePath) {
    passedOver_.push_back("The device file '" + Cp1252ToUtf8(folder + name) +
                          "' was passed over: its path is longer than a device path can be");
    return;
  }
  const size_t skip = list_.Root().size() + 1;
  const std::string path = (folder.size() > skip ? folder.substr(skip) : std::string()) + name;
  list_.Add(device_, path, nullptr, &found);
}

bool DeviceWalker::CardIdentity(const std::string& idFile, std::string* id, const DesktopWalker& desktop) {
  id->clear();
  std::unique_ptr<DeviceFile> file;
  if (device_.Open(idFile, DeviceOpenMode::Read, &file) == DeviceError::None && file) {
    uint64_t size = 0;
    // The size is checked before any read, so an oversized identity file is refused without
    // reading it.
    if (file->Size(&size) != DeviceError::None || size > kCardIdFileLimit) {
      file->Close();
      desktop.Trace(SyncFormat("DeviceWalker::PrepareStorageCards: identity file too long or unreadable: %s",
                               idFile.c_str()));
      return false;
    }
    std::string text;
    // One byte over the limit, so content longer than the reported size is still caught by the
    // check below.
    char buffer[kCardIdFileLimit + 1];
    bool ok = true;
    for (;;) {
      size_t got = 0;
      if (file->Read(buffer, sizeof buffer, &got) != DeviceError::None) {
        ok = false;
        break;
      }
      if (got == 0) break;
      text.append(buffer, got);
      if (text.size() > kCardIdFileLimit) {
        ok = false;
        break;
      }
    }
    file->Close();
    if (!ok) return false;
    if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    *id = text;
    // The id becomes part of a desktop folder name, so it must be usable as one plain folder name
    // once in UTF-8.
    return IsSafeFolderName(Cp1252ToUtf8(*id));
  }
  // With no identity file to open, a new id is made: local time as "yyyymmdd_hhmmss_" followed by
  // the user in Windows-1252.
  const LocalTime t = Engine().clock->LocalNow();
  *id = SyncFormat("%d%02d%02d_%02d%02d%02d_", t.year, t.month, t.day, t.hour, t.minute, t.second) +
        Utf8ToCp1252(user_);
  if (!IsSafeFolderName(Cp1252ToUtf8(*id)) || id->size() > kCardIdFileLimit) return false;
  // Written whole or not at all (a temporary file renamed over the name): a run killed meanwhile leaves
  // no empty identity behind.
  rCopy copier(device_, files_, [&desktop](const std::string& why) { desktop.Trace(why); });
  // The file gets the clock's current time as its device time.
  const std::string text = *id;
  return copier.sendWritten([&text](WritableFile& out) { return out.Append(text.data(), text.size()); },
                            static_cast<int64_t>(Engine().clock->Now()), idFile);
}

void DeviceWalker::InstallToFirstCard(const std::string& memCardFolder, const std::string& cardFolder,
                                      DesktopWalker& desktop) {
  SyncSessionLink* session = desktop.Session();
  rCopy copier(device_, files_, [&desktop](const std::string& why) { desktop.Trace(why); });
  for (const std::string& name : RegularFilesOfFolder(memCardFolder)) {
    // Only files ending in ".pdb" (any letter case) are sent to the card.
    if (!EndsWithPdb(name)) continue;
    const std::string desktopPath = memCardFolder + "/" + name;
    const std::string deviceName = Utf8ToCp1252(name);
    // A name without an exact Windows-1252 form is not sent and is reported like a failed copy.
    const bool sent = Cp1252ToUtf8(deviceName) == name && copier.send(desktopPath, cardFolder + "\\" + deviceName);
    if (sent) {
      if (session) session->LogVerbose(false, SyncFormat("Initial database '%s' copied to memory card.", name.c_str()));
      // The desktop copy is removed only after a successful send, so a failed one is retried in a
      // later run.
      files_.Remove(desktopPath);
    } else if (session) {
      session->LogMessage(false, SyncFormat("Could not copy desktop database for initial installation: %s",
                                            desktopPath.c_str()));
    }
  }
}

void DeviceWalker::PrepareStorageCards(DesktopWalker& desktop) {
  SyncSessionLink* session = desktop.Session();
  // The main database folder is listed before any card, so its entries come first in the list.
  FindFirstPDB(databaseFolder_ + "\\");
  std::vector<DeviceFindEntry> found;
  cardFolders_.clear();
  if (device_.FindAll("\\*", true, &found)) {
    for (const DeviceFindEntry& e : found)
      if ((e.attributes & kDeviceDirectory) && (e.attributes & kDeviceTemporary) && !e.name.empty())
        cardFolders_.push_back("\\" + e.name);
  } else {
    desktop.Trace("DeviceWalker::PrepareStorageCards: the device's root could not be searched");
  }
  const std::string partner = desktop.GetPDBRoot();
  int k = 0;
  for (const std::string& card : cardFolders_) {
    const std::string cardDb = card + kCardDatabaseFolder;
    device_.CreateFolder(card + "\\My Documents");
    device_.CreateFolder(cardDb);
    const std::string idFile = cardDb + "\\" + kCardIdFileName;
    std::string id;
    if (!CardIdentity(idFile, &id, desktop)) {
      if (session)
        session->LogMessage(false, SyncFormat("Error creating or reading storage card, directory ID file: %s",
                                              Cp1252ToUtf8(idFile).c_str()));
      continue;
    }
    // The card's identity is already read or written at this point, but without a partner folder
    // the card gets no desktop folder and its databases are not listed.
    if (partner.empty()) {
      desktop.Trace("DeviceWalker::PrepareStorageCards: no desktop folder for the partner");
      continue;
    }
    // E.g. id "abc" gives partner + "/StorageCard_abc".
    const std::string cardDesktop = partner + "/" + kStorageCardFolderPrefix + Cp1252ToUtf8(id);
    MakeDesktopFolder(cardDesktop);
    cardDesktopFolders_.push_back(cardDesktop);
    // k counts only cards that got this far, so the MemCardInstall files go to the first card with
    // a usable id.
    if (k == 0) {
      const std::string memCard = partner + "/" + kMemCardInstallFolder;
      MakeDesktopFolder(memCard);
      firstCardFolder_ = cardDb;
      InstallToFirstCard(memCard, cardDb, desktop);
    }
    ++k;
    // Card folders are searched flat, without subfolders, and their entries keep the full device
    // path and the card's id.
    if (!device_.FindAll(cardDb + "\\*.pdb", false, &found)) {
      listingFailed_ = true;
      continue;
    }
    NoteUnlistedNames(cardDb + "\\");
    for (const DeviceFindEntry& e : found) {
      if ((e.attributes & kDeviceDirectory) || e.name.empty()) continue;
      if (const std::string why = DeviceFileRefusal(e.name, e.size); !why.empty()) {
        passedOver_.push_back("The device file '" + Cp1252ToUtf8(cardDb + "\\" + e.name) + "' was passed over: " + why);
        continue;
      }
      list_.Add(device_, cardDb + "\\" + e.name, &id, &e);
    }
  }
}

std::string DeviceWalker::CardDesktopFolder(int k) const {
  return k >= 0 && k < static_cast<int>(cardDesktopFolders_.size()) ? cardDesktopFolders_[static_cast<size_t>(k)]
                                                                    : std::string();
}

void DeviceWalker::DumpPDBList(const DesktopWalker& desktop) const {
  // The lines are made only when they are written ("Debug" looked up once for the whole list).
  SyncSessionLink* session = desktop.Session();
  // Checking DebugLoggingOn once here spares formatting a line per entry when debug logging is
  // off.
  if (!session || list_.Count() == 0 || !session->DebugLoggingOn()) return;
  for (int i = 0; i < list_.Count(); ++i)
    desktop.Trace(SyncFormat("DeviceWalker::DumpPDBList: %s %lld", list_.Get(i)->path.c_str(),
                             static_cast<long long>(list_.ModTime(i))));
}

int InstallFromInstallFolder(DesktopWalker& desktop, DeviceWalker& device) {
  const std::string root = desktop.GetPDBRoot();
  // Without a partner folder there is no Install folder to read.
  if (root.empty()) return 0;
  const std::string folder = root + "/" + kInstallFolderName;
  SyncSessionLink* session = desktop.Session();
  rCopy copier(device.Device(), device.Files(), [&desktop](const std::string& why) { desktop.Trace(why); });
  int count = 0;
  for (const std::string& name : RegularFilesOfFolder(folder)) {
    const std::string deviceName = Utf8ToCp1252(name);
    if (Cp1252ToUtf8(deviceName) != name) continue;  // no device name for it
    const std::string desktopPath = folder + "/" + name;
    // A failed send leaves the desktop file in place for the next run.
    if (!copier.send(desktopPath, device.DatabaseFolder() + "\\" + deviceName)) continue;
    device.Files().Remove(desktopPath);
    if (session) session->LogVerbose(false, SyncFormat("Corvalin database file '%s' installed", name.c_str()));
    ++count;
  }
  // The summary line is written only when at least one database was installed.
  if (count > 0 && session) session->LogMessage(false, SyncFormat("%d Corvalin databases installed", count));
  return count;
}

}  // namespace corvalin
