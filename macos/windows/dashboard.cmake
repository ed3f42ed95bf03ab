# The dashboard window and the views only it shows: start-up screen, banner,
# operational dashboard (hero, route and pairing cards, clients), client editor.
target_sources(vc_app_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dashboard_window_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_editor_sheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_port_field.cpp
  ${CMAKE_CURRENT_LIST_DIR}/companion_bootstrap_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/companion_info_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/companion_status_banner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dashboard_client_row.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dashboard_clients_section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dashboard_pairing_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dashboard_symbols.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dashboard_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/operational_dashboard_view.cpp
)

vc_app_add_test(vc_app_dashboard_views_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/dashboard_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/dashboard_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/tests/dashboard_window_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/operational_dashboard_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/client_editor_test.cpp
  LIBS vc_app_windows vc_app_state_fakes vc_app_widget_testing)

# Once against the real companion, with real torrent daemons.
vc_app_add_test(vc_app_dashboard_companion_test WHOLE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/dashboard_companion_test.cpp
  LIBS vc_app_windows vc_app_state_fakes vc_app_widget_testing vc_testing_hosted vc_testing_daemons
  LABELS app integration daemon)
if(TARGET vc_app_dashboard_companion_test)
  add_dependencies(vc_app_dashboard_companion_test velmarin-connect-companion)
endif()
