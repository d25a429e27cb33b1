#include "engine/pool_fill.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/pool_fill_internal.h"
#include "engine/random_source.h"
#include "rtl/wipe.h"

namespace morvane::engine {

namespace {

void SetSlot(PreparedRule& rule, int slot, CharacterClass c, std::uint32_t specialLength) {
  static constexpr std::uint32_t kOffset[4] = {DrawTables::kUpperOffset, DrawTables::kLowerOffset,
                                               DrawTables::kDigitOffset,
                                               DrawTables::kSpecialOffset};
  const auto k = static_cast<std::size_t>(c);
  if (c == CharacterClass::Special) {
    if (specialLength == 0)
      throw std::invalid_argument("the special set is empty");
    rule.n[slot] = specialLength;
  } else {
    rule.n[slot] = kClassCodeCount[k];
  }
  rule.offset[slot] = kOffset[k];
  const std::uint32_t n = rule.n[slot];
  if (n > 0x10000u) {
    rule.wordsInPool = false;
    return;
  }
  rule.freshDivisor[slot] = RandomSource::FreshStep(n);
  rule.freshBound[slot] = n * rule.freshDivisor[slot];
  // A mixed rule's class draws from the share's leftover, a single class's second draw of a
  // pair from the first's.
  const std::uint32_t leftover =
      rule.shape == PreparedRule::Shape::Mixed ? fill::kShareDivisor : rule.freshDivisor[slot];
  const std::uint32_t limit = rule.shape == PreparedRule::Shape::Mixed ? fill::kShareN : n;
  if (n > std::min(leftover, limit)) {
    rule.wordsInPool = false;
    return;
  }
  rule.leftoverDivisor[slot] = leftover / n;
  rule.leftoverBound[slot] = n * rule.leftoverDivisor[slot];
}

FillPath DetectFastestFillPath() {
  FillPath fastest = FillPath::Scalar;
  for (const FillPath path : kFillPaths) {
    if (FillPathSupported(path))
      fastest = path;
  }
  return fastest;
}

}  // namespace

DrawTables::DrawTables(std::u32string_view specialSet) {
  const std::u32string_view special = UpToNul(specialSet);
  static constexpr std::string_view kClasses =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  codes_.assign(kClasses.begin(), kClasses.end());
  codes_.insert(codes_.end(), special.begin(), special.end());
  specialLength_ = static_cast<std::uint32_t>(special.size());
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
  shape = mode.classes > 1 ? Shape::Mixed : Shape::Single;
  for (int slot = 0; slot < mode.classes; ++slot)
    SetSlot(*this, slot, mode.order[slot], tables.SpecialLength());
  for (std::uint32_t r = 0; r < 100; ++r)
    slotOfShare[r] = static_cast<std::uint8_t>(ClassIndexOfShare(mode, r));
  if (!wordsInPool)
    return;
  if (shape == Shape::Mixed) {
    testDivisor = fill::kShareDivisor;
    testTop = fill::kShareN;
    testBound = 0xFFFF;
    for (int slot = 0; slot < mode.classes; ++slot)
      testBound =
          static_cast<std::uint16_t>(std::min<std::uint32_t>(testBound, leftoverBound[slot]));
  } else {
    testDivisor = freshDivisor[0];
    const fill::Divider16 divider = fill::MakeDivider16(testDivisor);
    freshDivider.magic = divider.magic;
    freshDivider.shift = divider.shift;
    testTop = n[0];
    // Only a single value (n = 1) leaves a bound of 65536, which no word reaches; 65535 flags one
    // word, whose exact check finds nothing rejected.
    testBound = static_cast<std::uint16_t>(std::min<std::uint32_t>(leftoverBound[0], 0xFFFF));
  }
  testSlots = mode.classes;
  // Whether no draw from a leftover is ever rejected: only first draws are.
  firstOnly = true;
  firstBound = shape == Shape::Mixed ? fill::kShareN * fill::kShareDivisor : freshBound[0];
  for (int slot = 0; slot < mode.classes; ++slot) {
    if (slot + 1 < mode.classes)
      lastShareOfSlot[slot] = mode.lastShare[slot];
    testBoundsDiffer = testBoundsDiffer || leftoverBound[slot] != leftoverBound[0];
    testBoundsExact = testBoundsExact && leftoverBound[slot] <= 0xFFFFu;
    firstOnly = firstOnly && leftoverBound[slot] ==
                                 (shape == Shape::Mixed ? fill::kShareDivisor : freshDivisor[slot]);
    testFreshBound =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(testFreshBound, freshBound[slot]));
  }
}

namespace fill {

namespace {

// The block loop without vector instructions: 16 words at a time, tested as the vector lanes
// test them.
template <Shape kShape>
struct ScalarLanes {
  static constexpr int kWords = 16;
  static constexpr unsigned kMaskBitsPerWord = 1;

  explicit ScalarLanes(const PreparedRule& rule)
      : divider(MakeDivider16(rule.testDivisor)),
        divisor(rule.testDivisor),
        top(rule.testTop),
        bound(rule.testBound) {}
  std::uint64_t RejectMask(const std::uint8_t* words) const {
    std::uint64_t mask = 0;
    for (int j = 0; j < kWords; ++j) {
      const std::uint32_t word = WordAt(words, static_cast<std::size_t>(j));
      const std::uint32_t q = Divide16(word, divider);
      if (q >= top || word - q * divisor >= bound)
        mask |= std::uint64_t{1} << j;
    }
    return mask;
  }
  bool TryBlock(const std::uint8_t* words, const std::uint8_t*& /*back*/, const Out& out) const {
    if (RejectMask(words) != 0)
      return false;
    Store(words, out);
    return true;
  }
  void Store(const std::uint8_t* words, const Out& out) const {
    for (int j = 0; j < kWords; ++j) {
      const std::uint32_t word = WordAt(words, static_cast<std::size_t>(j));
      if constexpr (kShape == Shape::Mixed) {
        out.Set(static_cast<std::size_t>(j), word, 0);
      } else {
        out.Set(2 * static_cast<std::size_t>(j), word, kFirstOfPair);
        out.Set(2 * static_cast<std::size_t>(j) + 1, word, kSecondOfPair);
      }
    }
  }

  Divider16 divider;
  std::uint32_t divisor;
  std::uint32_t top;
  std::uint32_t bound;
};

}  // namespace

void FillScalar(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
                std::int32_t* pool) {
  if (!rule.wordsInPool) {
    for (int i = 0; i < kCandidateCount; ++i)
      ScalarCandidate(source, tables, rule, pool, i);
  } else if (rule.shape == Shape::Single) {
    FillBlocks(source, tables, rule, ScalarLanes<Shape::Single>(rule), pool);
  } else {
    FillBlocks(source, tables, rule, ScalarLanes<Shape::Mixed>(rule), pool);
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
    case FillPath::Avx512Vbmi2:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2");
  }
  return false;
}

}  // namespace

const char* FillPathName(FillPath path) {
  switch (path) {
    case FillPath::Scalar:
      return "Scalar";
    case FillPath::Avx2:
      return "Avx2";
    case FillPath::Avx512Vbmi2:
      return "Avx512Vbmi2";
  }
  return "Unknown";
}

bool FillPathSupported(FillPath path) {
  static const auto supported = [] {
    std::array<bool, std::size(kFillPaths)> each{};
    for (std::size_t k = 0; k < each.size(); ++k)
      each[k] = DetectFillPath(kFillPaths[k]);
    return each;
  }();
  const auto index = static_cast<std::size_t>(path);
  return index < supported.size() && supported[index];
}

FillPath FastestFillPath() {
  static const FillPath path = DetectFastestFillPath();
  return path;
}

void FillPool(FillPath path, RandomSource& source, const DrawTables& tables,
              const PreparedRule& rule, CandidatePool& pool) {
  if (rule.shape == PreparedRule::Shape::Constant) {
    pool.fill(rule.constant);
    return;
  }
  if (!rule.wordsInPool || !FillPathSupported(path))
    path = FillPath::Scalar;
  switch (path) {
    case FillPath::Avx512Vbmi2:
      fill::FillAvx512Vbmi2(source, tables, rule, pool.data());
      break;
    case FillPath::Avx2:
      fill::FillAvx2(source, tables, rule, pool.data());
      break;
    case FillPath::Scalar:
      fill::FillScalar(source, tables, rule, pool.data());
      break;
  }
}

std::int32_t CandidateCode(const DrawTables& tables, const PreparedRule& rule,
                           const CandidatePool& pool, std::uint32_t index) {
  if (rule.shape == PreparedRule::Shape::Constant || !rule.wordsInPool)
    return pool[index];
  const auto* halves = reinterpret_cast<const std::uint8_t*>(pool.data());
  std::uint16_t word;
  std::memcpy(&word, halves + 2 * index, 2);
  // The extra half is read only where it was written.
  const auto extra = [&] {
    std::uint16_t half;
    std::memcpy(&half, halves + 2 * (kCandidateCount + index), 2);
    return std::uint32_t{half};
  };
  if (rule.shape == PreparedRule::Shape::Mixed) {
    if (word == kMixedIndexInPool)
      return tables.Codes()[extra()];
    const int slot = rule.slotOfShare[word / fill::kShareDivisor];
    const std::uint32_t rest = word % fill::kShareDivisor;
    const std::uint32_t value = rest < rule.leftoverBound[slot] ? rest / rule.leftoverDivisor[slot]
                                                                : extra() / rule.freshDivisor[slot];
    return tables.Codes()[rule.offset[slot] + value];
  }
  const std::uint32_t kind = extra();
  if (kind == kSingleIndexInPool)
    return tables.Codes()[word];
  const std::uint32_t first =
      fill::Divide16(word, rule.freshDivider.magic, rule.freshDivider.shift);
  const std::uint32_t value = kind == kSecondOfPair
                                  ? (word - first * rule.freshDivisor[0]) / rule.leftoverDivisor[0]
                                  : first;
  return tables.Codes()[rule.offset[0] + value];
}

void WipePool(CandidatePool& pool) {
  rtl::Wipe(pool.data(), sizeof pool);
}

}  // namespace morvane::engine
