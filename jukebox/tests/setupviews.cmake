# Settings page, device-name entry, about page and update view in the
# application, in the device sandbox.
kit_gtest(jukebox_setupviews_test tests/setupviews_test.cpp tests/app.cpp tests/devices.cpp
          LIBS jukebox_core SANDBOX TIMEOUT 200)
add_dependencies(jukebox_setupviews_test reboot)

# The real program walked through the settings screens; the pictures of the
# screens are kept under screens/setup of the build.
kit_gtest(jukebox_setupwalk_test tests/setupwalk_test.cpp LIBS jukebox_display orvan_ini
          SANDBOX TIMEOUT 200)
target_compile_definitions(jukebox_setupwalk_test PRIVATE JUKEBOX_PATH="$<TARGET_FILE:jukebox>"
                           SCREENS_DIR="${CMAKE_BINARY_DIR}/screens/setup")
add_dependencies(jukebox_setupwalk_test jukebox eventsend fbshot reboot)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/screens/setup)

# The same screens used from the web front panel in a headless browser, with a
# screenshot of the page for each under screens/setup-browser of the build.
kit_sandbox_test(jukebox_setup_browser NET TIMEOUT 300
                 COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/setup_browser_test.py
                         ${CMAKE_SOURCE_DIR}/sim/panel/tests)
