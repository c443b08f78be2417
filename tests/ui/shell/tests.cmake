# The real executable under Xvfb: start window, choice, file dialog, console
# screenshot with known pixels. Skipped when the X tools are missing.
find_program(RVQ_XVFB_RUN xvfb-run)
find_program(RVQ_XDOTOOL xdotool)
find_program(RVQ_IMPORT import)
find_program(RVQ_CONVERT convert)
# One X session starts at a time, also across the two test builds that
# `make test` runs at once (they share XDG_RUNTIME_DIR): `xvfb-run -a` picks
# its display number racily. The time a test waits for its turn counts
# against its TIMEOUT, and up to three others may go first.
set(RVQ_X_LOCKED sh -c [[exec flock "${XDG_RUNTIME_DIR:-/tmp}/rvq-xvfb.lock" "$@"]] x-lock)
if(RVQ_XVFB_RUN AND RVQ_XDOTOOL AND RVQ_IMPORT AND RVQ_CONVERT)
  add_test(NAME ui_shell_console_screenshot
    COMMAND ${RVQ_X_LOCKED} ${CMAKE_CURRENT_LIST_DIR}/console_screenshot.sh $<TARGET_FILE:RVQConfig>
            ${CMAKE_CURRENT_LIST_DIR}/fixtures/three-manuals.rvq ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(ui_shell_console_screenshot PROPERTIES TIMEOUT 300 RESOURCE_LOCK xvfb COST 20)
endif()

# The real executable under openbox on a 1024 x 600 screen: where the console
# first stands, and what the window manager does with the modal dialogs.
find_program(RVQ_OPENBOX openbox)
find_program(RVQ_XPROP xprop)
find_program(RVQ_XWININFO xwininfo)
if(RVQ_XVFB_RUN AND RVQ_XDOTOOL AND RVQ_OPENBOX AND RVQ_XPROP AND RVQ_XWININFO)
  add_test(NAME ui_shell_window_manager
    COMMAND ${RVQ_X_LOCKED} ${CMAKE_CURRENT_LIST_DIR}/window_manager.sh $<TARGET_FILE:RVQConfig> ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(ui_shell_window_manager PROPERTIES TIMEOUT 300 RESOURCE_LOCK xvfb COST 20)
endif()
