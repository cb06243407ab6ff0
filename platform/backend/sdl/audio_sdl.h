// SDL's audio as the backend's sound devices.
#pragma once

#include "platform/backend/audio_backend.h"

namespace miniwin::backend::sdl {

// The process's one SDL audio backend. SDL's audio subsystem starts on first use.
AudioBackend& SdlAudio();

}  // namespace miniwin::backend::sdl
