# The network audio services and their view against the real renderer and the
# receiver stand-in, in the sandbox's private network.
if(TARGET shairport AND TARGET render)
  kit_gtest(jukebox_netservice_test tests/netservice_test.cpp tests/app.cpp tests/devices.cpp
            LIBS jukebox_core SANDBOX NET TIMEOUT 300)
  add_dependencies(jukebox_netservice_test shairport fbshot)
endif()
