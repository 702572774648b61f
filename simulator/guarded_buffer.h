// A buffer whose last byte touches inaccessible pages (more than a frame's worth), so that
// reading one byte past it faults at once. Shared by the simulated camera and the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>

// `size` must be at most one page. The memory is never released.
uint8_t* guardedBuffer(size_t size);
