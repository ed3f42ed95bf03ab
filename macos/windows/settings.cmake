target_sources(vc_app_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/settings_window_view.cpp
)
