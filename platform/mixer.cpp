// Summing in 32 bits, then limiting: a frame whose louder channel would pass the ceiling sets
// the gain so that it lands on the ceiling exactly (both channels alike, so the stereo picture
// holds); the gain then recovers towards 1 with a 100 ms time constant and snaps to 1 once it
// is within a sample's rounding of it, after which samples pass untouched again.
#include "platform/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace platform {

namespace {

constexpr double kRecoveryPerFrame = 1.0 / (0.1 * 44100.0);  // 1 − e^(−1/τ) for τ = 100 ms, near enough
// Within this of 1 the gain changes no 16-bit sample any more.
constexpr double kUnity = 1.0 - 1.0 / 65536.0;

// A raised cosine from 0 at k = 0 to 1 at k = kRampFrames: no corner where it sets off or lands.
double ramp(std::uint32_t k) {
  if (k >= Mixer::kRampFrames) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * k / Mixer::kRampFrames);
}

// Adds frames [at, at + n) of `track`, as far as they may be played now, to `sum`, each at the
// level `gain(i)` gives for the i-th frame of this block.
template <class Gain>
bool add(std::vector<std::int32_t>& sum, const Pcm& track, std::size_t at, std::size_t n, Gain gain) {
  std::size_t i = 0;
  const std::size_t added = track.read(at, n, [&](const std::int16_t* from, std::size_t k) {
    for (std::size_t j = 0; j < k; ++j, ++i) {
      const double g = gain(i);
      sum[2 * i] += static_cast<std::int32_t>(std::lround(from[2 * j] * g));
      sum[2 * i + 1] += static_cast<std::int32_t>(std::lround(from[2 * j + 1] * g));
    }
  });
  return added > 0;
}

}  // namespace

std::size_t Mixer::mixed_since(std::uint64_t due_ms) const {
  std::size_t frames = 0;
  for (std::size_t k = 1; k <= std::min(blocks_kept_, blocks_.size()); ++k) {
    const Block& b = blocks_[(blocks_kept_ - k) % blocks_.size()];
    if (b.at_ms <= due_ms) break;
    frames = static_cast<std::size_t>(frames_mixed_ - b.first_frame);
  }
  return frames;
}

void Mixer::replace(int voice, Voice v, std::optional<std::uint64_t> due_ms) {
  std::shared_ptr<const Pcm> done;
  {
    const std::lock_guard hold(voices_lock_);
    if (v.track && due_ms) {
      const std::size_t late = mixed_since(*due_ms);
      v.at += late;
      if (v.faded_in < kRampFrames) v.faded_in = static_cast<std::uint32_t>(std::min<std::size_t>(kRampFrames, late));
      if (v.at >= v.track->frames()) v = {};  // it would have ended by now
    }
    Voice& old = voices_[static_cast<std::size_t>(voice)];
    if (old.track && old.at < old.track->frames()) {
      // Fade out in a silent tail's place, or in the quietest one's when every tail sounds.
      Tail* tail = &*std::min_element(tails_.begin(), tails_.end(),
                                      [](const Tail& a, const Tail& b) { return a.from * a.left < b.from * b.left; });
      done = std::move(tail->track);
      *tail = {std::move(old.track), old.at, ramp(old.faded_in), kRampFrames};
    }
    old = std::move(v);
  }
  // `done` holds a tail's old track, freed (if this was its last user) outside the mixing lock.
}

void Mixer::play(int voice, std::shared_ptr<const Pcm> track, std::size_t from_frame,
                 std::optional<std::uint64_t> due_ms) {
  if (voice < 0 || voice >= kVoices || !track) return;
  if (from_frame >= track->frames()) {
    replace(voice, {});
    return;
  }
  if (track->stream) track->stream->reading(from_frame);  // the decoder starts there before the first block
  replace(voice, {std::move(track), from_frame, from_frame == 0 ? kRampFrames : 0}, due_ms);
}

void Mixer::stop(int voice) {
  if (voice < 0 || voice >= kVoices) return;
  replace(voice, {});
}

bool Mixer::sound(Voice& v, std::size_t frames) {
  if (!v.track) return false;
  if (v.track->stream && v.at < v.track->frames()) v.track->stream->reading(v.at);
  bool sounded = false;
  if (v.faded_in < kRampFrames) {
    sounded = add(sum_, *v.track, v.at, frames, [&](std::size_t i) {
      return ramp(v.faded_in + static_cast<std::uint32_t>(std::min<std::size_t>(i, kRampFrames)));
    });
    v.faded_in = static_cast<std::uint32_t>(std::min<std::size_t>(kRampFrames, v.faded_in + frames));
  } else {
    std::int32_t* to = sum_.data();
    sounded = v.track->read(v.at, frames, [&](const std::int16_t* from, std::size_t k) {
      for (std::size_t i = 0; i < k * 2; ++i) to[i] += from[i];
      to += k * 2;
    }) > 0;
  }
  v.at = std::min(v.at + frames, v.track->frames());  // a finished voice lets go at the next play or stop
  return sounded;
}

bool Mixer::sound(Tail& t, std::size_t frames) {
  if (t.left == 0) return false;
  const std::size_t n = std::min<std::size_t>(frames, t.left);
  const bool sounded = add(sum_, *t.track, t.at, n,
                           [&](std::size_t i) { return t.from * ramp(t.left - static_cast<std::uint32_t>(i)); });
  t.at = std::min(t.at + n, t.track->frames());
  t.left -= static_cast<std::uint32_t>(n);
  return sounded;
}

void Mixer::mix(std::span<std::int16_t> out, std::uint64_t at_ms) {
  {
    const std::lock_guard hold(voices_lock_);
    blocks_[blocks_kept_ % blocks_.size()] = {at_ms, frames_mixed_};
    ++blocks_kept_;
  }
  mix(out);
}

void Mixer::mix(std::span<std::int16_t> out) {
  const std::size_t frames = out.size() / 2;
  sum_.assign(frames * 2, 0);
  bool any = false;
  {
    const std::lock_guard hold(voices_lock_);
    frames_mixed_ += frames;
    for (Voice& v : voices_) any |= sound(v, frames);
    for (Tail& t : tails_) any |= sound(t, frames);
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
