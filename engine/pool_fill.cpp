#include "engine/pool_fill.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/mask_template.h"
#include "engine/pool_fill_internal.h"
#include "engine/random_source.h"
#include "rtl/wipe.h"

namespace morvane::engine {

namespace {

enum Class { kUpperClass, kLowerClass, kDigitClass, kSpecialClass };

struct ModeShape {
  int slots;
  Class order[4];
  std::uint16_t bounds[3];  // the last share of each slot but the last
};

// The mixed modes 5 .. 15: the classes in the order their shares come, and the share bounds.
constexpr ModeShape kModeShapes[11] = {
    {2, {kUpperClass, kLowerClass}, {50}},
    {2, {kUpperClass, kDigitClass}, {50}},
    {2, {kUpperClass, kSpecialClass}, {50}},
    {2, {kLowerClass, kDigitClass}, {50}},
    {2, {kLowerClass, kSpecialClass}, {50}},
    {2, {kDigitClass, kSpecialClass}, {50}},
    {3, {kUpperClass, kLowerClass, kDigitClass}, {33, 66}},
    {3, {kLowerClass, kDigitClass, kSpecialClass}, {33, 66}},
    {3, {kDigitClass, kSpecialClass, kUpperClass}, {33, 66}},
    {3, {kSpecialClass, kUpperClass, kLowerClass}, {33, 66}},
    {4, {kUpperClass, kLowerClass, kDigitClass, kSpecialClass}, {25, 50, 75}},
};

void SetSlot(PreparedRule& draw, int slot, Class c, std::uint32_t specialLength) {
  static constexpr std::uint32_t kCount[3] = {26, 26, 10};
  static constexpr std::uint16_t kBase[3] = {'A', 'a', '0'};
  static constexpr std::uint32_t kOffset[4] = {DrawTables::kUpperOffset, DrawTables::kLowerOffset,
                                               DrawTables::kDigitOffset,
                                               DrawTables::kSpecialOffset};
  if (c == kSpecialClass) {
    if (specialLength == 0)
      throw std::invalid_argument("the special set is empty");
    draw.n[slot] = specialLength;
    draw.base[slot] = 0;
    draw.specialSlot = slot;
  } else {
    draw.n[slot] = kCount[c];
    draw.base[slot] = kBase[c];
  }
  draw.offset[slot] = kOffset[c];
  if (draw.n[slot] > 0xFFFFu)
    draw.vectorWords = false;
  draw.threshold[slot] = draw.n[slot] > 0xFFFFu ? 0 : fill::Threshold16(draw.n[slot]);
}

void FillLaneTables(PreparedRule& draw) {
  for (int slot = 0; slot <= PreparedRule::kShareSlot; ++slot) {
    draw.laneTables[PreparedRule::kLaneN][slot] = static_cast<std::uint16_t>(draw.n[slot]);
    draw.laneTables[PreparedRule::kLaneThreshold][slot] = draw.threshold[slot];
    draw.laneTables[PreparedRule::kLaneBase][slot] = draw.base[slot];
    draw.laneTables[PreparedRule::kLaneOffset][slot] =
        static_cast<std::uint16_t>(draw.offset[slot]);
  }
}

// The slot of a share's word by the word alone (PreparedRule::slotBits), held against the
// slot by the share for every word at compile time.
constexpr std::uint16_t kThirdsMultiplier = 49649;  // about 2^30 / 21627, a third of the words

constexpr int SlotBits(int slots) {
  return slots == 2 ? 1 : 2;
}

constexpr int SlotOfWord(std::uint32_t w, int slots) {
  const std::uint32_t x = w > PreparedRule::kFirstShareWord ? w - PreparedRule::kFirstShareWord : 0;
  const std::uint32_t scaled = slots == 3 ? (x * kThirdsMultiplier) >> 16 : x;
  return static_cast<int>(scaled >> (16 - SlotBits(slots)));
}

constexpr int SlotOfShare(std::uint32_t share, int slots) {
  const std::uint32_t bound = slots == 2 ? 50 : slots == 3 ? 33 : 25;
  return share == 0 ? 0 : static_cast<int>((share - 1) / bound);
}

// Both are steps that never go down as the word grows, so they agree on every word when they
// agree on the words at both sides of each step of the share and at the ends.
constexpr bool WordSlotsAgree(int slots) {
  const auto agree = [slots](std::uint32_t w) {
    return SlotOfWord(w, slots) == SlotOfShare((w * 100) >> 16, slots);
  };
  if (!agree(0) || !agree(0xFFFF))
    return false;
  for (int k = 1; k < slots; ++k) {
    const std::uint32_t share = static_cast<std::uint32_t>(k) * (slots == 2   ? 50
                                                                 : slots == 3 ? 33
                                                                              : 25) +
                                1;
    const std::uint32_t first = (share * 0x10000 + 99) / 100;  // the least word with that share
    if (!agree(first - 1) || !agree(first) || SlotOfWord(first, slots) != k)
      return false;
  }
  return true;
}
static_assert(WordSlotsAgree(2) && WordSlotsAgree(3) && WordSlotsAgree(4));

FillPath DetectFastestFillPath() {
  if (FillPathSupported(FillPath::Avx512Vbmi))
    return FillPath::Avx512Vbmi;
  if (FillPathSupported(FillPath::Avx512))
    return FillPath::Avx512;
  if (FillPathSupported(FillPath::Avx2))
    return FillPath::Avx2;
  return FillPath::Scalar;
}

}  // namespace

DrawTables::DrawTables(std::string_view specialSet) {
  const std::string_view special = UpToNul(specialSet);
  static constexpr std::string_view kClasses =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  codes_.resize(kClasses.size() + special.size());
  std::memcpy(codes_.data(), kClasses.data(), kClasses.size());
  if (!special.empty())
    std::memcpy(codes_.data() + kClasses.size(), special.data(), special.size());
  specialLength_ = static_cast<std::uint32_t>(special.size());
  for (std::size_t i = 0; i < special.size() && i < kRegisterSpecials; ++i) {
    specialWords_[i] = static_cast<unsigned char>(special[i]);
  }
  std::memcpy(registerCodes_, codes_.data(), std::min(codes_.size(), sizeof registerCodes_));
}

DrawTables::~DrawTables() = default;

PreparedRule::PreparedRule(const DrawTables& tables, DrawRule rule) {
  const std::uint32_t specialLength = tables.SpecialLength();
  const auto single = [&](Class c) {
    shape = Shape::Single;
    slots = 1;
    SetSlot(*this, 0, c, specialLength);
    FillLaneTables(*this);
  };
  switch (rule.kind) {
    case RuleKind::Upper:
      single(kUpperClass);
      return;
    case RuleKind::Lower:
      single(kLowerClass);
      return;
    case RuleKind::Digit:
      single(kDigitClass);
      return;
    case RuleKind::Special:
      single(kSpecialClass);
      return;
    case RuleKind::Literal:
      constant = rule.value;
      return;
    case RuleKind::Mode:
      break;
  }
  switch (rule.value) {
    case 0:
      constant = '*';
      return;
    case 1:
      single(kUpperClass);
      return;
    case 2:
      single(kLowerClass);
      return;
    case 3:
      single(kDigitClass);
      return;
    case 4:
      single(kSpecialClass);
      return;
  }
  // Any other value draws as the last mode, as DrawCandidate does.
  const ModeShape& mode = kModeShapes[rule.value >= 5 && rule.value <= 15 ? rule.value - 5 : 10];
  shape = Shape::Mixed;
  slots = mode.slots;
  for (int slot = 0; slot < slots; ++slot)
    SetSlot(*this, slot, mode.order[slot], specialLength);
  n[kShareSlot] = 100;
  threshold[kShareSlot] = fill::Threshold16(100);
  slotMultiplier = static_cast<std::uint16_t>((0x10000u + mode.bounds[0] - 1) / mode.bounds[0]);
  slotBits = SlotBits(slots);
  slotWordMultiplier = slots == 3 ? kThirdsMultiplier : 0;
  for (int r = 0, slot = 0; r < 100; ++r) {
    if (slot + 1 < slots && r > mode.bounds[slot])
      ++slot;
    slotOfShare[r] = static_cast<std::uint8_t>(slot);
    const unsigned divided = (static_cast<unsigned>(std::max(r - 1, 0)) * slotMultiplier) >> 16;
    if (divided != static_cast<unsigned>(slot) ||
        SlotOfShare(static_cast<std::uint32_t>(r), slots) != slot)
      throw std::logic_error("uneven share bounds");
  }
  for (int slot = 0; slot <= kShareSlot; ++slot) {
    anyThreshold = std::max(anyThreshold, threshold[slot]);
  }
  FillLaneTables(*this);
}

namespace fill {

void FillScalar(RandomSource& source, const DrawTables& tables, const PreparedRule& draw,
                std::int32_t* pool) {
  const std::uint8_t* codes = tables.Codes();
  if (draw.shape == Shape::Mixed) {
    for (int i = 0; i < kCandidateCount; ++i) {
      const int slot = draw.slotOfShare[source.Draw(100)];
      pool[i] = codes[draw.offset[slot] + source.Draw(draw.n[slot])];
    }
  } else {
    const std::uint8_t* classCodes = codes + draw.offset[0];
    const std::uint32_t n = draw.n[0];
    for (int i = 0; i < kCandidateCount; ++i)
      pool[i] = classCodes[source.Draw(n)];
  }
}

}  // namespace fill

namespace {

bool DetectFillPath(FillPath path) {
  __builtin_cpu_init();
  switch (path) {
    case FillPath::Scalar:
      return true;
    case FillPath::Avx2:
      return __builtin_cpu_supports("avx2");
    case FillPath::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl");
    case FillPath::Avx512Vbmi:
      return DetectFillPath(FillPath::Avx512) && __builtin_cpu_supports("avx512vbmi");
  }
  return false;
}

}  // namespace

bool FillPathSupported(FillPath path) {
  static const bool supported[4] = {
      DetectFillPath(FillPath::Scalar), DetectFillPath(FillPath::Avx2),
      DetectFillPath(FillPath::Avx512), DetectFillPath(FillPath::Avx512Vbmi)};
  return supported[static_cast<int>(path)];
}

FillPath FastestFillPath() {
  static const FillPath path = DetectFastestFillPath();
  return path;
}

void FillPool(FillPath path, RandomSource& source, const DrawTables& tables, DrawRule rule,
              CandidatePool& pool) {
  FillPool(path, source, tables, PreparedRule(tables, rule), pool);
}

void FillPool(FillPath path, RandomSource& source, const DrawTables& tables,
              const PreparedRule& draw, CandidatePool& pool) {
  if (draw.shape == PreparedRule::Shape::Constant) {
    pool.fill(draw.constant);
    return;
  }
  if (!draw.vectorWords || !FillPathSupported(path))
    path = FillPath::Scalar;
  switch (path) {
    case FillPath::Avx512:
      fill::FillAvx512(source, tables, draw, pool.data(), false);
      break;
    case FillPath::Avx512Vbmi:
      fill::FillAvx512(source, tables, draw, pool.data(), true);
      break;
    case FillPath::Avx2:
      fill::FillAvx2(source, tables, draw, pool.data());
      break;
    case FillPath::Scalar:
      fill::FillScalar(source, tables, draw, pool.data());
      break;
  }
}

char NextCharacter(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
                   CandidatePool& pool) {
  FillPool(FastestFillPath(), source, tables, rule, pool);
  const std::uint32_t pick = source.Draw(kCandidateCount - 1);
  return static_cast<char>(static_cast<unsigned char>(pool[pick] & 0xFF));
}

char NextCharacter(RandomSource& source, DrawRule rule, std::string_view specialSet,
                   CandidatePool& pool) {
  const DrawTables tables(specialSet);
  return NextCharacter(source, tables, PreparedRule(tables, rule), pool);
}

std::string PasswordFromMask(RandomSource& source, std::string_view mask, DrawMode mode,
                             std::string_view specialSet, CandidatePool& pool) {
  mask = UpToNul(mask);
  const DrawTables tables(specialSet);
  std::string password;
  password.reserve(mask.size());
  for (const char c : mask) {
    password.push_back(
        NextCharacter(source, tables, PreparedRule(tables, RuleForMaskCharacter(c, mode)), pool));
  }
  return password;
}

void WipePool(CandidatePool& pool) {
  rtl::Wipe(pool.data(), sizeof pool);
}

}  // namespace morvane::engine
