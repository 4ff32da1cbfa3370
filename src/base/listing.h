#pragma once
// The files of certificate directories, listed once before the process
// confines itself: the trust reader reads them from the list, and the
// confinement grants them one by one, since a rule on a directory would open
// its whole tree. The walk over a directory's entries serves the place
// finder too.

#include <dirent.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvandel {

// The entries at the top level of each directory of a colon-separated list
// that may be files, as "dir/name", in the list's order: regular files, and
// links and entries whose type the file system does not tell, which are
// asked where they lead as they are used, since a system's directory holds
// hundreds of links. A directory that cannot be listed adds nothing, and
// neither do its subdirectories.
std::vector<std::string> filesIn(std::string_view dirs);

// Calls visit with the open directory's descriptor and each of its entries;
// a directory that cannot be opened has none.
void forEachEntry(const std::string& dir, const std::function<void(int, const dirent&)>& visit);

}  // namespace quorvandel
