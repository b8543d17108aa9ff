bandwing_fuzz_target(fuzz_sheet_reader ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sheet_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/library/sheet_reader.cpp ${PROJECT_SOURCE_DIR}/src/library/timecode.cpp ${PROJECT_SOURCE_DIR}/src/library/desk_names.cpp
  ${PROJECT_SOURCE_DIR}/src/base/text.cpp)
