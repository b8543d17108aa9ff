bandwing_fuzz_target(fuzz_desk_replies ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_desk_replies.cpp
  ${PROJECT_SOURCE_DIR}/src/console/console_link.cpp ${PROJECT_SOURCE_DIR}/src/console/console_link.h
  ${PROJECT_SOURCE_DIR}/src/console/console_settings.cpp ${PROJECT_SOURCE_DIR}/src/console/plugin_command.cpp
  ${PROJECT_SOURCE_DIR}/src/console/fire_watch.cpp
  ${PROJECT_SOURCE_DIR}/src/desk/desk_sync.cpp ${PROJECT_SOURCE_DIR}/src/desk/desk_sync.h
  ${PROJECT_SOURCE_DIR}/src/desk/osc_args.cpp ${PROJECT_SOURCE_DIR}/src/library/desk_ids.cpp
  ${PROJECT_SOURCE_DIR}/src/osc/osc_codec.cpp ${PROJECT_SOURCE_DIR}/src/osc/osc_message.cpp
  ${PROJECT_SOURCE_DIR}/src/osc/udp_osc_sender.cpp ${PROJECT_SOURCE_DIR}/src/osc/udp_osc_sender.h
  ${PROJECT_SOURCE_DIR}/src/osc/osc_listener.cpp ${PROJECT_SOURCE_DIR}/src/osc/osc_listener.h
  ${PROJECT_SOURCE_DIR}/src/osc/datagram_queue.cpp ${PROJECT_SOURCE_DIR}/src/osc/datagram_queue.h
  ${PROJECT_SOURCE_DIR}/src/osc/datagram_socket.cpp ${PROJECT_SOURCE_DIR}/src/osc/host_lookup.cpp
  ${PROJECT_SOURCE_DIR}/src/base/observable.h ${PROJECT_SOURCE_DIR}/src/base/clock.cpp
  ${PROJECT_SOURCE_DIR}/src/base/local_time.cpp ${PROJECT_SOURCE_DIR}/src/base/memory.cpp
  ${PROJECT_SOURCE_DIR}/src/base/json.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
  ${PROJECT_SOURCE_DIR}/src/base/prefs_store.cpp ${PROJECT_SOURCE_DIR}/src/library/song_numbers.cpp
  ${PROJECT_SOURCE_DIR}/src/library/timecode.cpp ${PROJECT_SOURCE_DIR}/src/library/desk_names.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/fake_platform.cpp ${PROJECT_SOURCE_DIR}/tests/support/fake_platform.h)
target_include_directories(fuzz_desk_replies PRIVATE ${PROJECT_SOURCE_DIR}/tests)
