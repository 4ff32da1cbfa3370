// How long reading the settings file takes: a typical file, and a large
// generated one of key lines and user sections for the reader's throughput.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "config/config.h"

namespace {

using quorvandel::config::Load;

void BM_LoadTypical(benchmark::State& state) {
  const std::string path = std::string(SOURCE_DIR) + "/src/config/testdata/typical.toml";
  for (auto _ : state) {
    auto loaded = Load(path);
    if (loaded.error) state.SkipWithError(loaded.error->message().c_str());
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadTypical);

// About 20 MB: agent keys with comments and quoted values, and many users.
std::string writeLargeFile() {
  std::string path = "/tmp/quorvandel-config-bench.toml";
  std::ofstream out(path, std::ios::binary);
  std::size_t written = 0;
  for (int i = 0; written < (20u << 20); ++i) {
    std::string block =
        "[agent]\n"
        "model = \"qwen3-coder:30b\"   # the chat model\n"
        "api_url = \"http://127.0.0.1:8787\"\n"
        "safe_mode = true\n"
        "[image]\n"
        "default_width = 1024\n"
        "[users.user" +
        std::to_string(i % 1000) +
        "]\n"
        "brindlecove_id = \"" +
        std::to_string(i) +
        "\"\n"
        "model = 'x'\n"
        "safe_mode = false\n\n";
    out << block;
    written += block.size();
  }
  return path;
}

void BM_LoadLarge(benchmark::State& state) {
  static const std::string path = writeLargeFile();
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const auto size = static_cast<int64_t>(in.tellg());
  for (auto _ : state) {
    auto loaded = Load(path);
    if (loaded.error) state.SkipWithError(loaded.error->message().c_str());
    benchmark::DoNotOptimize(loaded);
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_LoadLarge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
