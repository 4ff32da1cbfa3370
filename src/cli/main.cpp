#include <unistd.h>

#include <string>

#include "config/config.h"

int main() {
  auto loaded = quorvandel::config::Load("");
  if (loaded.error) {
    std::string line = "error: " + loaded.error->message() + "\n";
    (void)!::write(2, line.data(), line.size());
    return 1;
  }
  return 2;
}
