// Window-layer figures.
//   window_bench first-frame   time from process start to the first presented frame
//                              (the default backend: SDL on $DISPLAY)
//   window_bench repaint [n]   cost of one full repaint of a 299 x 154 dialog-like
//                              tree on the headless backend: a background picture,
//                              nine picture children and three transparent labels
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/backend/headless/video_headless.h"
#include "platform/backend/video.h"
#include "platform/gdi/gdi.h"
#include "platform/user/winuser.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since this process was started by the kernel (10 ms resolution).
double SinceExec() {
  // Reads the whole stat line. The command name can itself contain ')', so the last ')' marks
  // where it ends; if there is none, the function returns -1.
  std::ifstream f("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), {});
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // Field 22 (starttime) counted after the command name's closing parenthesis.
  const char* p = stat.c_str() + close + 2;
  // close+2 skips ") " and lands on field 3. Nineteen hops past spaces then reach field 22, the
  // start time in clock ticks since boot.
  for (int field = 3; field < 22; ++field) p = std::strchr(p, ' ') + 1;
  // For example, 1234 ticks at 100 ticks per second gives 12.34 s after boot, which is where the
  // 10 ms resolution comes from.
  double start = std::strtod(p, nullptr) / static_cast<double>(sysconf(_SC_CLK_TCK));
  timespec now;
  // CLOCK_BOOTTIME counts from the same boot origin as starttime, so the difference is the
  // process's age.
  clock_gettime(CLOCK_BOOTTIME, &now);
  return now.tv_sec + now.tv_nsec / 1e9 - start;
}

HBITMAP g_background;
HBITMAP g_lamp;

LRESULT CALLBACK DialogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // wParam carries the target DC. The background bitmap covers the whole 299 x 154 client area,
  // and returning 1 reports the background as erased.
  if (m == WM_ERASEBKGND) {
    HDC mem = CreateCompatibleDC(reinterpret_cast<HDC>(w));
    HBITMAP old = SelectObject(mem, g_background);
    BitBlt(reinterpret_cast<HDC>(w), 0, 0, 299, 154, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    return 1;
  }
  return DefWindowProc(h, m, w, l);
}

LRESULT CALLBACK LampProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP old = SelectObject(mem, g_lamp);
    // The 24 x 67 blit fills the lamp's whole client area, which is why its erase message is
    // skipped without leaving gaps.
    BitBlt(dc, 0, 0, 24, 67, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    EndPaint(h, &ps);
    return 0;
  }
  if (m == WM_ERASEBKGND) return 1;
  return DefWindowProc(h, m, w, l);
}

LRESULT CALLBACK LabelProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    WCHAR text[32];
    // A 32-character buffer holds every label text here; the longest, "440 Hz", has six
    // characters.
    GetWindowText(h, text, 32);
    // Transparent mode leaves the pixels behind the text untouched, so whatever the parent drew
    // shows through; this is also why the erase is skipped.
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, text, -1, &r, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    EndPaint(h, &ps);
    return 0;
  }
  if (m == WM_ERASEBKGND) return 1;
  return DefWindowProc(h, m, w, l);
}

void Register(const char16_t* name, WNDPROC proc) {
  WNDCLASS wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

HWND BuildDialog() {
  Register(u"BenchDialog", DialogProc);
  Register(u"BenchLamp", LampProc);
  Register(u"BenchLabel", LabelProc);
  HDC screen = CreateCompatibleDC(nullptr);
  g_background = CreateCompatibleBitmap(screen, 299, 154);
  g_lamp = CreateCompatibleBitmap(screen, 24, 67);
  DeleteDC(screen);
  HWND dlg = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_APPWINDOW, u"BenchDialog", u"Bench", WS_POPUP | WS_VISIBLE,
                            100, 100, 299, 154, nullptr, nullptr, nullptr, nullptr);
  // The panel reuses the label class with empty text. WS_CLIPCHILDREN keeps its painting off its
  // twelve children.
  HWND panel = CreateWindowEx(0, u"BenchLabel", u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 5, 48, 289, 102, dlg,
                              reinterpret_cast<HMENU>(21126), nullptr, nullptr);
  // Lamps sit 25 pixels apart: the ninth starts at x 223 and ends at 247, inside the 289-wide
  // panel.
  for (int i = 0; i < 9; ++i)
    CreateWindowEx(0, u"BenchLamp", u"", WS_CHILD | WS_VISIBLE, 23 + i * 25, 34, 24, 67, panel,
                   reinterpret_cast<HMENU>(static_cast<std::intptr_t>(700 + i)), nullptr, nullptr);
  const char16_t* labels[] = {u"+12.3", u"A", u"440 Hz"};
  // Labels start at x 24, 109 and 194, each 72 wide, above the lamps. With the dialog and the
  // panel, that makes the 14 windows the report counts.
  for (int i = 0; i < 3; ++i)
    CreateWindowEx(WS_EX_TRANSPARENT, u"BenchLabel", labels[i], WS_CHILD | WS_VISIBLE, 24 + i * 85, 9, 72, 16,
                   panel, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(1002 + i)), nullptr, nullptr);
  return dlg;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "repaint";
  if (mode == "first-frame") {
    auto t0 = Clock::now();
    double exec0 = SinceExec();
    // t0 to t1 is display setup, t1 to t2 is window creation, and t2 to t3 is the first paint.
    if (!miniwin::backend::Video()) return 1;
    auto t1 = Clock::now();
    HWND dlg = BuildDialog();
    if (!dlg) return 1;
    auto t2 = Clock::now();
    UpdateWindow(dlg);  // paints the whole tree and presents it
    auto t3 = Clock::now();
    auto ms = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double, std::milli>(b - a).count();
    };
    std::printf("first presented frame: %.1f ms after main() (display %.1f, windows %.1f, first paint %.1f; "
                "process start to main: %.0f ms, 10 ms resolution)\n",
                ms(t0, t3), ms(t0, t1), ms(t1, t2), ms(t2, t3), exec0 * 1000);
    // Measured again after presenting, so this figure runs from process start through the first
    // frame.
    std::printf("process start to first presented frame: %.0f ms\n", SinceExec() * 1000);
    DestroyWindow(dlg);
    return 0;
  }
  miniwin::backend::UseHeadlessVideo();
  int n = argc > 2 ? std::atoi(argv[2]) : 2000;
  HWND dlg = BuildDialog();
  // One paint happens before timing starts, so the loop measures repeated repaints and not the
  // first one.
  UpdateWindow(dlg);
  auto t0 = Clock::now();
  // RDW_UPDATENOW makes each call paint before it returns, so the loop's time is spent drawing.
  // RDW_ERASE sends WM_ERASEBKGND, so the background blit runs every time.
  for (int i = 0; i < n; ++i) RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  // This is the average per call; for example, 0.5 s over 2000 repaints gives 250.0 us.
  double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
  std::printf("full repaint of a 299 x 154 window (14 windows, background blit, 9 picture blits, 3 labels): "
              "%.1f us per repaint over %d repaints\n",
              us, n);
  DestroyWindow(dlg);
  return 0;
}
