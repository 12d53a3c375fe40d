// The game's one random generator: PCG32 (O'Neill's permuted congruential generator,
// 64-bit state, XSH-RR output) and random(n) = floor(u32 * n / 2^32). Written here, not
// taken from the standard library, so the same seed gives the same game everywhere.
// Tests can queue the draws they want; queued draws are returned first, as given.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace scene {

class Random {
 public:
  void seed(std::uint64_t seed);
  // A uniform integer in 0 … n − 1; 0 when n is not positive.
  int operator()(int n);
  void script(const std::vector<int>& draws) { scripted_.insert(scripted_.end(), draws.begin(), draws.end()); }
  std::size_t scripted_left() const { return scripted_.size(); }

 private:
  std::uint32_t next();
  std::uint64_t state_ = 0x853c49e6748fea9bULL;
  std::uint64_t increment_ = 0xda3e39cb94b95bdbULL;
  std::deque<int> scripted_;
};

}  // namespace scene
