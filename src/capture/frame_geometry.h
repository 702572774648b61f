// The one geometry of frame the harness shows, stores and saves.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kFrameWidth = 160;
constexpr int32_t kFrameHeight = 120;
constexpr int32_t kFrameChannels = 3;
constexpr size_t kFrameBytes = 57600;  // 480-byte rows, nothing between them
static_assert(kFrameBytes == static_cast<size_t>(kFrameWidth) * kFrameHeight * kFrameChannels,
              "rows follow each other without padding");
