// The generation engine: turns a snapshot of the window's settings into rows of passwords.
//
// Start fills a GenerationSettings and calls Run with a GenerationView. Run works out a RunPlan
// once (PlanRun: the draw mode from the ticked classes, the password length, the rows, the size
// check) and, for every character of every row, asks NextCharacter for one character: it fills
// a CandidatePool of 1000 candidates by the rule (DrawCandidate: a class draw, the mode's
// share-then-class draw as the table kDrawModes says, or a mask literal) and picks one of the
// first 999. In mask mode PasswordFromMask turns each mask character into a rule
// (RuleForMaskCharacter) first. Each finished row, with its optional number and user-name
// prefixes, goes to GenerationView::RowReady before the next is begun.
//
// Every random number comes from Source::Draw(n). The engine is a template over its source so
// that tests can script every draw; the template is the reference. The production RandomSource
// takes one path of its own: PasswordMaker prepares each rule once and fills the pool with vector
// loops that read the same keystream words as the plain draws (pool_fill.h), and a large run
// makes its rows on worker threads, each with a source of its own, while the rows still reach
// the view in order on the calling thread (parallel_run.h).
#pragma once

#include "engine/character_draw.h"
#include "engine/generation_run.h"
#include "engine/mask_template.h"
#include "engine/parallel_run.h"
#include "engine/password_maker.h"
#include "engine/pool_fill.h"
#include "engine/random_source.h"
