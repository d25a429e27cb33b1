// Rows and fields may hold passwords: no memory that held one goes back to the allocator with the
// password still in it. Every block the program frees while a check watches is searched for a
// marker that each password here carries.
#include <malloc.h>
#include <string.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "vcl/vcl.h"

namespace {

constexpr char kMarker[] = "Wp7!mark";
bool watching = false;
int blocksWithMarker = 0;

void Inspect(void* block) noexcept {
  if (!watching || block == nullptr)
    return;
  if (memmem(block, malloc_usable_size(block), kMarker, sizeof kMarker - 1) != nullptr)
    ++blocksWithMarker;
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size))
    return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  Inspect(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}

namespace {

using namespace morvane;

// Counts the freed blocks that still held a password while the scope lasts.
class Watch {
 public:
  Watch() {
    blocksWithMarker = 0;
    watching = true;
  }
  ~Watch() { watching = false; }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  int Leaks() const { return blocksWithMarker; }
};

class Window : public vcl::TForm {
 public:
  Window() : vcl::TForm({"Wipe", 10, 10, 300, 200, true}) {
    list.SetBounds(8, 8, 200, 100);
    edit.SetBounds(8, 120, 200, 21);
  }
  vcl::TListBox list{*this};
  vcl::TEdit edit{*this};
};

// A short password lives inside the list's own buffer, a long one in a block of its own.
void AddPasswords(vcl::TListBox& list, int count) {
  char row[64];
  for (int i = 0; i < count; ++i) {
    const int length = i % 2 == 0
                           ? std::snprintf(row, sizeof row, "%s%d", kMarker, i % 10)
                           : std::snprintf(row, sizeof row, "%s-a-long-password-%05d", kMarker, i);
    list.Add(std::string_view(row, static_cast<std::size_t>(length)));
  }
}

TEST(Wipe, TheMarkerIsFoundInAFreedBlockThatKeptIt) {
  auto* kept = new std::string(std::string(kMarker) + " and more, on the heap");
  Watch watch;
  delete kept;
  EXPECT_EQ(watch.Leaks(), 1);
}

TEST(Wipe, ClearingTheListOverwritesEveryRow) {
  Window window;
  {
    Watch watch;
    AddPasswords(window.list, 1000);  // grows its buffer several times
    EXPECT_EQ(watch.Leaks(), 0) << "while growing";
  }
  Watch watch;
  window.list.Clear();
  EXPECT_EQ(watch.Leaks(), 0);
}

TEST(Wipe, ClosingTheWindowOverwritesRowsAndFields) {
  auto window = std::make_unique<Window>();
  AddPasswords(window->list, 40);
  window->edit.SetText(std::string(kMarker) + " as the current password, longer than a short one");
  window->edit.SetText(std::string(kMarker) + "2");  // the longer one is overwritten, not left
  Watch watch;
  window.reset();
  EXPECT_EQ(watch.Leaks(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
