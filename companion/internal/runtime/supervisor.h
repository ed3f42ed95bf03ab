// The backend supervisor's handle inside App (private to the runtime).
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "companion/internal/runtime/app.h"

namespace vc::runtime {

struct App::Supervisor {
  Context ctx = Context::Background();
  base::CancelFunc cancel;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::jthread thread;
};

}  // namespace vc::runtime
