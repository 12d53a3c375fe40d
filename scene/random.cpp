/*
 * Steps a 64-bit state to produce draws, with scripted values served first and leaving that state
 * untouched.
 */
#include "scene/random.h"

namespace scene {

void Random::seed(std::uint64_t seed) {
  state_ = 0;
  // The increment must be odd for the generator's full period.
  increment_ = (seed << 1u) | 1u;
  next();
  state_ += seed ^ 0x9E3779B97F4A7C15ULL;
  next();
}

std::uint32_t Random::next() {
  const std::uint64_t old = state_;
  state_ = old * 6364136223846793005ULL + increment_;
  const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
  const auto rot = static_cast<std::uint32_t>(old >> 59u);
  // With rot 0 the mask makes the left shift 0, since shifting by 32 is undefined.
  return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

int Random::operator()(int n) {
  if (!scripted_.empty()) {
    const int v = scripted_.front();
    scripted_.pop_front();
    return v;
  }
  if (n <= 0) return 0;
  return static_cast<int>((static_cast<std::uint64_t>(next()) * static_cast<std::uint64_t>(n)) >> 32u);
}

}  // namespace scene
