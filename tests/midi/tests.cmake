# The tests that reach the unit-ring emulator's JACK program (rvq_jack_unit_ring)
# through a real JACK server. A fixture starts the server (dummy driver) and
# stops it; the JACK tests share one resource lock and have time limits. They
# wait on real time, so a cost puts them first in a fresh build folder (ctest
# learns the real times after a run) and the short tests fill the other cores.
if(TARGET rvq_emulator)
  add_executable(midi_jack_end_to_end ${CMAKE_CURRENT_LIST_DIR}/jack_end_to_end.cpp)
  add_dependencies(midi_jack_end_to_end rvq_jack_registry)
  target_link_libraries(midi_jack_end_to_end PRIVATE rvq_testsupport)
  target_compile_definitions(midi_jack_end_to_end PRIVATE RVQ_JACK_UNIT_RING="$<TARGET_FILE:rvq_jack_unit_ring>")
  add_dependencies(midi_jack_end_to_end rvq_jack_unit_ring)

  # Frees the places of dead servers in JACK's registry before the start.
  add_executable(rvq_jack_registry ${CMAKE_SOURCE_DIR}/tests/support/programs/jack_registry.cpp)
  target_include_directories(rvq_jack_registry PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  add_test(NAME midi_jack_server_start
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/jack_server.sh start ${RVQ_JACK_STATE} $<TARGET_FILE:rvq_jack_registry>)
  set_tests_properties(midi_jack_server_start PROPERTIES
    FIXTURES_SETUP jack_server RESOURCE_LOCK jack_server TIMEOUT 60 SKIP_RETURN_CODE 77)
  add_test(NAME midi_jack_server_stop COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/jack_server.sh stop ${RVQ_JACK_STATE})
  set_tests_properties(midi_jack_server_stop PROPERTIES
    FIXTURES_CLEANUP jack_server RESOURCE_LOCK jack_server TIMEOUT 60)

  # The registry program keeps the place of a live server of another name, even
  # one whose process lies in another PID namespace. Private namespaces keep it
  # apart from the machine's JACK state, so it needs no lock.
  add_test(NAME midi_jack_registry_namespaces
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/jack_registry_namespaces.sh $<TARGET_FILE:rvq_jack_registry>)
  set_tests_properties(midi_jack_registry_namespaces PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)

  add_test(NAME midi_jack_end_to_end COMMAND midi_jack_end_to_end)
  set_tests_properties(midi_jack_end_to_end PROPERTIES
    FIXTURES_REQUIRED jack_server RESOURCE_LOCK jack_server TIMEOUT 240 COST 80
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;RVQ_JACK_SERVER_FILE=${RVQ_JACK_STATE}/server-name"
    SKIP_RETURN_CODE 77)
endif()

# A JACK server stopped during a load. The test starts and stops a server of
# its own; the lock keeps it apart from the other JACK tests.
add_executable(midi_jack_server_gone ${CMAKE_CURRENT_LIST_DIR}/jack_server_gone.cpp)
target_link_libraries(midi_jack_server_gone PRIVATE rvq_testsupport)
add_test(NAME midi_jack_server_gone COMMAND midi_jack_server_gone)
set_tests_properties(midi_jack_server_gone PROPERTIES
  RESOURCE_LOCK jack_server TIMEOUT 120 COST 10
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  SKIP_RETURN_CODE 77)

# That server ends with the test program however the program ends: sent
# SIGSEGV while its server runs, the server is gone within 5 s.
add_test(NAME midi_jack_server_dies_with_its_test
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/jack_server_dies_with_test.sh $<TARGET_FILE:midi_jack_server_gone> SEGV)
set_tests_properties(midi_jack_server_dies_with_its_test PROPERTIES
  RESOURCE_LOCK jack_server TIMEOUT 60 COST 10 SKIP_RETURN_CODE 77 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
