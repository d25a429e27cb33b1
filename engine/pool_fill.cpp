#include "engine/pool_fill.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/pool_fill_internal.h"
#include "engine/random_source.h"
#include "rtl/wipe.h"

namespace morvane::engine {

namespace {

void SetSlot(PreparedRule& draw, int slot, CharacterClass c, std::uint32_t specialLength) {
  static constexpr std::uint32_t kOffset[4] = {DrawTables::kUpperOffset, DrawTables::kLowerOffset,
                                               DrawTables::kDigitOffset,
                                               DrawTables::kSpecialOffset};
  const auto k = static_cast<std::size_t>(c);
  if (c == CharacterClass::Special) {
    if (specialLength == 0)
      throw std::invalid_argument("the special set is empty");
    draw.n[slot] = specialLength;
    draw.base[slot] = 0;
    draw.specialSlot = slot;
  } else {
    draw.n[slot] = kClassCodeCount[k];
    draw.base[slot] = static_cast<std::uint16_t>(kClassFirstCode[k]);
  }
  draw.offset[slot] = kOffset[k];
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

constexpr std::uint16_t SlotMultiplier(const DrawModeShape& mode) {
  return static_cast<std::uint16_t>((0x10000u + mode.lastShare[0] - 1) / mode.lastShare[0]);
}

// The vector loops find a share's class by one multiply (PreparedRule::slotMultiplier), which
// holds only while every mode's bounds are steps of its first: checked for every share.
constexpr bool SharesDivide() {
  for (const DrawModeShape& mode : kDrawModes) {
    if (mode.classes < 2)
      continue;
    for (std::uint32_t r = 0; r < 100; ++r) {
      const std::uint32_t divided = ((r == 0 ? 0 : r - 1) * SlotMultiplier(mode)) >> 16;
      if (divided != static_cast<std::uint32_t>(ClassIndexOfShare(mode, r)))
        return false;
    }
  }
  return true;
}
static_assert(SharesDivide());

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
  if (rule.kind == RuleKind::Literal) {
    constant = rule.value;
    return;
  }
  const DrawModeShape& mode = ShapeOf(rule);
  if (mode.classes == 0) {
    constant = '*';
    return;
  }
  slots = mode.classes;
  for (int slot = 0; slot < slots; ++slot)
    SetSlot(*this, slot, mode.order[slot], tables.SpecialLength());
  if (slots > 1) {
    shape = Shape::Mixed;
    n[kShareSlot] = 100;
    threshold[kShareSlot] = fill::Threshold16(100);
    slotMultiplier = SlotMultiplier(mode);
    for (std::uint32_t r = 0; r < 100; ++r)
      slotOfShare[r] = static_cast<std::uint8_t>(ClassIndexOfShare(mode, r));
    for (int slot = 0; slot <= kShareSlot; ++slot)
      anyThreshold = std::max(anyThreshold, threshold[slot]);
  } else {
    shape = Shape::Single;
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

void WipePool(CandidatePool& pool) {
  rtl::Wipe(pool.data(), sizeof pool);
}

}  // namespace morvane::engine
