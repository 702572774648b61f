/*
 * Holds the frame store's lock on a thread of its own: that thread locks, sets g_held and spins
 * until g_release is set. Each hold needs a later releaseFrameStore, which joins the thread.
 */
#include "frame_store_holder.h"

#include <atomic>
#include <thread>

#include "platform/locks.h"

namespace {
std::atomic<bool> g_held{false};
std::atomic<bool> g_release{false};
std::thread g_holder;
}  // namespace

void holdFrameStoreElsewhere() {
    g_held = false;
    g_release = false;
    g_holder = std::thread([] {
        platformLockFrameStore();
        g_held = true;
        while (!g_release) {
            std::this_thread::yield();
        }
        platformUnlockFrameStore();
    });
    while (!g_held) {
        std::this_thread::yield();
    }
}

void releaseFrameStore() {
    g_release = true;
    g_holder.join();
}
