# The Wi-Fi scan list and scan parser, in the test process.
kit_gtest(jukebox_wifilist_test tests/wifilist_test.cpp LIBS jukebox_core)

# The Wi-Fi view, keypad and password entry on the sandbox's panel, against a
# netmgrd of the test's own.
kit_gtest(jukebox_wifi_test tests/wifi_test.cpp tests/app.cpp tests/devices.cpp
          LIBS jukebox_core SANDBOX NET TIMEOUT 300)
add_dependencies(jukebox_wifi_test netmgrd fbshot)
