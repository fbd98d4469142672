# The song lists and now-playing pages of the card, the USB disk and the
# favourites, in the application of the test process, with small real songs on
# the sandbox's media and the real player service.
kit_gtest(jukebox_views_test tests/browser_test.cpp tests/player_test.cpp
          tests/favviews_test.cpp tests/views.cpp tests/app.cpp tests/devices.cpp
          LIBS jukebox_core SANDBOX TIMEOUT 300)
add_dependencies(jukebox_views_test eventsend fbshot)
if(TARGET demo-media)
  add_dependencies(jukebox_views_test demo-media)
endif()
