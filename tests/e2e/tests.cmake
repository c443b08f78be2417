# The end-to-end run of the whole tool over a real JACK MIDI bus: a ring of
# emulated units (the emulator's JACK program, rvq_jack_unit_ring), and one
# test program whose child processes run the tool's start-up as a user's
# sessions. It uses the JACK server fixture of the MIDI tests and shares their
# resource lock.
if(TARGET rvq_emulator)
  add_executable(e2e_user_run ${CMAKE_CURRENT_LIST_DIR}/user_run.cpp)
  target_link_libraries(e2e_user_run PRIVATE rvq_app Qt6::Test GTest::gtest)
  target_include_directories(e2e_user_run PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_compile_definitions(e2e_user_run PRIVATE RVQ_JACK_UNIT_RING="$<TARGET_FILE:rvq_jack_unit_ring>")
  add_dependencies(e2e_user_run rvq_jack_unit_ring)
  # The tool finds its pictures in a resources folder beside the executable.
  add_custom_command(TARGET e2e_user_run POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources $<TARGET_FILE_DIR:e2e_user_run>/resources)

  add_test(NAME e2e_user_run COMMAND e2e_user_run)
  set_tests_properties(e2e_user_run PROPERTIES
    FIXTURES_REQUIRED jack_server RESOURCE_LOCK jack_server TIMEOUT 600 COST 400
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;JACK_NO_START_SERVER=1;RVQ_JACK_SERVER_FILE=${RVQ_JACK_STATE}/server-name"
    SKIP_RETURN_CODE 77)
endif()
