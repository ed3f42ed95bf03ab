// The Network framework's connection, so that macOS shows its Local Network
// prompt for the app (a BSD socket does not always trigger it).
#include "macos/platform/mac/mac_layers.h"

#include <Network/Network.h>

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace vc::macos::platform::mac {

QCoro::Task<ProbeOutcome> NetworkFrameworkProbe::connect(QString host, quint16 port, std::chrono::milliseconds limit) {
  const QByteArray hostText = host.toUtf8();
  const QByteArray portText = QByteArray::number(port);
  nw_endpoint_t endpoint = nw_endpoint_create_host(hostText.constData(), portText.constData());
  nw_connection_t connection = nw_connection_create(endpoint, nw_parameters_create_secure_tcp(
                                                                  NW_PARAMETERS_DISABLE_PROTOCOL, NW_PARAMETERS_DEFAULT_CONFIGURATION));
  dispatch_queue_t queue = dispatch_queue_create("com.velmarin.connect.local-network-probe",
                                                 dispatch_queue_attr_make_with_qos_class(DISPATCH_QUEUE_SERIAL, QOS_CLASS_USER_INITIATED, 0));
  // The result crosses from the probe's queue to the Qt thread through a timer poll.
  __block std::atomic<int> state{0};  // 0 pending, 1 ready, 2 failed
  __block QString failure;
  nw_connection_set_state_changed_handler(connection, ^(nw_connection_state_t s, nw_error_t error) {
    if (s == nw_connection_state_ready) state = 1;
    if (s == nw_connection_state_failed) {
      CFErrorRef cf = error ? nw_error_copy_cf_error(error) : nullptr;
      failure = cf ? QString::fromNSString([(__bridge NSError*)cf localizedDescription]) : QString();
      if (cf) CFRelease(cf);
      state = 2;
    }
  });
  nw_connection_set_queue(connection, queue);
  nw_connection_start(connection);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  ProbeOutcome outcome{ProbeOutcome::Kind::TimedOut, {}};
  while (std::chrono::steady_clock::now() < deadline) {
    if (state == 1) { outcome = {ProbeOutcome::Kind::Ready, {}}; break; }
    if (state == 2) { outcome = {ProbeOutcome::Kind::Failed, failure}; break; }
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(20);
    co_await qCoro(&tick, &QTimer::timeout);
  }
  nw_connection_set_state_changed_handler(connection, nil);
  nw_connection_cancel(connection);
  co_return outcome;
}

}  // namespace vc::macos::platform::mac
