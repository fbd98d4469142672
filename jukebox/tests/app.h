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

// While it lives, the player service holds back its answer to every stop
// request of this program by ms (the service's test delays), so that the
// stop's notice reaches the program while the stop is still under way.
class HeldStops {
  public:
    explicit HeldStops(int ms);
    ~HeldStops();
    HeldStops(const HeldStops &) = delete;
    HeldStops &operator=(const HeldStops &) = delete;
};
// The player's status, asked on a handle of its own, so a request of the
// program's that is held back does not hold the question up.
int PlayerStatus();

// The pixel of the screen and of the background picture.
unsigned short Screen(int x, int y);
bool RegionIsBackground(int x1, int y1, int x2, int y2);

#endif
