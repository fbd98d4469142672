# The favourites store on the device's file, in the sandbox.
kit_gtest(jukebox_favstore_test tests/favstore_test.cpp LIBS jukebox_core SANDBOX)
