// How fast the JSON reader goes on what the chat commands meet: a long stream
// of small values read from a socket, one large reply body, and a stream that
// carries a huge value that nobody keeps, which must cost no memory at all.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "json/reader.h"

namespace {

// Heap use, counted by the replaced operator new below.
std::size_t gAllocations = 0;
std::size_t gLiveBytes = 0;
std::size_t gPeakBytes = 0;

}  // namespace

// Kept out of line: inlined, g++ would take the free() below for a mismatch
// with operator new.
[[gnu::noinline]] void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) std::abort();
  ++gAllocations;
  gLiveBytes += malloc_usable_size(p);
  gPeakBytes = std::max(gPeakBytes, gLiveBytes);
  return p;
}

[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p) gLiveBytes -= malloc_usable_size(p);
  std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using quorvandel::json::decodeBody;
using quorvandel::json::Reader;

// The heap used from its construction on: how many allocations, and the
// highest number of bytes in use above what was in use at the start.
class HeapWatch {
 public:
  HeapWatch() : allocations_(gAllocations), base_(gLiveBytes) { gPeakBytes = gLiveBytes; }
  double allocations() const { return static_cast<double>(gAllocations - allocations_); }
  double peakMB() const { return static_cast<double>(gPeakBytes - base_) / 1e6; }

 private:
  std::size_t allocations_;
  std::size_t base_;
};

// Model output as the server escapes it: plain words, escapes, and UTF-8 of
// two, three and four bytes.
constexpr std::string_view kTokens[] = {
    "Hello",
    ",",
    " world",
    "\\n",
    " \\\"quoted\\\"",
    " caf\xc3\xa9",
    " \xe4\xb8\x96\xe7\x95\x8c",
    " \xf0\x9f\x98\x80",
    " \\u00e9\\ud83d\\ude00",
    " the",
    " answer",
    " is",
    " 42.\\t",
};

std::string streamOf(std::size_t size) {
  std::string s;
  s.reserve(size + 64);
  for (std::size_t i = 0; s.size() < size; ++i) {
    s += R"({"delta":")";
    s += kTokens[i % std::size(kTokens)];
    s += "\",\"done\":false}\n";
  }
  return s;
}

std::string textOf(std::size_t size) {
  std::string s;
  s.reserve(size + 64);
  for (std::size_t i = 0; s.size() < size; ++i) s += kTokens[i % std::size(kTokens)];
  return s;
}

// A value of every kind, nested a few levels, for the reader to skip.
std::string skippedOf(std::size_t size) {
  std::string s = R"({"text":")" + textOf(size / 2) + R"(","items":[)";
  while (s.size() < size) {
    s += R"({"n":[0,-12.5e-3,1e400,123456789012345678901],"b":[true,false,null],"s":"caf\u00e9 )"
         "\xf0\x9f\x98\x80"
         R"( \"q\""},)";
  }
  s += "{}]}";
  return s;
}

// Feeds input in 16 KiB pieces, the way reads from a socket arrive, and
// counts the values handed over.
bool readStream(benchmark::State& state, Reader& reader, std::string_view input,
                std::size_t& values) {
  while (!input.empty()) {
    std::string_view piece = input.substr(0, 16 << 10);
    input.remove_prefix(piece.size());
    for (;;) {
      auto fed = reader.feed(piece);
      if (!fed) {
        state.SkipWithError(fed.error().message().c_str());
        return false;
      }
      if (!*fed) break;
      ++values;
    }
  }
  if (auto end = reader.finish(); !end) {
    state.SkipWithError(end.error().message().c_str());
    return false;
  }
  return true;
}

void BM_Stream(benchmark::State& state) {
  static const std::string input = streamOf(200u << 20);
  std::size_t values = 0;
  double allocations = 0;
  for (auto _ : state) {
    std::string delta, error;
    bool done = false;
    Reader reader(Reader::Mode::Stream, {{"delta", &delta}, {"done", &done}, {"error", &error}});
    HeapWatch heap;
    if (!readStream(state, reader, input, values)) return;
    allocations += heap.allocations();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["values"] =
      benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
  state.counters["allocations"] =
      benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Stream)->Unit(benchmark::kMillisecond);

// Arg 0: each run decodes into a new string, as ask does, so the time includes
// the kernel's first touch of the text's pages; freeing the text of the run
// before is left out. Arg 1: the string keeps its memory from run to run,
// which leaves the reader's own work.
void BM_Body(benchmark::State& state) {
  static const std::string input =
      R"({"model":"qwen3-coder:30b","message":")" + textOf(50u << 20) + R"(","error":""})";
  const bool reuse = state.range(0) != 0;
  std::string model, message, error;
  if (reuse) (void)decodeBody(input, {{"model", &model}, {"message", &message}, {"error", &error}});
  double peakMB = 0;
  for (auto _ : state) {
    if (!reuse) {
      state.PauseTiming();
      std::string().swap(message);
      state.ResumeTiming();
    }
    HeapWatch heap;
    auto decoded = decodeBody(input, {{"model", &model}, {"message", &message}, {"error", &error}});
    if (!decoded) {
      state.SkipWithError(decoded.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(message.data());
    peakMB = std::max(peakMB, heap.peakMB());
  }
  state.SetLabel(reuse ? "string reused" : "new string");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["peak_heap_MB"] = peakMB;
}
BENCHMARK(BM_Body)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A value of 100 MB between two small ones: skipping it must allocate nothing.
void BM_SkippedValue(benchmark::State& state) {
  static const std::string input = "{\"delta\":\"a\"}\n{\"skip\":" + skippedOf(100u << 20) +
                                   ",\"delta\":\"b\"}\n{\"done\":true}\n";
  for (auto _ : state) {
    std::string delta, error;
    bool done = false;
    Reader reader(Reader::Mode::Stream, {{"delta", &delta}, {"done", &done}, {"error", &error}});
    std::size_t values = 0;
    HeapWatch heap;
    if (!readStream(state, reader, input, values)) return;
    if (values != 3 || !done) {
      state.SkipWithError("the three values did not arrive");
      return;
    }
    if (heap.allocations() != 0) {
      state.SkipWithError("skipping the value allocated memory");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["allocations"] = 0;
}
BENCHMARK(BM_SkippedValue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
