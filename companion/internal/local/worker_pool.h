// Threads that run the admin routes that may block (runtime calls can take
// seconds: probes, pairing requests), so that the server's I/O thread, and with
// it "/healthz", never waits behind them. Threads are started on demand up to
// a limit and all joined by Stop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vc::local {

class WorkerPool {
 public:
  explicit WorkerPool(size_t max_threads);
  ~WorkerPool();  // Stop()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task; false once the pool is stopping.
  bool Submit(std::function<void()> task);

  // Runs the queued tasks to the end, then joins every thread.
  void Stop();

 private:
  void Run();

  const size_t max_threads_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace vc::local
