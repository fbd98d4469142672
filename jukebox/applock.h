// The thread rule of the front-panel program.
//
// Keys and messages come on the event service's thread, player snapshots on
// the player service's, network-manager events on the manager's, the idle
// second on the main thread. All of the program's own state is owned by one
// lock, the application lock: the application object and every view (CWnd and
// what derives from it), curmsg and the other globals of main.h and
// mediaplay.h, the play states (mplayer_status, every m_status), the lists
// pfilelist and pfavlist with their records, and every drawing call on pfblcd.
// Nothing of it is read or written without the lock.
//
// - The event service's callback (keys and messages) and the idle step take
//   the lock and wait for it, so a key is handled whole, in the order it came,
//   before the service hears it was taken.
// - A library's thread never waits for it: player snapshots and network
//   events are handed over with app_post, run at once when the lock is free,
//   else by the thread that holds it, right after the handler under way, in
//   the order they came. So whoever holds the lock may stop or join a library
//   thread without a deadlock, and a snapshot never lands in the middle of a
//   key's handling.
// - While holding the lock a handler calls the device's own services (player,
//   ini files, network-manager requests) but never waits on a network peer or
//   on the audio arbiter.
//
// Bluetooth's start-up thread and stream callbacks and the renderer's action
// callbacks touch none of this state (orvan_module_bt.h, orvan_module_dmr.h).
#ifndef JUKEBOX_APPLOCK_H
#define JUKEBOX_APPLOCK_H

#include <functional>

// Takes the application lock, waiting for it; a holder may take it again.
void app_lock();
// Gives it back. The outermost release first runs what was posted meanwhile.
void app_unlock();
// Runs task under the lock: at once when it is free, else after the holder's
// handler, on the holder's thread. Never waits.
void app_post(std::function<void()> task);
// For the crash handler: lets go of the lock if this thread holds it, so
// that a thread waiting for it can end before the program does.
void app_lock_abandon();

class AppLock {
  public:
    AppLock() { app_lock(); }
    ~AppLock() { app_unlock(); }
    AppLock(const AppLock &) = delete;
    AppLock &operator=(const AppLock &) = delete;
};

#endif
