#pragma once
// The files of certificate directories, listed once before the process
// confines itself: the trust reader reads them from the list, and the
// confinement grants them one by one, since a rule on a directory would open
// its whole tree.

#include <string>
#include <string_view>
#include <vector>

namespace quorvandel {

// The regular files, links followed, at the top level of each directory of
// a colon-separated list, as "dir/name", in the list's order. A directory
// that cannot be listed adds nothing, and neither do its subdirectories.
std::vector<std::string> filesIn(std::string_view dirs);

}  // namespace quorvandel
