// The application as the program builds it, made in the test process against
// the sandbox's services, with helpers to drive it.
#ifndef JUKEBOX_TESTS_APP_H
#define JUKEBOX_TESTS_APP_H

#include <string>
#include <vector>

#include "platform/event.h"

// Screen, lists, player handle and event subscription, once per process.
void SetUpProcess();
// A new application object over the current settings files (as at start-up).
void NewApp();
// Removes the settings files.
void ClearSettings();
void SetIni(const char *section, const char *key, const char *value);
std::string GetIni(const char *file, const char *section, const char *key);

orvan_event KeyEvent(int code, int value);
orvan_event MiscEvent(const char *name, const char *type, int v0 = 0, int v1 = 0);
// Runs a program of the build with argv; its exit status, or -1.
int RunProgram(const std::vector<std::string> &argv);

// The pixel of the screen and of the background picture.
unsigned short Screen(int x, int y);
bool RegionIsBackground(int x1, int y1, int x2, int y2);

#endif
