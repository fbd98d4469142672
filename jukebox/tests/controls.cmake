# Controls, dialogs and the system screen on the sandbox's panel, inside the
# application of the test process.
kit_gtest(jukebox_controls_test tests/controls_test.cpp tests/app.cpp tests/devices.cpp
          LIBS jukebox_core SANDBOX TIMEOUT 200)
