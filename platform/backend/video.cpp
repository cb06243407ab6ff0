#include "platform/backend/video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace miniwin::backend {
namespace {

std::mutex g_videoLock;
std::unique_ptr<VideoBackend> g_video;
bool g_tried = false;

}  // namespace

VideoBackend* Video() {
  std::lock_guard lk(g_videoLock);
  if (g_video || g_tried) return g_video.get();
  g_tried = true;
  const char* choice = std::getenv("MINIWIN_VIDEO");
  if (choice && std::strcmp(choice, "headless") == 0) {
    g_video = CreateHeadlessVideo();
    return g_video.get();
  }
  std::string error;
  g_video = CreateSdlVideo(&error);
  if (!g_video) std::fprintf(stderr, "cannot open a window: %s\n", error.c_str());
  return g_video.get();
}

void SetVideoBackend(std::unique_ptr<VideoBackend> backend) {
  std::lock_guard lk(g_videoLock);
  g_video = std::move(backend);
  g_tried = g_video != nullptr;
}

}  // namespace miniwin::backend
