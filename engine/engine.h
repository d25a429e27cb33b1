// The generation engine: turns a snapshot of the window's settings into rows of passwords.
//
// Start fills a GenerationSettings and calls Run with a GenerationView. Run derives the draw
// mode from the ticked classes (DrawModeFor) and, for every character of every row, asks
// NextCharacter for one character: it fills a CandidatePool of 1000 candidates by the rule
// (DrawCandidate: a class draw, the mode's share-then-class draw, or a mask literal) and picks
// one of the first 999. In mask mode PasswordFromMask turns each mask character into a rule
// (RuleForMaskCharacter) first. Each finished row, with its optional number and user-name
// prefixes, goes to GenerationView::RowReady before the next is begun.
//
// Every random number comes from Source::Draw(n). The engine is a template over its source so
// that the production RandomSource inlines into the hot loop and tests can script every draw.
#pragma once

#include "engine/character_draw.h"
#include "engine/generation_run.h"
#include "engine/mask_template.h"
#include "engine/random_source.h"
