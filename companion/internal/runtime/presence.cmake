# The presence session with the hosted service and the LAN local sessions:
# their own library beside the runtime core, plugged into App through
# Options::extensions (presence_install.h).
add_library(vc_runtime_presence
  local_session_auth.cpp
  presence_frames.cpp
  presence_install.cpp
  presence_session.cpp
  presence_writer.cpp
)
target_link_libraries(vc_runtime_presence PUBLIC vc_runtime vc_websocket vc_auth)

vc_add_test(runtime_presence_unit_test
  SOURCES presence_frames_test.cpp
  LIBS vc_runtime_presence
  LABELS unit tsan)

# Both share one hosted-service double per program.
vc_add_test(runtime_presence_test WHOLE
  SOURCES presence_session_test.cpp
  LIBS vc_runtime_presence vc_testing_hosted
  LABELS unit tsan)

vc_add_test(runtime_local_session_test WHOLE
  SOURCES local_session_test.cpp
  LIBS vc_runtime_presence vc_testing_hosted
  LABELS unit tsan)

# Needs the hosted double and the test helpers, which exist only with the tests.
if(VC_TESTS)
  vc_add_bench(runtime_presence_bench
    SOURCES presence_bench.cpp
    LIBS vc_runtime_presence vc_testing_hosted GTest::gtest)
endif()
