#pragma once

#include "engine/generation_run.h"

namespace morvane::engine {

// The entropy of one password in bits, worked out exactly from the distribution each character
// is drawn with: the mode's shares, the class sizes, the special set with its repeats, each mask
// position (a literal adds nothing), the characters left out, and, with every class at least once,
// the passwords that draw is left with; for passphrases, the words times log2 of the list's
// size (of the lengths and in the case asked for, each distinct form once), with log2 of the
// separator set's size for each separator and of the digits' and symbols' for each pad
// character. 0 for settings that make no password.
double PasswordEntropyBits(const RunPlan& plan);

}  // namespace morvane::engine
