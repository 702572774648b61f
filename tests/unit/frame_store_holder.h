// The frame store held by a thread of its own, as a library thread stopped inside the frame
// handler holds it, until the test lets it go.
#pragma once

// Returns once the other thread holds the store's lock.
void holdFrameStoreElsewhere();
// Lets the store go and joins that thread.
void releaseFrameStore();
