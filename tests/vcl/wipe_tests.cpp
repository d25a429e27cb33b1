// Rows and fields may hold passwords: no memory that held one goes back to the allocator with the
// password still in it. Every block the program frees while a check watches is searched for a
// marker that each password here carries; once the list is emptied, the whole heap is searched
// for it, as UTF-8 and as the UTF-16 the screen was given.
#include <fcntl.h>
#include <malloc.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
void AddPasswords(vcl::TListBox& list, int count, const char* marker = kMarker) {
  char row[64];
  for (int i = 0; i < count; ++i) {
    const int length = i % 2 == 0
                           ? std::snprintf(row, sizeof row, "%s%d", marker, i % 10)
                           : std::snprintf(row, sizeof row, "%s-a-long-password-%05d", marker, i);
    list.Add(std::string_view(row, static_cast<std::size_t>(length)));
  }
  rtl::Wipe(row, sizeof row);  // a sanitizer may keep this frame on the heap
}

// The marker of the passwords the whole heap is searched for: one no other check leaves behind.
constexpr char kHeapMarker[] = "Qz5#heap";

// How many times kHeapMarker, as UTF-8 and as UTF-16, is in the process's writable memory that
// no file backs (the heap, live blocks and free ones alike), beside the main stack. Read through
// /proc/self/mem, so that no sanitizer takes reading free memory for a fault. The patterns and
// the read buffer live in a mapping of their own, which is left out (a sanitizer may put stack
// frames on the heap); mappings larger than 64 MiB are a sanitizer's shadow, not the heap.
struct Found {
  int utf8 = 0;
  int utf16 = 0;
};
Found SearchMemory() {
  constexpr std::size_t kMarkerSize = sizeof kHeapMarker - 1;
  constexpr std::size_t kBufferSize = 1 << 16;
  constexpr std::size_t kScratchSize = kBufferSize + 3 * kMarkerSize;
  void* mapped =
      ::mmap(nullptr, kScratchSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(mapped, MAP_FAILED);
  if (mapped == MAP_FAILED)
    return {};
  char* const buffer = static_cast<char*>(mapped);
  char* const utf8 = buffer + kBufferSize;
  char* const utf16 = utf8 + kMarkerSize;
  for (std::size_t i = 0; i < kMarkerSize; ++i) {
    utf8[i] = kHeapMarker[i];
    utf16[2 * i] = kHeapMarker[i];  // little-endian: the ASCII byte, then 0
  }
  const auto scratchBegin = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t scratchEnd = scratchBegin + kScratchSize;

  Found found;
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(mem, 0);
  const auto count = [&](std::size_t got, const char* pattern, std::size_t size) {
    int n = 0;
    const char* from = buffer;
    while (const void* hit =
               memmem(from, got - static_cast<std::size_t>(from - buffer), pattern, size)) {
      ++n;
      from = static_cast<const char*>(hit) + 1;
    }
    return n;
  };
  // Reads overlap by less than a marker, so that one across two reads is found once.
  const auto search = [&](std::uintptr_t begin, std::uintptr_t end) {
    for (std::uintptr_t at = begin; at < end;) {
      const std::size_t want = std::min<std::uintptr_t>(kBufferSize, end - at);
      const ssize_t got = ::pread(mem, buffer, want, static_cast<off_t>(at));
      if (got <= 0)
        return;
      const auto size = static_cast<std::size_t>(got);
      found.utf8 += count(size, utf8, kMarkerSize);
      found.utf16 += count(size, utf16, 2 * kMarkerSize);
      if (size < want || at + size >= end)
        return;
      at += size - (2 * kMarkerSize - 1);
    }
  };
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    if (!perms.starts_with("rw") || !(path.empty() || path == "[heap]"))
      continue;
    const auto dash = range.find('-');
    const std::uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (end - begin > (std::uintptr_t{64} << 20))
      continue;
    search(begin, std::clamp(scratchBegin, begin, end));
    search(std::clamp(scratchEnd, begin, end), end);
  }
  ::close(mem);
  rtl::Wipe(buffer, kBufferSize);
  ::munmap(mapped, kScratchSize);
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
  AddPasswords(window->list, 40, kHeapMarker);  // the list shows some, one only in part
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

// The current password: a Start puts the last row in the field, Defaults empties it, the next
// Start puts another row there, and Copy hands it to the clipboard until another program takes
// the clipboard. Then no copy of it is left anywhere in memory, as UTF-8 or as the UTF-16 the
// field and the clipboard held.
TEST(Wipe, NoFieldTextIsLeftInMemoryOnceReplacedOrTakenFromTheClipboard) {
  auto window = std::make_unique<Window>();
  window->Show();
  char row[80];
  std::snprintf(row, sizeof row, "%s-the-current-password-of-sixty-characters-%05d", kHeapMarker,
                42);
  std::string password(row);
  rtl::Wipe(row, sizeof row);
  window->edit.SetText(password);
  rtl::Wipe(password);
  for (int i = 0; i < 5; ++i) {
    window->Repaint();
    QCoreApplication::processEvents();
  }
  // Copy reads the field, selects it whole and puts it on the clipboard, marked as a secret.
  EXPECT_FALSE(window->edit.IsEmpty());
  std::string read = window->edit.Text();
  rtl::Wipe(read);
  window->edit.SelectAll();
  window->edit.CopyToClipboard(vcl::ClipboardKind::kSecret);
  // Read as the clipboard holds it (a paste would make copies of its own).
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->text().startsWith(QLatin1String(kHeapMarker)));
  EXPECT_TRUE(data->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
  const Found before = SearchMemory();
  EXPECT_GT(before.utf16, 0) << "nothing shown";

  window->edit.SetText("");                  // Defaults
  window->edit.SetText("the next Start's");  // the next Start
  for (int i = 0; i < 5; ++i) {
    window->Repaint();
    QCoreApplication::processEvents();
  }
  QGuiApplication::clipboard()->setText(QStringLiteral("another program's"));
  QCoreApplication::processEvents();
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
