// The generation engine: turns a snapshot of the window's settings, or of the command's options,
// into rows of passwords.
//
// Start (or the command) fills a GenerationSettings and makes a RunPlan of it, once (PlanRun):
// the draw mode from the ticked classes, the special set and the mask decoded to code points
// ("?" for an empty set, look-alikes left out where asked), the password length, the rows, the
// user names, and the size check. The plan is the only way into a run. Run(plan, view, source)
// makes the passwords (and their crypt(3) hashes, where the plan asks, on the same threads) and
// hands each row to GenerationView::RowReady as data (Row: number, user name, password, hash)
// before the next is begun; the window's list and each output format of the command line are
// formatters over it (AppendTextRow is the window's row and the text format).
//
// Every random number comes from Source::Draw(n). For every character the engine fills a
// CandidatePool of 1000 candidates by the rule (DrawCandidate: a class draw, the mode's
// share-then-class draw as the table kDrawModes says, or a mask literal; in mask mode each mask
// character first becomes a rule, RuleForMaskCharacter) and picks one of the first 999.
//
// Passphrases (word_list.h) are the third rule beside classes and masks: the plan holds the
// words, built once of the lengths and in the case asked for, the separators and the pads' digits
// and symbols, and each part is one Draw(size of its list) (PutPassphrase in generation_run.h,
// the one passphrase draw of both paths below).
//
// Two paths make the same rows from the same keystream:
// - the reference (reference_run.h, character_draw.h, mask_template.h): templates over the
//   source, one Draw at a time, so that tests can script every draw;
// - the production path (parallel_run.h): PasswordMaker prepares each rule once and fills the
//   pool with vector loops that read the same keystream words as the plain draws (pool_fill.h),
//   and a large run makes its rows on worker threads, each with a source of its own, while the
//   rows still reach the view in order on the calling thread.
#pragma once

#include "engine/character_draw.h"
#include "engine/generation_run.h"
#include "engine/mask_template.h"
#include "engine/parallel_run.h"
#include "engine/password_maker.h"
#include "engine/pool_fill.h"
#include "engine/random_source.h"
#include "engine/word_list.h"
