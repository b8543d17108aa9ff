bandwing_fuzz_target(fuzz_showfile_library ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_showfile_library.cpp
  ${PROJECT_SOURCE_DIR}/src/sync/showfile_library.cpp ${PROJECT_SOURCE_DIR}/src/sync/showfile_merge.cpp
  ${PROJECT_SOURCE_DIR}/src/library/song_library.cpp ${PROJECT_SOURCE_DIR}/src/library/song.cpp
  ${PROJECT_SOURCE_DIR}/src/library/show.cpp ${PROJECT_SOURCE_DIR}/src/library/whole_second.cpp
  ${PROJECT_SOURCE_DIR}/src/library/timecode.cpp ${PROJECT_SOURCE_DIR}/src/library/desk_names.cpp ${PROJECT_SOURCE_DIR}/src/library/desk_setup.cpp
  ${PROJECT_SOURCE_DIR}/src/library/desk_ids.cpp ${PROJECT_SOURCE_DIR}/src/base/json_fields.cpp
  ${PROJECT_SOURCE_DIR}/src/library/song_numbers.cpp ${PROJECT_SOURCE_DIR}/src/base/prefs_store.cpp
  ${PROJECT_SOURCE_DIR}/src/library/song_uid_draw.cpp ${PROJECT_SOURCE_DIR}/src/library/song_uid_index.cpp
  ${PROJECT_SOURCE_DIR}/src/base/text.cpp ${PROJECT_SOURCE_DIR}/src/base/json.cpp)
