# The HTTP relay to the torrent clients' web interfaces: its own library
# beside the runtime core, wired into App through Options::extensions.
add_library(vc_runtime_relay
  relay.cpp
  relay_checks.cpp
  relay_deluge.cpp
  relay_exchange.cpp
  relay_state.cpp
)
target_link_libraries(vc_runtime_relay PUBLIC vc_runtime vc_http PRIVATE OpenSSL::Crypto)

vc_add_test(runtime_relay_test
  SOURCES relay_test.cpp
  LIBS vc_runtime_relay
  LABELS unit tsan)

# Real qBittorrent, Transmission and Deluge daemons and the hosted-service
# double, started once for the whole program.
vc_add_test(runtime_relay_daemon_test WHOLE
  SOURCES relay_daemon_test.cpp
  LIBS vc_runtime_relay vc_testing_daemons vc_testing_hosted
  LABELS daemon)

vc_add_bench(relay_bench
  SOURCES relay_bench.cpp
  LIBS vc_runtime_relay vc_testing_daemons)

vc_add_fuzzer(relay_checks_fuzz
  SOURCES relay_checks_fuzz.cpp relay_checks.cpp
  LIBS vc_base vc_config vc_protocol)
