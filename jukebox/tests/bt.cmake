# The Bluetooth sink and its view against the host's manager, its daemon
# script and the simulated phone, with the screen of the file-backed panel.
# (BTVIEW_SHOTS=<folder> saves pictures of the screen with fbshot.)
if(TARGET btphone AND TARGET bsad)
  kit_gtest(jukebox_bt_test tests/bt_test.cpp tests/app.cpp tests/devices.cpp LIBS jukebox_core
            SANDBOX TIMEOUT 300)
  add_dependencies(jukebox_bt_test btphone bsad)
endif()
