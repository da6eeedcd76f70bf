#include "pipeline.hpp"

#include <cctype>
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
  enum class End { AtTag, AtEnd, AtFault } end = End::AtEnd;  // how the piece stops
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
    if (last && job.end == Job::End::AtTag) job.reading->pgn.finishBeforeTag();
    if (last && job.end == Job::End::AtEnd) job.reading->pgn.finish();
    // At a fault the last game stays open: it was cut short.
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

namespace {

constexpr std::size_t NoLine = std::string::npos;

// As the reader's tag probe: "[", 1 to 256 letters, digits or "_", spaces, '"'.
bool opensTag(std::string_view line) {
  std::size_t i = 1;
  while (i < line.size() && i <= 256 &&
         (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_'))
    ++i;
  if (i == 1 || i == line.size() || line[i] != ' ') return false;
  while (i < line.size() && line[i] == ' ') ++i;
  return i < line.size() && line[i] == '"' && line[0] == '[';
}

}  // namespace

void GameSplitter::endLine() {
  if (lineAt_ == NoLine) {
    lastWasTag_ = false;  // a line too long to keep, handed over in parts
  } else {
    std::string_view line = std::string_view(piece_).substr(lineAt_);
    if (line.find_first_not_of(" \t\r\n\v\f") != std::string_view::npos) {
      bool startsTag = line[0] == '[';
      bool cut = opensTag(line) && !lastWasTag_ && ((lineAt_ >= size_ && lineAt_ > 0) || partial_);
      if (cut) {
        std::string rest = piece_.substr(lineAt_);
        piece_.resize(lineAt_);
        emit_(std::move(piece_), firstLine_, false, true);
        piece_ = std::move(rest);
        firstLine_ += lines_;
        lines_ = 0;
        partial_ = false;
      }
      lastWasTag_ = startsTag;  // `line` is gone after a cut
    }
  }
  ++lines_;
  lineStart_ = true;
}

void GameSplitter::feed(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (lineStart_) lineAt_ = piece_.size(), lineStart_ = false;
    const char* end =
        static_cast<const char*>(std::memchr(bytes.data() + at, '\n', bytes.size() - at));
    std::size_t stop = end ? static_cast<std::size_t>(end - bytes.data()) + 1 : bytes.size();
    piece_.append(bytes.substr(at, stop - at));
    at = stop;
    if (end) endLine();
    if (piece_.size() >= max_) {
      emit_(std::move(piece_), firstLine_, true, false);
      piece_.clear();
      firstLine_ += lines_;
      lines_ = 0;
      partial_ = true;
      if (!lineStart_) lineAt_ = NoLine;
    }
  }
}

void GameSplitter::finish() {
  if (!piece_.empty() || partial_) emit_(std::move(piece_), firstLine_, false, false);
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
  bool fault = false;  // the text stopped at a fault
  auto submit = [&](std::string text, std::size_t line, const PgnInput& input, bool more,
                    bool atTag) {
    if (!open) {
      auto job = std::make_unique<Job>();
      job->end = atTag ? Job::End::AtTag : fault ? Job::End::AtFault : Job::End::AtEnd;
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
    if (open && !more) {
      open->end = atTag ? Job::End::AtTag : fault ? Job::End::AtFault : Job::End::AtEnd;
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
    GameSplitter splitter(PieceSize, MaxPiece,
                          [&](std::string text, std::size_t line, bool more, bool atTag) {
                            submit(std::move(text), line, input, more, atTag);
                          });
    std::string readError;
    // Once the collection has failed (the disk is full, the archive too big)
    // nothing more is read.
    struct Stopped {};
    bool ok = true;
    try {
      ok = readInput(
          input.file,
          [&](std::string_view b) {
            if (failed) throw Stopped{};
            splitter.feed(b);
          },
          readError);
      // What came before a fault is packed, but not a game that it cut short.
      fault = !ok;
      splitter.finish();
      fault = false;
    } catch (const Stopped&) {
      if (open) {
        if (workers) workers->markDone(*open);
        pending.pop_front();
        open = nullptr;
      }
    }
    while (!pending.empty()) takeOldest();
    if (progress.clear) progress.clear();
    if (!ok) log << input.name << ": " << readError << "\n";
    if (failed) return false;
  }
  return collection.flush() || (error = "", false);
}

}  // namespace ltr::pack
