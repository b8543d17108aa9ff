bandwing_fuzz_target(fuzz_desk_setup ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_desk_setup.cpp
  ${PROJECT_SOURCE_DIR}/src/library/desk_setup.cpp ${PROJECT_SOURCE_DIR}/src/library/stored_views.cpp
  ${PROJECT_SOURCE_DIR}/src/library/song_numbers.cpp ${PROJECT_SOURCE_DIR}/src/base/prefs_store.cpp
  ${PROJECT_SOURCE_DIR}/src/base/json.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp)
