// Reading a show file of the largest size with the most identifiers, against
// parsing the same bytes with the JSON library alone (into its ordered
// document, and into plain nlohmann::json).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "settings/show.hpp"

namespace {

constexpr std::size_t FileBytes = 3 * 1024 * 1024;
constexpr std::size_t IDCount = 100000;

// Identifiers of even length filling the file, unique by their index prefix.
std::vector<std::uint8_t> largestShow() {
  const std::string head = R"({"format":"lumitrace","version":1,"name":"Largest show","ids":[)";
  const std::string tail =
      R"(],"presentation":{"hold":12,"duration":0,"captions":true,"shuffle":true,)"
      R"("minimal":false,"vary":true,"camera":"Cinematic"}})";
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_0123456789";
  const std::size_t room = FileBytes - head.size() - tail.size() - (3 * IDCount - 1);
  std::mt19937 random(42);
  std::string text = head;
  for (std::size_t i = 0; i < IDCount; ++i) {
    std::string id = std::to_string(i) + "-";
    std::size_t length = room / IDCount + (i < room % IDCount ? 1 : 0);
    while (id.size() < length) id += alphabet[random() % alphabet.size()];
    text += (i ? ",\"" : "\"") + id + "\"";
  }
  text += tail;
  return {text.begin(), text.end()};
}

const std::vector<std::uint8_t>& file() {
  static const auto bytes = largestShow();
  return bytes;
}

void BM_ParseOnly(benchmark::State& state) {
  const auto& bytes = file();
  for (auto _ : state) {
    auto value = ltr::Dictionary::parse(bytes.begin(), bytes.end(), nullptr, false);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The floor the reader is held to: the same bytes parsed by plain
// nlohmann::json, keys unordered, nothing checked.
void BM_ParsePlainJSON(benchmark::State& state) {
  const auto& bytes = file();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ReadShow(benchmark::State& state) {
  const auto& bytes = file();
  if (bytes.size() != FileBytes || !LTRReadShow(std::span(bytes))) {
    state.SkipWithError("the benchmark file is not a valid show of 3 MiB");
    return;
  }
  for (auto _ : state) {
    auto show = LTRReadShow(std::span(bytes));
    benchmark::DoNotOptimize(show);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// A show file of 2.6 MB whose object holds 230,000 members besides its own:
// a member-by-member search made this take 43 s.
const std::vector<std::uint8_t>& manyMembers() {
  static const auto bytes = [] {
    std::string text = R"({"format":"lumitrace","version":1,"name":"Members","ids":["a"])";
    for (int i = 0; i < 230000; ++i) text += ",\"m" + std::to_string(i) + "\":0";
    text += "}";
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }();
  return bytes;
}

void BM_ReadShowManyMembers(benchmark::State& state) {
  const auto& bytes = manyMembers();
  if (!LTRReadShow(std::span(bytes))) return state.SkipWithError("not a valid show");
  for (auto _ : state) benchmark::DoNotOptimize(LTRReadShow(std::span(bytes)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// A preview or a stored settings file of 200,000 keys: 26.5 s before.
void BM_ParseManyKeys(benchmark::State& state) {
  std::string text = "{";
  for (int i = 0; i < 200000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  text += "}";
  for (auto _ : state) benchmark::DoNotOptimize(ltr::parseJSON(std::string_view(text)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_ReadShowManyMembers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseManyKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePlainJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadShow)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
