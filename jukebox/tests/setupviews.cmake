# Settings page, device-name entry, about page and update view in the
# application, in the device sandbox.
kit_gtest(jukebox_setupviews_test tests/setupviews_test.cpp tests/app.cpp tests/devices.cpp
          LIBS jukebox_core SANDBOX TIMEOUT 200)
add_dependencies(jukebox_setupviews_test reboot)
