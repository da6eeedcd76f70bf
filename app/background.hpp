#pragma once
// The view's background runner on Qt: each piece of work on a thread of its
// own, its completion queued to the main thread's event loop. Made before
// the view and gone after it: going, it waits for readings under way (a
// catalogue's reading is bounded by its size limit) and drops their results.
//
// Every thread is joined, on completion or here, so none is still ending
// when the process exits (a detached thread caught ending then crashes the
// leak checker of the sanitizer builds).

#include <QMetaObject>
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>
#include <utility>

#include "saver/ports.hpp"

class BackgroundReader final : public QObject {
 public:
  BackgroundReader() = default;
  BackgroundReader(const BackgroundReader&) = delete;
  BackgroundReader& operator=(const BackgroundReader&) = delete;
  // The completions still queued go with this object, unrun.
  ~BackgroundReader() override {
    for (auto& [id, thread] : threads_) thread.join();
  }

  LTRBackgroundRunner runner() {
    return [this](std::function<void()> work, std::function<void()> done) {
      const std::uint64_t id = next_++;
      threads_.emplace(
          id, std::thread([this, id, work = std::move(work), done = std::move(done)]() mutable {
            work();
            QMetaObject::invokeMethod(
                this,
                [this, id, done = std::move(done)] {
                  auto it = threads_.find(id);
                  it->second.join();  // it has nothing left to do but end
                  threads_.erase(it);
                  done();
                },
                Qt::QueuedConnection);
          }));
    };
  }

 private:
  std::map<std::uint64_t, std::thread> threads_;
  std::uint64_t next_ = 0;
};
