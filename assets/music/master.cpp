// Levels and fades applied to a rendered track before it is encoded.
#include "assets/music/master.h"

#include <algorithm>
#include <cmath>

namespace za::music {

namespace {

constexpr double kPi = 3.14159265358979323846;

double from_db(double db) { return std::pow(10.0, db / 20.0); }

// Straight below the knee, then bending smoothly into the ceiling. It looks at one sample at a
// time, so the end of a loop and its start are treated alike and the seam survives.
float soft_ceiling(float x, double knee, double ceiling) {
  double a = std::abs(static_cast<double>(x));
  if (a <= knee) return x;
  double room = ceiling - knee;
  if (room <= 0.0) return static_cast<float>(x < 0 ? -ceiling : ceiling);
  double y = knee + room * std::tanh((a - knee) / room);
  return static_cast<float>(x < 0 ? -y : y);
}

void apply_gain(const Stereo& in, Stereo& out, double gain, double knee, double ceiling, double& limited) {
  size_t touched = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    float l = static_cast<float>(in.l[i] * gain), r = static_cast<float>(in.r[i] * gain);
    touched += (std::abs(l) > knee) + (std::abs(r) > knee);
    out.l[i] = soft_ceiling(l, knee, ceiling);
    out.r[i] = soft_ceiling(r, knee, ceiling);
  }
  limited = in.size() ? static_cast<double>(touched) / (2.0 * static_cast<double>(in.size())) : 0.0;
}

void fade(Stereo& a, size_t from, size_t count, bool in) {
  for (size_t k = 0; k < count && from + k < a.size(); ++k) {
    double x = static_cast<double>(k + 1) / static_cast<double>(count + 1);
    double w = 0.5 - 0.5 * std::cos(kPi * (in ? x : 1.0 - x));
    a.l[from + k] = static_cast<float>(a.l[from + k] * w);
    a.r[from + k] = static_cast<float>(a.r[from + k] * w);
  }
}

}  // namespace

double gated_loudness_db(const Stereo& audio) {
  const size_t block = kSampleRate * 4 / 10, hop = kSampleRate / 10;
  std::vector<double> powers;
  for (size_t start = 0; start + block <= audio.size(); start += hop) {
    double sum = 0.0;
    for (size_t i = start; i < start + block; ++i)
      sum += static_cast<double>(audio.l[i]) * audio.l[i] + static_cast<double>(audio.r[i]) * audio.r[i];
    powers.push_back(sum / (2.0 * static_cast<double>(block)));
  }
  auto mean_above = [&](double gate) {
    double sum = 0.0;
    size_t count = 0;
    for (double p : powers)
      if (p > gate) {
        sum += p;
        ++count;
      }
    return count ? sum / static_cast<double>(count) : 0.0;
  };
  double absolute = mean_above(1e-7);  // -70 dB
  double gated = mean_above(std::max(absolute * 0.1, 1e-7));
  return gated > 0.0 ? 10.0 * std::log10(gated) : -200.0;
}

double peak_db(const Stereo& audio) {
  float peak = 0.0f;
  for (size_t i = 0; i < audio.size(); ++i) peak = std::max({peak, std::abs(audio.l[i]), std::abs(audio.r[i])});
  return peak > 0.0f ? 20.0 * std::log10(peak) : -200.0;
}

MasterReport master(const Score& score, Rendered& track) {
  MasterReport report;
  Stereo& a = track.audio;
  const double ceiling = from_db(kCeilingDb);
  const double knee = from_db(kCeilingDb - 6.0);
  Stereo source = a;
  // One-shot tracks, and the opening of a track that starts with an intro, start from silence;
  // a track that repeats from its very start is left untouched.
  if (track.loop_start != 0) fade(source, 0, static_cast<size_t>(0.003 * kSampleRate), true);
  // A track with an intro is repeated from its loop start a moment after its end (the title
  // theme, 30 ms later), never straight on: its end comes to rest as well.
  if (track.loop_start > 0) {
    const auto out = std::min(static_cast<size_t>(0.004 * kSampleRate), source.size());
    fade(source, source.size() - out, out, false);
  }
  if (track.loop_start < 0) {
    auto out = static_cast<size_t>(std::max(score.fade_out_seconds, 0.01) * kSampleRate);
    out = std::min(out, source.size());
    fade(source, source.size() - out, out, false);
  }
  double gain = 1.0;
  if (score.level == Level::Peak) {
    // Pushed into the soft ceiling, an effect's few tallest peaks are rounded off and its body
    // comes up, so it carries over the music without standing any higher.
    double peak = from_db(peak_db(source));
    gain = (peak > 0.0 ? ceiling * 0.98 / peak : 1.0) * from_db(score.push_db);
    apply_gain(source, a, gain, score.push_db > 0.0 ? knee : ceiling, ceiling, report.limited_share);
  } else {
    double loud = gated_loudness_db(source);
    gain = from_db(kMusicLoudnessDb - loud);
    // The ceiling takes a little loudness off; a few rounds settle the gain.
    for (int round = 0; round < 4; ++round) {
      apply_gain(source, a, gain, knee, ceiling, report.limited_share);
      gain *= from_db(kMusicLoudnessDb - gated_loudness_db(a));
    }
    apply_gain(source, a, gain, knee, ceiling, report.limited_share);
  }
  report.gain_db = 20.0 * std::log10(gain);
  report.loudness_db = gated_loudness_db(a);
  report.peak_db = peak_db(a);
  return report;
}

}  // namespace za::music
