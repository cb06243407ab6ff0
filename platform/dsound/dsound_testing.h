// A seam for tests of what happens while a device is being taken away.
#pragma once

#include <functional>

namespace dsound_testing {
// Runs inside the output device's loss callback, on the thread that reports the
// loss, once the device has marked its buffers lost. Set it only while no device
// is open; an empty function removes it.
void SetLossHook(std::function<void()> hook);
}  // namespace dsound_testing
