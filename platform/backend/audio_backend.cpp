// Which audio backend is in use.
#include "platform/backend/audio_backend.h"

#include <atomic>

#include "platform/backend/headless/audio_headless.h"
#include "platform/backend/sdl/audio_sdl.h"

namespace miniwin::backend {
namespace {
std::atomic<AudioBackend*> g_backend{nullptr};
}

AudioBackend& Audio() {
  AudioBackend* b = g_backend.load();
  return b ? *b : sdl::SdlAudio();
}

void UseHeadlessAudio() { g_backend = &headless::HeadlessAudio(); }
void UseSdlAudio() { g_backend = nullptr; }
void SetAudioBackend(AudioBackend* backend) { g_backend = backend; }

}  // namespace miniwin::backend
