// Which audio backend is in use.
#include "platform/backend/audio_backend.h"

#include <cstdlib>
#include <cstring>

#include "platform/backend/headless/audio_headless.h"
#include "platform/backend/sdl/audio_sdl.h"
#include "platform/backend/slot.h"

namespace miniwin::backend {
namespace {

std::shared_ptr<AudioBackend> ChooseAudio() {
  // Only the exact, case-sensitive value "headless" selects the headless devices; any other value,
  // or none, selects SDL.
  const char* choice = std::getenv("MINIWIN_AUDIO");
  if (choice && std::strcmp(choice, "headless") == 0) return Lasting(headless::HeadlessAudio());
  return Lasting(sdl::SdlAudio());
}

BackendSlot<AudioBackend>& Slot() {
  // A function-local static, so the slot is built on first use and every function below shares it.
  static BackendSlot<AudioBackend> slot(ChooseAudio);
  return slot;
}

}  // namespace

AudioBackend& Audio() { return *Slot().Get(); }
void SetAudioBackend(AudioBackend* backend) { Slot().Install(backend); }
void UseHeadlessAudio() { Slot().Replace(Lasting(headless::HeadlessAudio())); }
void UseChosenAudio() { Slot().Replace(nullptr); }

}  // namespace miniwin::backend
