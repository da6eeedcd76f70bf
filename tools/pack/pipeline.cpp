#include "pipeline.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "input.hpp"

namespace ltr::pack {

namespace {

constexpr std::size_t PieceSize = 256 << 10;
// Text without a place to cut (one endless comment or tag line, games with no
// tags) is read on as it comes, in parts of this size, on the reading thread.
constexpr std::size_t MaxPiece = 1 << 20;

// One piece of a file and, once read, what it gave.
struct Job;

// A piece's reader, kept between the parts of a piece read on as it comes.
struct Reading {
  std::ostringstream log;
  GameReader reader;
  PgnReader pgn;
  Reading(Job& job);
};

struct Job {
  std::string text;
  std::size_t firstLine = 1;
  const PgnInput* input = nullptr;
  bool ends = true;  // false: the text stops at a fault, leaving its last game open
  std::vector<ReadGame> games;
  std::string log;
  std::array<std::size_t, SkipReasons> skipped{};
  std::string failure;  // what went wrong on the worker, if anything
  bool done = false;
  std::unique_ptr<Reading> reading;  // of a piece still being read on
};

Reading::Reading(Job& job) : reader(log, job.games), pgn(reader, job.firstLine) {
  reader.beginFile(job.input->name, job.input->info);
}

// Reads `text` as the next part of the job's piece; `last` ends the piece.
void readPart(Job& job, std::string_view text, bool last) {
  try {
    if (!job.reading) job.reading = std::make_unique<Reading>(job);
    job.reading->pgn.feed(text);
    if (last && job.ends) job.reading->pgn.finish();
    job.log += job.reading->log.str();
    job.reading->log.str("");
    auto counts = job.reading->reader.takeSkipped();
    for (std::size_t i = 0; i < SkipReasons; ++i) job.skipped[i] += counts[i];
  } catch (const std::exception& e) {
    job.failure = e.what();
  }
  if (last) job.reading.reset();
}

void read(Job& job) {
  readPart(job, job.text, true);
  std::string().swap(job.text);
}

class Workers {
 public:
  explicit Workers(unsigned count) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
  }
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
  }

  void add(Job* job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(job);
    }
    work_.notify_one();
  }

  void markDone(Job& job) {
    std::lock_guard lock(mutex_);
    job.done = true;
  }

  void wait(Job& job) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return job.done; });
  }

 private:
  void run() {
    for (;;) {
      Job* job;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = queue_.front();
        queue_.pop_front();
      }
      read(*job);
      {
        std::lock_guard lock(mutex_);
        job->done = true;
      }
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<Job*> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The text of `file` ("-": standard input) through input.hpp.
bool readInput(const std::string& file, const TextHandler& deliver, std::string& error) {
  if (file == "-") return readText(stdin, deliver, error);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!f) return error = std::string("cannot read: ") + std::strerror(errno), false;
  return readText(f.get(), deliver, error);
}

}  // namespace

void GameSplitter::feed(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (lineStart_) {
      char c = bytes[at];
      if (c == '[' && !lastWasTag_ && (piece_.size() >= size_ || partial_)) {
        emit_(std::move(piece_), firstLine_, false);
        piece_.clear();
        firstLine_ += lines_;
        lines_ = 0;
        partial_ = false;
      }
      lineStart_ = false;
      lineHasText_ = false;
      if (c == '[') lastWasTag_ = true, lineHasText_ = true;
    }
    const char* end = static_cast<const char*>(std::memchr(bytes.data() + at, '\n', bytes.size() - at));
    std::size_t stop = end ? static_cast<std::size_t>(end - bytes.data()) + 1 : bytes.size();
    if (!lineHasText_)
      for (std::size_t i = at; i < stop; ++i)
        if (bytes[i] != ' ' && bytes[i] != '\t' && bytes[i] != '\r' && bytes[i] != '\n') {
          lastWasTag_ = false, lineHasText_ = true;
          break;
        }
    piece_.append(bytes.substr(at, stop - at));
    if (end) ++lines_, lineStart_ = true;
    at = stop;
    if (piece_.size() >= max_) {
      emit_(std::move(piece_), firstLine_, true);
      piece_.clear();
      firstLine_ += lines_;
      lines_ = 0;
      partial_ = true;
    }
  }
}

void GameSplitter::finish() {
  if (!piece_.empty() || partial_) emit_(std::move(piece_), firstLine_, false);
  piece_.clear();
  partial_ = false;
}

unsigned allThreads() {
  return std::max(1u, std::thread::hardware_concurrency());
}

bool packInputs(const std::vector<PgnInput>& inputs, Collection& collection, std::ostream& log,
                std::array<std::size_t, SkipReasons>& skipped, unsigned threads,
                const PackProgress& progress, std::string& error) {
  std::unique_ptr<Workers> workers;
  if (threads > 1) workers = std::make_unique<Workers>(threads);
  std::deque<std::unique_ptr<Job>> pending;  // in input order
  bool failed = false;
  std::size_t games = 0;
  const PgnInput* shown = nullptr;

  Job* open = nullptr;  // the piece being read on as it comes, if any

  // Takes what a piece gave so far, in order: all of it once it is done.
  auto take = [&](Job& job) {
    if (!job.log.empty() && progress.clear) progress.clear();
    log << job.log;
    job.log.clear();
    for (std::size_t i = 0; i < SkipReasons; ++i) skipped[i] += std::exchange(job.skipped[i], 0);
    if (!job.failure.empty() && !failed) error = job.failure, failed = true;
    for (ReadGame& g : job.games)
      if (!failed && !collection.add(g)) error = "", failed = true;
    if (shown != job.input) shown = job.input, games = 0;
    games += job.games.size();
    job.games.clear();
    if (progress.update) progress.update(*job.input, games);
  };
  auto takeOldest = [&] {
    Job& job = *pending.front();
    if (workers) workers->wait(job);
    take(job);
    pending.pop_front();
  };
  bool ends = true;
  auto submit = [&](std::string text, std::size_t line, const PgnInput& input, bool more) {
    if (!open) {
      auto job = std::make_unique<Job>();
      job->ends = ends;
      job->firstLine = line;
      job->input = &input;
      Job* raw = job.get();
      pending.push_back(std::move(job));
      if (more) {
        open = raw;
      } else {
        raw->text = std::move(text);
        if (workers)
          workers->add(raw);
        else
          read(*raw), raw->done = true;
      }
    }
    if (open) {
      // Read here, in order; once the pieces before it are taken its games
      // go on as they come, so they are never all held.
      readPart(*open, text, !more);
      while (pending.front().get() != open) takeOldest();
      take(*open);
      if (!more) {
        if (workers) workers->markDone(*open);
        open = nullptr;
        pending.pop_front();
      }
    }
    // A few pieces in flight for each thread keep them busy and memory small.
    while (pending.size() > 2 * static_cast<std::size_t>(threads) && pending.front().get() != open)
      takeOldest();
  };

  for (const PgnInput& input : inputs) {
    GameSplitter splitter(PieceSize, MaxPiece, [&](std::string text, std::size_t line, bool more) {
      submit(std::move(text), line, input, more);
    });
    std::string readError;
    bool ok = readInput(input.file, [&](std::string_view b) { splitter.feed(b); }, readError);
    // What came before a fault is packed, but not a game that it cut short.
    ends = ok;
    splitter.finish();
    ends = true;
    while (!pending.empty()) takeOldest();
    if (progress.clear) progress.clear();
    if (!ok) log << input.name << ": " << readError << "\n";
    if (failed) return false;
  }
  return collection.flush() || (error = "", false);
}

}  // namespace ltr::pack
