# The settings window: its cards and the components only it uses.
target_sources(vc_app_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/settings_adaptive_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_components.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_header_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_identity_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_issue_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_issues_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_maintenance_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_shown_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_startup_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_symbols.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_window_view.cpp
)

vc_app_add_test(vc_app_settings_window_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/settings_components_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/settings_window_test.cpp
  LIBS vc_app_windows vc_app_state_fakes vc_app_widget_testing)
