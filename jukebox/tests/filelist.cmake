# The file list and its list-file format, on files of a private directory.
kit_gtest(jukebox_filelist_test tests/filelist_test.cpp LIBS jukebox_core)
