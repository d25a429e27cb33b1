// Fuzz target for a whole generation run (engine::Run) from arbitrary settings and masks.
//
// The input sets the class set, length, count, mask mode, enumeration, user list, special set
// and mask (all kept small), and the source: either the production RandomSource keyed with
// SeedForTesting from the input, or a source that answers every Draw(n) from the input's
// bytes, so that the fuzzer steers the engine to the ends of every range.
//
// Properties, beyond not crashing:
// - every Draw(n) asks for n >= 1;
// - rows are made exactly when the settings call for them, one per count, the last returned;
//   a user list shorter than the count stops at the first missing name with
//   "List index out of bounds (<index>)" after reporting the rows before it;
// - each row is its prefixes as given ("<k> - ", "<name>" and seven blanks) and then a password
//   whose length follows the mask (up to its NUL) or the length setting, and whose every
//   character follows its rule: U is A-Z, L is a-z, N is 0-9, S is in the special set (up to
//   its NUL), ? and length mode are in the ticked classes or "*" with none ticked, and any
//   other mask character stands for itself.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "fuzz/fuzz_check.h"
#include "rtl/errors.h"

namespace {

namespace engine = morvane::engine;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  std::string Text(std::size_t maxLength) {
    const std::size_t length = Byte() % (maxLength + 1);
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
      text += static_cast<char>(Byte());
    return text;
  }
  const std::uint8_t* Rest() const { return data_ + position_; }
  std::size_t RestSize() const { return size_ - position_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Answers each Draw(n) from the next input byte: 255 gives the top of the range, anything else
// its remainder; the bytes are used round and round, all zeros when there are none.
class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t Draw(std::uint32_t n) {
    FUZZ_CHECK(n >= 1);
    const std::uint8_t byte = size_ == 0 ? 0 : data_[next_++ % size_];
    return byte == 255 ? n - 1 : byte % n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

class CheckedRandomSource {
 public:
  explicit CheckedRandomSource(const std::uint8_t (&key)[16]) { source_.SeedForTesting(key); }
  std::uint32_t Draw(std::uint32_t n) {
    FUZZ_CHECK(n >= 1);
    const std::uint32_t value = source_.Draw(n);
    FUZZ_CHECK(value < n);
    return value;
  }

 private:
  engine::RandomSource source_;
};

class RecordingView : public engine::GenerationView {
 public:
  void RowReady(const std::string& row) override { rows.push_back(row); }
  std::vector<std::string> rows;
};

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool InTickedClasses(char c, engine::ClassSet classSet, std::string_view specialSet) {
  if ((classSet & 15u) == 0)
    return c == '*';
  return ((classSet & engine::kUpper) && IsUpper(c)) ||
         ((classSet & engine::kLower) && IsLower(c)) ||
         ((classSet & engine::kDigit) && IsDigit(c)) ||
         ((classSet & engine::kSpecial) && specialSet.find(c) != std::string_view::npos);
}

void CheckPassword(std::string_view password, const engine::GenerationSettings& settings) {
  const std::string_view specialSet = engine::UpToNul(settings.specialSet);
  if (!settings.maskMode) {
    FUZZ_CHECK(password.size() == static_cast<std::size_t>(std::max(settings.length, 0)));
    for (const char c : password)
      FUZZ_CHECK(InTickedClasses(c, settings.classSet, specialSet));
    return;
  }
  const std::string_view mask = engine::UpToNul(settings.mask);
  FUZZ_CHECK(password.size() == mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = password[i];
    switch (mask[i]) {
      case 'U':
        FUZZ_CHECK(IsUpper(c));
        break;
      case 'L':
        FUZZ_CHECK(IsLower(c));
        break;
      case 'N':
        FUZZ_CHECK(IsDigit(c));
        break;
      case 'S':
        FUZZ_CHECK(specialSet.find(c) != std::string_view::npos);
        break;
      case '?':
        FUZZ_CHECK(InTickedClasses(c, settings.classSet, specialSet));
        break;
      default:
        FUZZ_CHECK(c == mask[i]);
    }
  }
}

template <class Source>
void RunAndCheck(const engine::GenerationSettings& settings, Source& source) {
  RecordingView view;
  std::string last;
  bool failed = false;
  try {
    last = engine::Run(settings, view, source);
  } catch (const morvane::rtl::Error& error) {
    failed = true;
    const std::size_t missing = settings.userNames.size();
    FUZZ_CHECK(settings.userListActive && missing < static_cast<std::size_t>(settings.count));
    FUZZ_CHECK(error.what() == "List index out of bounds (" + std::to_string(missing) + ")");
    FUZZ_CHECK(view.rows.size() == missing);
  }

  const bool makesRows = (settings.maskMode ? !engine::UpToNul(settings.mask).empty()
                                            : (settings.classSet & 15u) != 0) &&
                         settings.count >= 1;
  if (!makesRows) {
    FUZZ_CHECK(!failed && view.rows.empty() && last.empty());
    return;
  }
  if (!failed) {
    FUZZ_CHECK(view.rows.size() == static_cast<std::size_t>(settings.count));
    FUZZ_CHECK(last == view.rows.back());
  }
  for (std::size_t i = 0; i < view.rows.size(); ++i) {
    std::string prefix;
    if (settings.enumerate)
      prefix += std::to_string(i + 1) + " - ";
    if (settings.userListActive)
      prefix += settings.userNames[i] + "       ";
    const std::string_view row = view.rows[i];
    FUZZ_CHECK(row.starts_with(prefix));
    CheckPassword(row.substr(prefix.size()), settings);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  engine::GenerationSettings settings;
  const std::uint8_t flags = input.Byte();
  settings.maskMode = flags & 1;
  settings.enumerate = flags & 2;
  settings.userListActive = flags & 4;
  const bool byteSource = flags & 8;
  settings.classSet = flags >> 4;
  settings.length = static_cast<std::int8_t>(input.Byte()) % 13;  // -12 .. 12
  settings.count = static_cast<std::int8_t>(input.Byte()) % 5;    // -4 .. 4
  const std::size_t names = input.Byte() % 6;
  settings.specialSet = input.Text(12);
  // Callers hand the engine a set with at least one character before any NUL.
  if (engine::UpToNul(settings.specialSet).empty())
    settings.specialSet.assign(1, '?');
  settings.mask = input.Text(16);
  for (std::size_t i = 0; i < names; ++i)
    settings.userNames.push_back(input.Text(6));

  if (byteSource) {
    ByteSource source(input.Rest(), input.RestSize());
    RunAndCheck(settings, source);
  } else {
    std::uint8_t key[16] = {};
    std::memcpy(key, input.Rest(), std::min<std::size_t>(sizeof key, input.RestSize()));
    CheckedRandomSource source(key);
    RunAndCheck(settings, source);
  }
  return 0;
}
