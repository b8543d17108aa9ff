bandwing_fuzz_target(fuzz_json ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_json.cpp ${PROJECT_SOURCE_DIR}/src/base/json.cpp)
