# The Wi-Fi scan list and scan parser, in the test process.
kit_gtest(jukebox_wifilist_test tests/wifilist_test.cpp LIBS jukebox_core)

# The Wi-Fi view, keypad and password entry on the sandbox's panel, against a
# netmgrd of the test's own.
kit_gtest(jukebox_wifi_test tests/wifi_test.cpp tests/app.cpp tests/devices.cpp
          LIBS jukebox_core SANDBOX NET TIMEOUT 300)
add_dependencies(jukebox_wifi_test netmgrd fbshot)

# The real program walked through the Wi-Fi screens with the sandbox's own
# netmgrd; the pictures of the screens are kept under screens/wifi of the build.
kit_gtest(jukebox_wifiwalk_test tests/wifiwalk_test.cpp LIBS jukebox_display orvan_ini
          SANDBOX NET TIMEOUT 200)
target_compile_definitions(jukebox_wifiwalk_test PRIVATE JUKEBOX_PATH="$<TARGET_FILE:jukebox>"
                           SCREENS_DIR="${CMAKE_BINARY_DIR}/screens/wifi")
add_dependencies(jukebox_wifiwalk_test jukebox eventsend fbshot netmgrd)
