// The scan of one medium into the music array, for the fuzz target. Not part
// of the public interface.
#ifndef LIBS_DISKPLAY_DISKPLAY_INTERNAL_H
#define LIBS_DISKPLAY_DISKPLAY_INTERNAL_H

// Replaces the music array with the music files found under root (the scan
// of an inserted medium). 0, or -1 when the walk failed or was stopped.
int localplayer_scan_dir(const char *root);

#endif
