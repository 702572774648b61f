#include "capture/frame_intake.h"

#include <cstring>
#include <thread>

#include "console.h"

uint8_t g_rgb[kFrameSlots][kFrameBytes] = {};
std::mutex g_rgb_lock;
std::atomic<int32_t> g_frame_count{0};

namespace {

// A slot number in the low bits; kFreshFrame marks the latest frame while no reader has taken
// it.
constexpr uint32_t kSlotNumberMask = 0xffu;
constexpr uint32_t kFreshFrame = 0x100u;

// Every slot is at any time in exactly one hand: free, being filled by one onIR call, the
// latest frame, or the reader's. Slot 0 starts as the reader's, slot 1 as the latest (both all
// zero), the others free. Hands change only by atomic exchanges that give one slot for another,
// so no slot is ever in two hands.
std::atomic<uint32_t> g_rgb_latest{1};
std::atomic<uint32_t> g_rgb_free_slots{((1u << kFrameSlots) - 1u) & ~3u};  // bit n: slot n
uint32_t g_rgb_reader_slot = 0;  // read and written under g_rgb_lock only

// Takes a free slot for one onIR call. With at most kFrameSlots - 2 calls at once one is always
// free; a call beyond that waits for another onIR to publish its frame, never for a reader.
uint32_t claimFreeSlot() {
    uint32_t free_slots = g_rgb_free_slots.load();
    for (;;) {
        if (free_slots == 0) {
            std::this_thread::yield();
            free_slots = g_rgb_free_slots.load();
            continue;
        }
        uint32_t slot = 0;
        while ((free_slots & (1u << slot)) == 0) {
            ++slot;
        }
        // On failure free_slots is reloaded with what another call left.
        if (g_rgb_free_slots.compare_exchange_weak(free_slots, free_slots & ~(1u << slot))) {
            return slot;
        }
    }
}

// Makes a filled slot the latest frame; the slot it replaces becomes free, unless a reader
// has taken the latest frame meanwhile, in which case what comes back is the reader's former
// slot, which it no longer reads.
void publishSlot(uint32_t slot) {
    const uint32_t replaced = g_rgb_latest.exchange(slot | kFreshFrame);
    g_rgb_free_slots.fetch_or(1u << (replaced & kSlotNumberMask));
}

}  // namespace

void onIR(const uint8_t* data, int32_t width, int32_t height, int32_t channels) {
    if (data == nullptr) {
        return;
    }
    // Only a frame of the store's own geometry is read: any other may be shorter than the store.
    const bool expected_geometry =
        width == kFrameWidth && height == kFrameHeight && channels == kFrameChannels;
    if (expected_geometry) {
        // Filled where no reader and no other onIR call looks, then published whole.
        const uint32_t slot = claimFreeSlot();
        std::memcpy(g_rgb[slot], data, kFrameBytes);
        publishSlot(slot);
    }
    // One atomic step both counts the frame and tells its number, so two library threads
    // never log the same number.
    const int32_t count_before = g_frame_count.fetch_add(1);
    if (expected_geometry && count_before < kLoggedFrames) {
        consolePrint("  IR frame %d: first px RGB=%d,%d,%d\n", count_before + 1,
                     static_cast<int>(data[0]), static_cast<int>(data[1]),
                     static_cast<int>(data[2]));
    }
}

void onDist(double) {}

void onDistErr(int32_t) {}

void copyLatestFrame(uint8_t* destination) {
    std::lock_guard<std::mutex> hold(g_rgb_lock);
    if ((g_rgb_latest.load() & kFreshFrame) != 0) {
        // Takes the latest frame and gives back the slot read so far, as one already taken: a
        // later call that finds nothing fresh reads this frame again.
        g_rgb_reader_slot = g_rgb_latest.exchange(g_rgb_reader_slot) & kSlotNumberMask;
    }
    std::memcpy(destination, g_rgb[g_rgb_reader_slot], kFrameBytes);
}
