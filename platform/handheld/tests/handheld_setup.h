// Writes a handheld set-up from a short description, so that tests and scripts can make the sources
// of the user directory without any synchronisation program: the registry keys of the Palm Desktop,
// the partnerships, the BlackBerry and custom users and the conduits, and the Palm Desktop's
// "users.dat" byte by byte. One statement per line, fields separated by "|", "#" starts a comment;
// relative folders are taken below the root folder:
//   palm-desktop|FOLDER[|COMPANY]      the Palm Desktop folder ("U.S. Robotics" or "Palm Computing")
//   palm-user|ID|NAME|FOLDER           a user of users.dat (its folder with Backup and Corvalin made)
//   palm-conduit                       the product's Palm conduit
//   hotsync-manager                    the HotSync manager's key
//   pocketpc-conduit|FOLDER            the Pocket PC conduit and its database folder
//   smartphone-conduit                 the Smartphone conduit
//   partner|ID|TYPE|NAME|BRIEFCASE[|DISABLED]   a partnership ("PocketPC", "SmartPhone")
//   blackberry|ID|NAME|FOLDER          a BlackBerry user
//   custom|N|NAME|FOLDER|TYPE          custom user number N
#pragma once

#include <string>

namespace corvalin {

// 1 when every line was applied; 0 with the line's number and reason in error.
int WriteHandheldSetUp(const std::string& registryFile, const std::string& root, const std::string& description,
                       std::string* error);

}  // namespace corvalin
