// Final levels of a track: loudness matching for the music, peak setting for effects, a
// memoryless soft ceiling (so loop seams stay seamless) and the fades of one-shot tracks.
#pragma once

#include "assets/music/score.h"
#include "assets/music/synth.h"

namespace za::music {

// All music tracks are brought to this gated loudness so no cue jumps out at the player. It sits
// well under the explosion, which has to carry over whatever music is on.
constexpr double kMusicLoudnessDb = -20.0;
// Nothing leaves the generator above this; MP3 coding adds a little on top, still under -1 dBFS.
constexpr double kCeilingDb = -2.0;

// Mean power in 400 ms blocks (100 ms apart), ignoring near-silent blocks and those more than
// 10 dB under the average, in dB relative to full scale.
double gated_loudness_db(const Stereo& audio);
double peak_db(const Stereo& audio);

struct MasterReport {
  double loudness_db = 0.0;
  double peak_db = 0.0;
  double gain_db = 0.0;
  double limited_share = 0.0;  // share of samples the ceiling touched
};

MasterReport master(const Score& score, Rendered& track);

}  // namespace za::music
