bandwing_fuzz_target(fuzz_setup_plan_format ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_setup_plan_format.cpp
  ${PROJECT_SOURCE_DIR}/src/sync/setup_plan_format.cpp ${PROJECT_SOURCE_DIR}/src/desk/transfer_framing.cpp
  ${PROJECT_SOURCE_DIR}/src/library/desk_ids.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp)
