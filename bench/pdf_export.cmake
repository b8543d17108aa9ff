# The fake platform of the tests stands in for the computer.
target_sources(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/fake_platform.cpp)
target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
