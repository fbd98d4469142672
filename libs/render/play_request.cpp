// The play request to the audio arbiter: the renderer's slot is set to
// WAIT_RESPONSE, the "play" message goes out, and a thread of the library's
// own polls the slot for the answer, so neither a control point's action nor
// the player's callback thread waits for it, and no lock is held meanwhile.
// Every stop, new address and shutdown withdraws a pending request: a late
// answer to it then plays nothing.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "libs/render/render_internal.h"
#include "libs/statusmem/statusmem.h"

namespace render {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr int kPollCount = 1000;

// The one pending request. Owned by mu; the objects live for the whole
// process, since the thread that waits on them does.
struct Requests {
    std::mutex mu;
    std::condition_variable cv;
    unsigned long id = 0;  // advanced by every new request and every withdrawal
    bool pending = false;
    std::string url;
    PlayGranted granted = nullptr;
    bool thread_started = false;
};

Requests &R() {
    static Requests *r = new Requests;
    return *r;
}

void SetSlot(int status) {
    if (share_mem_init() != 0 || share_mem_set(RENDER_DOMAIN, status) != 0) {
        RLOG("share_mem_set failure.\n");
    }
}

// The arbiter's answer in the slot, or -1 while there is none.
int ReadAnswer() {
    int status;
    if (share_mem_get(RENDER_DOMAIN, &status) == 0 &&
        (status == RESPONSE_DONE || status == RESPONSE_PAUSE || status == RESPONSE_CANCEL)) {
        return status;
    }
    return -1;
}

void Finish(unsigned long id, int answer) {
    Requests &r = R();
    // The AVTransport mutex first: a withdrawal made under it is either seen
    // here or comes after the player was told, and then stops it.
    std::unique_lock<std::recursive_mutex> av(g_av_lock);
    std::string url;
    PlayGranted granted;
    {
        std::lock_guard<std::mutex> lock(r.mu);
        if (r.id != id || !r.pending) {
            return;
        }
        r.pending = false;
        url = r.url;
        granted = r.granted;
    }
    if (answer == RESPONSE_DONE || answer == RESPONSE_PAUSE) {
        granted(url.c_str(), answer == RESPONSE_PAUSE);
        return;
    }
    av.unlock();
    // Nothing changed: the state as the queries answer it.
    AudioDeviceAVTransportNotify(TransportStateText(), nullptr, nullptr, nullptr, nullptr);
    if (answer == RESPONSE_CANCEL) {
        RLOG("dlna play request refused, will not play music.\n");
    } else {
        RLOG("Wait dlna play event reponse done timeout, will not play music.\n");
    }
}

void Serve() {
    Requests &r = R();
    std::unique_lock<std::mutex> lock(r.mu);
    for (;;) {
        r.cv.wait(lock, [&] { return r.pending; });
        unsigned long id = r.id;
        int answer = -1;
        for (int i = 0; i < kPollCount && r.id == id; i++) {
            lock.unlock();
            answer = ReadAnswer();
            lock.lock();
            if (answer >= 0 || r.id != id) {
                break;
            }
            r.cv.wait_for(lock, kPollInterval, [&] { return r.id != id; });
        }
        if (r.id != id) {
            continue;  // withdrawn or replaced
        }
        lock.unlock();
        Finish(id, answer);
        lock.lock();
    }
}

}  // namespace

void RequestPlay(const char *url, PlayGranted granted) {
    Requests &r = R();
    {
        std::lock_guard<std::mutex> lock(r.mu);
        if (!r.thread_started) {
            std::thread(Serve).detach();
            r.thread_started = true;
        }
        r.id++;
        r.pending = true;
        r.url = url;
        r.granted = granted;
        SetSlot(WAIT_RESPONSE);
        r.cv.notify_all();
    }
    SendEvent("play");
}

void CancelPlayRequest() {
    Requests &r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    if (r.pending) {
        r.pending = false;
        r.id++;
        // Withdrawn from the registry too: the arbiter has nobody to answer.
        SetSlot(STATUS_RUNNING);
        r.cv.notify_all();
    }
}

bool PlayRequestPending() {
    Requests &r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    return r.pending;
}

}  // namespace render
