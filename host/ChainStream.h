// Several instances in series on one tick schedule, each block through the
// machines in order; a single machine's run (stream()) is the chain of one.
#pragma once

#include <vector>

#include "Session.h"

struct ChainStage {
  HostedMachine *host = nullptr;
  RunSettings const *settings = nullptr;  // its tracks, attributes and changes
  FrameSource *key = nullptr;             // a multi-IO machine's second input (null: none)
};

struct ChainReport {
  PlayReport run;          // latency: the sum of the machines' after the first tick
  std::vector<int> ticks;  // the ticks each machine was given
};

// Runs `input` through the stages in order with the run-wide settings of `run`
// (block, tail, fade, alignment). Every tick, each machine that still plays
// ticks, then each block goes through them in order. A machine works its
// input with WM_READWRITE while that input still comes (the run's input, or
// the previous machine's output while that machine plays, silent blocks
// included); after it, WM_WRITE on silence until it returns false or has
// played its tail (the --tail length, none for a multi-IO machine), once the
// frames of its own latency have gone by when aligned. The run ends when the
// last machine stops, or `run.tailSeconds` after the input plus the total
// latency trimmed (then faded as stream() does). Aligned, the sum of the
// latencies reported after the first tick is dropped from the output's start,
// and a machine's tail is bounded by the run's end alone, so that it reaches
// the delaying machines after it as on the raw timeline: the output's frames
// are those of the raw timeline from the total latency on.
ChainReport streamChain(std::vector<ChainStage> const &stages, RunSettings const &run, FrameSource &input,
                        FrameSink &output, Progress const &progress = {}, long long inputFrames = -1);
