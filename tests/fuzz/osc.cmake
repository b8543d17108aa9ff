bandwing_fuzz_target(fuzz_osc ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_osc.cpp
  ${PROJECT_SOURCE_DIR}/src/osc/osc_codec.cpp ${PROJECT_SOURCE_DIR}/src/osc/osc_message.cpp)
