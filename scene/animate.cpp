/*
 * Turns an AVI clip into a list of pictures and draws the one the owner's clock calls for. Open
 * fills the frames and their interval; Play stores a range, a repeat count and a start time,
 * clamped to the frames loaded by then, so Open has to come first. No later step advances
 * anything: CurrentFrame and next_change each work out the position from those stored values, and
 * paint and describe_look both go through CurrentFrame, so they agree.
 */
#include "scene/animate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "scene/clip_reader.h"
#include "scene/file_lookup.h"
#include "scene/form.h"

namespace scene {

namespace {

Clip opened(const GameFile& file) {
  const auto bytes = file.read<OpenError>();
  try {
    return read_clip(bytes);
  } catch (const ClipError& e) {
    throw OpenError(file.failure(e.what()));
  }
}

// Copied row by row because the surface's pitch may be wider than its pixels, while the clip's
// rows are packed.
Picture frame_of(const Clip& clip, std::size_t k) {
  SurfacePtr s = make_surface(clip.width, clip.height);
  for (int y = 0; y < clip.height; ++y)
    std::memcpy(
        static_cast<std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y) * static_cast<std::size_t>(s->pitch),
        clip.frames[k].data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(clip.width),
        static_cast<std::size_t>(clip.width) * sizeof(std::uint32_t));
  return Picture(std::move(s));
}

// The clip drawn at `scale` times its size beside it ("Mine_Black@2x.avi"), with as many frames;
// none where it is missing, and none, with one line on stderr, where it does not fit.
std::optional<Clip> dense_clip(const std::string& name, int scale, const Clip& small) {
  if (scale <= 1) return std::nullopt;
  const GameFile file("open the clip", std::filesystem::current_path(), sharper_name(name, scale));
  // Looked up first so that a missing file is passed over silently; only one that exists but
  // cannot be used is reported.
  if (!find_ignoring_case(std::filesystem::current_path(), file.name())) return std::nullopt;
  try {
    Clip dense = opened(file);
    if (dense.width != small.width * scale || dense.height != small.height * scale ||
        dense.frames.size() != small.frames.size())
      throw OpenError(file.failure("it is not the clip at " + std::to_string(scale) + " times its size"));
    return dense;
  } catch (const OpenError& e) {
    std::fprintf(stderr, "Zorvan Attack: %s; the clip is enlarged without it\n", e.what());
    return std::nullopt;
  }
}

}  // namespace

void Animate::Open() {
  // Read before frames_ is cleared, so a clip that fails to open leaves the earlier frames in
  // place.
  const Clip clip = opened(GameFile("open the clip", std::filesystem::current_path(), FileName));
  const int scale = owner_.window().device_scale();
  const std::optional<Clip> dense = dense_clip(FileName, scale, clip);
  frames_.clear();
  for (std::size_t k = 0; k < clip.frames.size(); ++k) {
    Picture frame = frame_of(clip, k);
    if (dense) frame = frame.with_copy(scale, frame_of(*dense, k));
    frames_.push_back(std::move(frame));
  }
  // Rounded to the nearest millisecond, 66667 becoming 67, and at least 1 because the interval is
  // a divisor later.
  interval_ms_ = std::max<std::uint32_t>(1, (clip.microseconds_per_frame + 500) / 1000);
  still_ = 1;
}

void Animate::Play(int from, int to, int repeat) {
  const int last = std::max(1, FrameCount());
  from_ = std::clamp(from, 1, last);
  // With 12 frames, Play(5, 0, 0) runs 5 to 12, and Play(5, 3, 0) stays on 5.
  to_ = std::clamp(to <= 0 ? last : to, from_, last);
  repeat_ = std::max(0, repeat);
  started_at_ = owner_.now();
  playing_ = true;
}

void Animate::Stop() {
  playing_ = false;
  still_ = 1;
}

void Animate::SetActive(bool on) {
  if (on)
    Play(StartFrame, StopFrame, 0);
  else
    Stop();
}

int Animate::CurrentFrame() const {
  if (!playing_) return still_;
  const std::uint64_t step = (owner_.now() - started_at_) / interval_ms_;
  const auto span = static_cast<std::uint64_t>(to_ - from_) + 1;
  // Frames 3 to 6 at 50 ms span 4 steps: after 430 ms the step is 8, which is frame 3 again, or,
  // with repeat 2, the end, held on frame 6. playing_ stays set even then.
  if (repeat_ > 0 && step >= span * static_cast<std::uint64_t>(repeat_)) return to_;
  return from_ + static_cast<int>(step % span);
}

std::optional<std::uint64_t> Animate::next_change() const {
  if (!playing_ || to_ == from_) return std::nullopt;
  const std::uint64_t step = (owner_.now() - started_at_) / interval_ms_;
  const auto span = static_cast<std::uint64_t>(to_ - from_) + 1;
  if (repeat_ > 0 && step >= span * static_cast<std::uint64_t>(repeat_)) return std::nullopt;
  return started_at_ + (step + 1) * interval_ms_;
}

void Animate::paint(SDL_Surface& frame, int scale) const {
  const SDL_Rect bounds{Left * scale, Top * scale, Width * scale, Height * scale};
  const ClipTo clip(frame, bounds);
  SDL_FillRect(&frame, &bounds, SDL_MapRGBA(frame.format, Color.r, Color.g, Color.b, 255));
  const int k = CurrentFrame() - 1;
  // Before a clip is opened CurrentFrame still gives 1, so the index has to be checked against the
  // list.
  if (k >= 0 && k < FrameCount()) {
    const scene::Picture& p = frames_[static_cast<std::size_t>(k)];
    const scene::Picture shown = at_device_scale(p, scale);
    SDL_SetColorKey(shown.surface(), SDL_FALSE, 0);
    SDL_Rect place{bounds.x + (Width - p.width()) / 2 * scale, bounds.y + (Height - p.height()) / 2 * scale, 0, 0};
    SDL_BlitSurface(shown.surface(), nullptr, &frame, &place);
  }
}

void Animate::describe_look(std::vector<std::int64_t>& look) const {
  Element::describe_look(look);
  const int k = CurrentFrame() - 1;
  const bool shown = k >= 0 && k < FrameCount();
  look.insert(look.end(), {static_cast<std::int64_t>(shown ? frames_[static_cast<std::size_t>(k)].id() : 0),
                           static_cast<std::int64_t>(Color.r) << 16 | Color.g << 8 | Color.b});
}

}  // namespace scene
