// RUNNER_IMAGE: the bytes of RES.COM, assembled from runner/res.asm by the
// build and carried by the menu, which writes them out unchanged before a
// launch through the runner.
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint8_t RUNNER_IMAGE[];
extern const std::size_t RUNNER_IMAGE_SIZE;
