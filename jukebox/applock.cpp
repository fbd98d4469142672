#include "jukebox/applock.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Never destroyed: the program ends by exit() while library threads may
// still post (the stop signals' thread in main.cpp calls it).
struct Shared {
    std::mutex lock;
    std::mutex queue_lock;  // guards queue only, never held while a task runs
    std::deque<std::function<void()>> queue;
};
Shared &g_shared = *new Shared;
std::mutex &g_lock = g_shared.lock;
std::mutex &g_queue_lock = g_shared.queue_lock;
std::deque<std::function<void()>> &g_queue = g_shared.queue;
// The holder's thread; only the holder sets it to its own id.
std::atomic<std::thread::id> g_owner{};
int g_depth = 0;  // the holder's nesting, touched only by the holder

bool Mine() {
    return g_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void Took() {
    g_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    g_depth = 1;
}

bool Pop(std::function<void()> *task) {
    std::lock_guard<std::mutex> g(g_queue_lock);
    if (g_queue.empty())
        return false;
    *task = std::move(g_queue.front());
    g_queue.pop_front();
    return true;
}

bool Pending() {
    std::lock_guard<std::mutex> g(g_queue_lock);
    return !g_queue.empty();
}

}  // namespace

void app_lock() {
    if (Mine()) {
        g_depth++;
        return;
    }
    g_lock.lock();
    Took();
}

void app_unlock() {
    if (g_depth > 1) {
        g_depth--;
        return;
    }
    for (;;) {
        std::function<void()> task;
        while (Pop(&task)) task();
        g_depth = 0;
        g_owner.store(std::thread::id(), std::memory_order_relaxed);
        g_lock.unlock();
        // A task posted after the queue was seen empty, by a thread that
        // found the lock still held, is this thread's to run.
        if (!Pending() || !g_lock.try_lock())
            return;
        Took();
    }
}

void app_post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> g(g_queue_lock);
        g_queue.push_back(std::move(task));
    }
    if (Mine() || !g_lock.try_lock())
        return;
    Took();
    app_unlock();
}

void app_lock_abandon() {
    if (!Mine())
        return;
    g_depth = 0;
    g_owner.store(std::thread::id(), std::memory_order_relaxed);
    g_lock.unlock();
}
