// Searching careers as the picker does after every keystroke, over 100,000
// and 1,000,000 synthetic careers with two aliases each, beside a bare
// std::string_view::find pass over the same search strings; and the one-off
// costs of opening the index and of building its search strings.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "collection/careers.hpp"
#include "collection/fold.hpp"
#include "synthetic.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t GameCount = 1000000;

// The query of one token, a surname fragment, or of three: a given name, the
// fragment and a digit of a FIDE ID.
const char* query(std::int64_t tokens) {
  return tokens == 1 ? "dorsen" : "Émile dorsen 4";
}

struct Career {
  std::string fide;
  std::string aliases[2];
};

std::vector<Career> syntheticCareers(std::size_t n) {
  static const char* const syllables[] = {"kar", "dor", "sen", "vé",  "lan", "mü",  "rov",
                                          "ski", "ber", "ång", "tal", "nik", "ols", "zé",
                                          "mar", "pet", "ho",  "wen", "li",  "ga"};
  static const char* const given[] = {
      "Émile",   "Zoë",   "Ana",   "Jörg",   "Piotr", "Lucía", "Søren", "Ilse",  "Tomás",  "Agnès",
      "Mikhail", "Björn", "Chloé", "Dmitri", "Åsa",   "Niamh", "Raúl",  "Greta", "Hélène", "Oskar"};
  std::mt19937_64 random(n);
  std::vector<Career> careers(n);
  for (auto& c : careers) {
    std::string surname = syllables[random() % 8];  // the first syllable is plain ASCII
    surname[0] = static_cast<char>(surname[0] - 'a' + 'A');
    for (int k = 0; k < 2; ++k) surname += syllables[random() % 20];
    const std::string first = given[random() % 20];
    if (random() % 5 != 0) c.fide = std::to_string(1000000 + random() % 9000000);
    c.aliases[0] = surname + ", " + first;
    c.aliases[1] = first + " " + surname;
  }
  return careers;
}

void writeCareers(const fs::path& dir, const std::vector<Career>& careers) {
  std::ofstream out(dir / "Careers.json", std::ios::trunc);
  out << '[';
  for (std::size_t i = 0; i < careers.size(); ++i) {
    const auto& c = careers[i];
    out << (i ? "," : "") << R"({"key":"career/)" << i << R"(","name":")" << c.aliases[1]
        << R"(","fide":")" << c.fide << R"(","games":[)" << i % GameCount << ','
        << (i * 7 + 3) % GameCount << R"(],"aliases":[")" << c.aliases[0] << R"(",")"
        << c.aliases[1] << R"("]})";
  }
  out << ']';
}

struct Fixture {
  fs::path dir;
  std::vector<Career> careers;
  std::shared_ptr<LTRCareers> index;  // search strings built
};

const Fixture& fixture(std::size_t n) {
  static std::map<std::size_t, Fixture> made;
  auto& f = made[n];
  if (!f.index) {
    f.dir = bench::scratchFolder("careers");
    f.careers = syntheticCareers(n);
    writeCareers(f.dir, f.careers);
    f.index = LTRCareers::initWithDirectory(f.dir, GameCount);
    if (f.index) f.index->matching("x");
  }
  return f;
}

void BM_Matching(benchmark::State& state) {
  const auto& f = fixture(static_cast<std::size_t>(state.range(0)));
  if (!f.index) return state.SkipWithError("careers did not open");
  const char* q = query(state.range(1));
  std::size_t found = 0;
  for (auto _ : state) found = f.index->matching(q).size();
  state.counters["found"] = static_cast<double>(found);
}

// The same search strings in one flat list, tested with find and nothing else.
void BM_BareFind(benchmark::State& state) {
  const auto& f = fixture(static_cast<std::size_t>(state.range(0)));
  std::vector<std::string> strings;
  for (const auto& c : f.careers) {
    for (const auto& alias : c.aliases) {
      std::string s;
      for (const auto& t : ltr::foldedTokens(alias)) s += (s.empty() ? "" : " ") + t;
      strings.push_back(s + " " + c.fide);
    }
  }
  const auto tokens = ltr::foldedTokens(query(state.range(1)));
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (std::string_view s : strings) {
      bool all = true;
      for (const auto& t : tokens) all = all && s.find(t) != std::string_view::npos;
      found += all;
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
}

void searchArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"careers", "tokens"})->Unit(benchmark::kMillisecond);
  for (long n : {100000, 1000000})
    for (long tokens : {1, 3}) b->Args({n, tokens});
}
BENCHMARK(BM_Matching)->Apply(searchArgs);
BENCHMARK(BM_BareFind)->Apply(searchArgs);

// Resident memory of this process in MiB, the file pages it maps included.
double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Opening Careers.json: reading and checking every entry. The counters give
// the file's size, and the memory the open index holds: its heap and all it
// keeps resident (the file's pages included).
void BM_OpenCareers(benchmark::State& state) {
  const auto& f = fixture(static_cast<std::size_t>(state.range(0)));
  double heap = 0, resident = 0;
  for (auto _ : state) {
    const auto heapBefore = mallinfo2().uordblks;
    const double residentBefore = residentMiB();
    auto index = LTRCareers::initWithDirectory(f.dir, GameCount);
    if (!index) return state.SkipWithError("careers did not open");
    heap = static_cast<double>(mallinfo2().uordblks - heapBefore) / (1 << 20);
    resident = residentMiB() - residentBefore;
    benchmark::DoNotOptimize(index);
  }
  state.counters["file_MiB"] =
      static_cast<double>(fs::file_size(f.dir / "Careers.json")) / (1 << 20);
  state.counters["heap_MiB"] = heap;
  state.counters["resident_MiB"] = resident;
}

// The floor of the way the index was opened before: the whole file parsed
// into the JSON library's ordered document (the checks came on top).
void BM_OpenCareersByDocument(benchmark::State& state) {
  const auto& f = fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto bytes = ltr::readFile(f.dir / "Careers.json");
    auto document = ltr::Dictionary::parse(bytes->begin(), bytes->end(), nullptr, false);
    benchmark::DoNotOptimize(document);
  }
}

// The first search with tokens: folding every alias once, then one scan.
void BM_FirstSearch(benchmark::State& state) {
  const auto& f = fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto index = LTRCareers::initWithDirectory(f.dir, GameCount);
    state.ResumeTiming();
    benchmark::DoNotOptimize(index->matching(query(1)));
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
}

void onceArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("careers")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
}
BENCHMARK(BM_OpenCareers)->Apply(onceArgs);
BENCHMARK(BM_OpenCareersByDocument)->Apply(onceArgs);
BENCHMARK(BM_FirstSearch)->Apply(onceArgs);

}  // namespace
