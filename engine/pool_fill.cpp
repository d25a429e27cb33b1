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
  if (rule.n[slot] > 0xFFFFu) {
    rule.wordsInPool = false;
    return;
  }
  rule.threshold[slot] = fill::Threshold16(rule.n[slot]);
  const auto n = static_cast<std::uint16_t>(rule.n[slot]);
  static_assert(kClassCodeCount[0] == kClassCodeCount[1], "at most 3 distinct n");
  if (std::find(rule.distinctN, rule.distinctN + rule.distinct, n) ==
      rule.distinctN + rule.distinct) {
    rule.distinctN[rule.distinct] = n;
    rule.distinctThreshold[rule.distinct] = rule.threshold[slot];
    ++rule.distinct;
  }
}

FillPath DetectFastestFillPath() {
  if (FillPathSupported(FillPath::Avx512))
    return FillPath::Avx512;
  if (FillPathSupported(FillPath::Avx2))
    return FillPath::Avx2;
  return FillPath::Scalar;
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
}

namespace fill {

namespace {

// The block loop one candidate at a time, without vector instructions: each candidate's words
// are tested exactly.
template <Shape kShape>
struct ScalarLanes {
  static constexpr int kCandidates = 1;
  static constexpr std::size_t kBytes = kShape == Shape::Mixed ? 4 : 2;
  static constexpr std::size_t kMaskBitsPerWord = 1;

  explicit ScalarLanes(const PreparedRule& rule) : rule_(rule) {}
  std::uint64_t RejectMask(const std::uint8_t* words) const {
    const std::uint32_t first = WordAt(words, 0);
    if constexpr (kShape == Shape::Single) {
      return Rejected(first, rule_.n[0], rule_.threshold[0]) ? 1 : 0;
    } else {
      if (Rejected(first, kShareN, kShareThreshold))
        return 1;
      const int slot = rule_.slotOfShare[(first * kShareN) >> 16];
      return Rejected(WordAt(words, 1), rule_.n[slot], rule_.threshold[slot]) ? 2 : 0;
    }
  }
  bool MayReject(const std::uint8_t* words) const { return RejectMask(words) != 0; }
  void Store(const std::uint8_t* words, std::int32_t* out) const {
    if constexpr (kShape == Shape::Single)
      *out = static_cast<std::int32_t>(WordAt(words, 0));
    else
      std::memcpy(out, words, 4);
  }

  const PreparedRule& rule_;
};

}  // namespace

void FillScalar(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
                std::int32_t* pool) {
  if (!rule.wordsInPool) {
    for (int i = 0; i < kCandidateCount; ++i)
      pool[i] = ScalarCandidate(source, tables, rule);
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
    case FillPath::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl");
  }
  return false;
}

}  // namespace

bool FillPathSupported(FillPath path) {
  static const bool supported[3] = {DetectFillPath(FillPath::Scalar),
                                    DetectFillPath(FillPath::Avx2),
                                    DetectFillPath(FillPath::Avx512)};
  return supported[static_cast<int>(path)];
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
    case FillPath::Avx512:
      fill::FillAvx512(source, tables, rule, pool.data());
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
                           std::int32_t candidate) {
  if (rule.shape == PreparedRule::Shape::Constant || !rule.wordsInPool)
    return candidate;
  const auto words = static_cast<std::uint32_t>(candidate);
  int slot = 0;
  std::uint32_t word = words & 0xFFFFu;
  if (rule.shape == PreparedRule::Shape::Mixed) {
    slot = rule.slotOfShare[((words & 0xFFFFu) * fill::kShareN) >> 16];
    word = words >> 16;
  }
  return tables.Codes()[rule.offset[slot] + ((word * rule.n[slot]) >> 16)];
}

void WipePool(CandidatePool& pool) {
  rtl::Wipe(pool.data(), sizeof pool);
}

}  // namespace morvane::engine
