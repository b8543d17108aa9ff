# The three children it starts: the host program over the shared app, the fair peer, and a bare Qt window.
add_executable(bench_startup_root ${CMAKE_CURRENT_SOURCE_DIR}/startup/root_child.cpp)
target_link_libraries(bench_startup_root PRIVATE runner app)
add_executable(bench_startup_peer ${CMAKE_CURRENT_SOURCE_DIR}/startup/peer_child.cpp)
target_link_libraries(bench_startup_peer PRIVATE runner Qt6::Network)
add_executable(bench_startup_bare ${CMAKE_CURRENT_SOURCE_DIR}/startup/bare_child.cpp)
target_link_libraries(bench_startup_bare PRIVATE runner)
add_dependencies(bench_${name} bench_startup_root bench_startup_peer bench_startup_bare)
