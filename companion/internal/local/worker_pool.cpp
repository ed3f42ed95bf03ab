#include "companion/internal/local/worker_pool.h"

namespace vc::local {

WorkerPool::WorkerPool(size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::Submit(std::function<void()> task) {
  std::lock_guard lk(mu_);
  if (stopping_) return false;
  queue_.push_back(std::move(task));
  // A new thread only when none is free to take the task at once.
  if (idle_ < queue_.size() && threads_.size() < max_threads_) threads_.emplace_back([this] { Run(); });
  cv_.notify_one();
  return true;
}

void WorkerPool::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) t.join();
}

void WorkerPool::Run() {
  std::unique_lock lk(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping, nothing left
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lk.unlock();
    task();
    task = nullptr;  // release captures outside the lock
    lk.lock();
  }
}

}  // namespace vc::local
