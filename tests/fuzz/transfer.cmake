bandwing_fuzz_target(fuzz_transfer_frame ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_transfer_frame.cpp
  ${PROJECT_SOURCE_DIR}/src/desk/transfer_framing.cpp ${PROJECT_SOURCE_DIR}/src/library/desk_ids.cpp
  ${PROJECT_SOURCE_DIR}/src/base/text.cpp)
