// The floor under chat's throughput: the same write(2) calls chat makes for
// a stream of n pieces, and nothing else. Usage: write_floor <n> <piece>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  long n = std::atol(argv[1]);
  const char* piece = argv[2];
  std::size_t len = std::strlen(piece);
  for (long i = 0; i < n; ++i)
    if (::write(1, piece, len) < 0) return 1;
  return ::write(1, "\n", 1) < 0;
}
