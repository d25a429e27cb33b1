// Rows and fields may hold passwords: no memory that held one goes back to the allocator with the
// password still in it. Every block the program frees while a check watches is searched for a
// marker that each password here carries; once the list is emptied, the whole heap is searched
// for it, as UTF-8 and as the UTF-16 the screen was given.
#include <fcntl.h>
#include <malloc.h>
#include <string.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "rtl/wipe.h"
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

// How many times the marker, as UTF-8 and as UTF-16, is in the process's writable memory that
// no file backs (the heap, live blocks and free ones alike), beside the stacks. Read through
// /proc/self/mem, so that no sanitizer takes reading free memory for a fault; the marker and
// the read buffer live on this stack, which is not searched. Mappings larger than 64 MiB are
// a sanitizer's shadow, not the heap.
struct Found {
  int utf8 = 0;
  int utf16 = 0;
};
Found SearchMemory() {
  std::array<char, sizeof kMarker - 1> utf8{};
  std::array<char, 2 * (sizeof kMarker - 1)> utf16{};
  for (std::size_t i = 0; i + 1 < sizeof kMarker; ++i) {
    utf8[i] = kMarker[i];
    utf16[2 * i] = kMarker[i];  // little-endian: the ASCII byte, then 0
  }
  Found found;
  std::ifstream maps("/proc/self/maps");
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(mem, 0);
  std::array<char, 1 << 16> buffer{};
  constexpr std::size_t kOverlap = 64;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w' ||
        !(path.empty() || path == "[heap]"))
      continue;
    const auto dash = range.find('-');
    const std::uint64_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (end - begin > (std::uint64_t{64} << 20))
      continue;
    for (std::uint64_t at = begin; at < end;) {
      const std::size_t want = std::min<std::uint64_t>(buffer.size(), end - at);
      const ssize_t got = ::pread(mem, buffer.data(), want, static_cast<off_t>(at));
      if (got <= 0)
        break;
      const auto count = [&](const auto& pattern) {
        int n = 0;
        const char* from = buffer.data();
        const char* last = buffer.data() + got;
        while (const void* hit = memmem(from, static_cast<std::size_t>(last - from), pattern.data(),
                                        pattern.size())) {
          ++n;
          from = static_cast<const char*>(hit) + 1;
        }
        return n;
      };
      found.utf8 += count(utf8);
      found.utf16 += count(utf16);
      if (static_cast<std::size_t>(got) < want || at + static_cast<std::uint64_t>(got) >= end)
        break;
      at += static_cast<std::uint64_t>(got) - kOverlap;  // a marker across two reads
    }
  }
  ::close(mem);
  rtl::Wipe(buffer.data(), buffer.size());
  return found;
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

// What the window painted: a row on show is turned into UTF-16 for the screen. Once the list is
// emptied, no copy of a row is left anywhere in memory, in either form.
TEST(Wipe, NoRowIsLeftInMemoryOnceTheListIsEmptied) {
  auto window = std::make_unique<Window>();
  window->Show();
  AddPasswords(window->list, 40);  // the list shows some, one only in part
  for (int i = 0; i < 5; ++i) {
    window->Repaint();
    QCoreApplication::processEvents();
  }
  const Found before = SearchMemory();
  EXPECT_GT(before.utf8, 0);
  EXPECT_GT(before.utf16, 0) << "nothing painted";
  window->list.Clear();
  for (int i = 0; i < 5; ++i) {
    window->Repaint();
    QCoreApplication::processEvents();
  }
  const Found after = SearchMemory();
  EXPECT_EQ(after.utf8, 0);
  EXPECT_EQ(after.utf16, 0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
