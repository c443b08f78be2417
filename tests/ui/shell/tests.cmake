# The real executable under Xvfb: start window, choice, file dialog, console
# screenshot with known pixels. Skipped when the X tools are missing.
# Each test starts an X server of its own (support/x_server.sh): its display
# number, cookie and life are the test's alone, so the tests of the two suites
# that `make test` runs at once need no lock between them.
find_program(RVQ_XVFB Xvfb)
find_program(RVQ_XAUTH xauth)
find_program(RVQ_XDOTOOL xdotool)
find_program(RVQ_IMPORT import)
find_program(RVQ_CONVERT convert)
find_program(RVQ_XWININFO xwininfo)
if(RVQ_XVFB AND RVQ_XAUTH AND RVQ_XDOTOOL AND RVQ_XWININFO AND RVQ_IMPORT AND RVQ_CONVERT)
  add_test(NAME ui_shell_console_screenshot
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/console_screenshot.sh $<TARGET_FILE:RVQConfig>
            ${CMAKE_CURRENT_LIST_DIR}/fixtures/three-manuals.rvq ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(ui_shell_console_screenshot PROPERTIES TIMEOUT 300 COST 20)
endif()

# The real executable under openbox on a 1024 x 600 screen: where the console
# first stands, and what the window manager does with the modal dialogs.
find_program(RVQ_OPENBOX openbox)
find_program(RVQ_XPROP xprop)
if(RVQ_XVFB AND RVQ_XAUTH AND RVQ_XDOTOOL AND RVQ_OPENBOX AND RVQ_XPROP AND RVQ_XWININFO)
  add_test(NAME ui_shell_window_manager
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/window_manager.sh $<TARGET_FILE:RVQConfig> ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(ui_shell_window_manager PROPERTIES TIMEOUT 300 COST 20)
endif()

# What the X tests' own server and helpers promise (support/x_server_test.sh):
# a client right after the start connects, one without the cookie is refused,
# a server that dies stops the test at once, no other display is ever used.
find_program(RVQ_XDPYINFO xdpyinfo)
if(RVQ_XVFB AND RVQ_XAUTH AND RVQ_XDPYINFO)
  add_test(NAME ui_shell_x_server COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/x_server_test.sh)
  set_tests_properties(ui_shell_x_server PROPERTIES TIMEOUT 120)
endif()
