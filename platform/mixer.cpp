// Summing in 32 bits, then limiting: a frame whose louder channel would pass the ceiling sets
// the gain so that it lands on the ceiling exactly (both channels alike, so the stereo picture
// holds); the gain then recovers towards 1 with a 100 ms time constant and snaps to 1 once it
// is within a sample's rounding of it, after which samples pass untouched again.
#include "platform/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform {

namespace {

constexpr double kRecoveryPerFrame = 1.0 / (0.1 * 44100.0);  // 1 − e^(−1/τ) for τ = 100 ms, near enough
// Within this of 1 the gain changes no 16-bit sample any more.
constexpr double kUnity = 1.0 - 1.0 / 65536.0;

}  // namespace

void Mixer::replace(int voice, Voice v) {
  {
    const std::lock_guard hold(voices_lock_);
    std::swap(voices_[static_cast<std::size_t>(voice)], v);
  }
  // `v` now holds the old track, freed (if this was its last user) outside the mixing lock.
}

void Mixer::play(int voice, std::shared_ptr<const Pcm> track, std::size_t from_frame) {
  if (voice < 0 || voice >= kVoices || !track) return;
  if (from_frame >= track->frames()) {
    replace(voice, {});
    return;
  }
  replace(voice, {std::move(track), from_frame});
}

void Mixer::stop(int voice) {
  if (voice < 0 || voice >= kVoices) return;
  replace(voice, {});
}

void Mixer::mix(std::span<std::int16_t> out) {
  const std::size_t frames = out.size() / 2;
  sum_.assign(frames * 2, 0);
  bool any = false;
  {
    const std::lock_guard hold(voices_lock_);
    for (Voice& v : voices_) {
      if (!v.track) continue;
      const std::size_t ready = v.track->frames_ready();
      if (v.at < ready) {
        const std::size_t n = std::min(frames, ready - v.at);
        const std::int16_t* from = v.track->samples.data() + v.at * 2;
        for (std::size_t i = 0; i < n * 2; ++i) sum_[i] += from[i];
        any = true;
      }
      v.at = std::min(v.at + frames, v.track->frames());  // a finished voice lets go at the next play or stop
    }
  }
  if (!any && gain_ == 1.0) {
    std::fill(out.begin(), out.end(), std::int16_t{0});
    return;
  }
  limit(out);
}

void Mixer::limit(std::span<std::int16_t> out) {
  const std::size_t frames = out.size() / 2;
  for (std::size_t f = 0; f < frames; ++f) {
    const std::int32_t l = sum_[2 * f];
    const std::int32_t r = sum_[2 * f + 1];
    const std::int32_t peak = std::max(std::abs(l), std::abs(r));
    if (gain_ == 1.0 && peak <= kCeiling) {
      out[2 * f] = static_cast<std::int16_t>(l);
      out[2 * f + 1] = static_cast<std::int16_t>(r);
      continue;
    }
    if (peak * gain_ > kCeiling) gain_ = static_cast<double>(kCeiling) / peak;
    const auto scaled = [this](std::int32_t s) {
      const long v = std::lround(s * gain_);
      return static_cast<std::int16_t>(std::clamp<long>(v, -kCeiling, kCeiling));
    };
    out[2 * f] = scaled(l);
    out[2 * f + 1] = scaled(r);
    gain_ += (1.0 - gain_) * kRecoveryPerFrame;
    if (gain_ >= kUnity) gain_ = 1.0;
  }
}

}  // namespace platform
