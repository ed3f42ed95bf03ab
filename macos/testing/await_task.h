// Runs a QCoro task to its end inside a test, turning the event loop meanwhile.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace vc::macos::testing {

// The task's result. A task still running after `limit` ends the test program:
// returning would leave it writing into this frame later.
template <typename T>
T awaitTask(QCoro::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  std::optional<T> out;
  QEventLoop loop;
  auto run = [](QCoro::Task<T> t, std::optional<T>& o, QEventLoop& l) -> QCoro::Task<> {
    o.emplace(co_await std::move(t));
    l.quit();
  };
  auto runner = run(std::move(task), out, loop);
  if (!out) {
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!out) qFatal("awaitTask: the task did not finish in time");
  return std::move(*out);
}

}  // namespace vc::macos::testing
