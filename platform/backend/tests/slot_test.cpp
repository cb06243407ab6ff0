// How a backend kind is chosen: what a test installs wins, the process's own is
// made once, and replacing it lets a test start from a fresh one.
#include <gtest/gtest.h>

#include "platform/backend/slot.h"

namespace {

struct Fake {
  int id;
};

int g_chosen = 0;
std::shared_ptr<Fake> ChooseFake() { return std::make_shared<Fake>(Fake{++g_chosen}); }

TEST(BackendSlot, InstalledWinsOwnIsChosenOnceAndReplaced) {
  g_chosen = 0;
  miniwin::backend::BackendSlot<Fake> slot(ChooseFake);
  Fake* own = slot.Get();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(slot.Get(), own) << "the process's own backend is made once";
  EXPECT_EQ(g_chosen, 1);

  Fake installed{99};
  slot.Install(&installed);
  EXPECT_EQ(slot.Get(), &installed);
  slot.Install(nullptr);
  EXPECT_EQ(slot.Get(), own) << "removing what was installed goes back to the own backend";

  slot.Replace(std::make_shared<Fake>(Fake{7}));
  EXPECT_EQ(slot.Get()->id, 7);
  EXPECT_EQ(g_chosen, 1);
  slot.Replace(nullptr);
  EXPECT_EQ(slot.Get()->id, 2) << "after a null replacement the own backend is chosen again";
}

TEST(BackendSlot, NoBackendIsAskedForOnlyOnce) {
  static int asked = 0;
  asked = 0;
  miniwin::backend::BackendSlot<Fake> slot([]() -> std::shared_ptr<Fake> {
    ++asked;
    return nullptr;  // no display, say
  });
  EXPECT_EQ(slot.Get(), nullptr);
  EXPECT_EQ(slot.Get(), nullptr);
  EXPECT_EQ(asked, 1) << "a backend that cannot be made is not tried on every call";
}

}  // namespace
