bandwing_fuzz_target(fuzz_showfile_scan ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_showfile_scan.cpp
  ${PROJECT_SOURCE_DIR}/src/sync/showfile_scan.cpp ${PROJECT_SOURCE_DIR}/src/sync/existing_songs_planner.cpp
  ${PROJECT_SOURCE_DIR}/src/sync/existing_songs_placement.cpp ${PROJECT_SOURCE_DIR}/src/sync/conversion_payload.cpp
  ${PROJECT_SOURCE_DIR}/src/library/song_numbers.cpp ${PROJECT_SOURCE_DIR}/src/library/desk_ids.cpp
  ${PROJECT_SOURCE_DIR}/src/base/text.cpp)
