#pragma once
// The view's background runner on Qt: each piece of work on a thread of its
// own, its completion queued to the main thread's event loop. Made before
// the view and gone after it: going, it waits for readings under way (a
// catalogue's reading is bounded by its size limit) and drops their results.

#include <QObject>
#include <QThread>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "saver/ports.hpp"

class BackgroundReader final : public QObject {
 public:
  BackgroundReader() = default;
  BackgroundReader(const BackgroundReader&) = delete;
  BackgroundReader& operator=(const BackgroundReader&) = delete;
  ~BackgroundReader() override {
    for (QThread* thread : threads_) {
      thread->wait();
      delete thread;
    }
  }

  LTRBackgroundRunner runner() {
    return [this](std::function<void()> work, std::function<void()> done) {
      QThread* thread = QThread::create(std::move(work));
      threads_.push_back(thread);
      // Queued: `finished` comes from the thread, this object lives on the main one.
      connect(thread, &QThread::finished, this, [this, thread, done = std::move(done)] {
        std::erase(threads_, thread);
        thread->deleteLater();
        done();
      });
      thread->start();
    };
  }

 private:
  std::vector<QThread*> threads_;
};
