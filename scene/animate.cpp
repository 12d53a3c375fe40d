#include "scene/animate.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "scene/clip_reader.h"
#include "scene/file_lookup.h"
#include "scene/form.h"

namespace scene {

void Animate::Open() {
  const GameFile file("open the clip", std::filesystem::current_path(), FileName);
  const auto bytes = file.read<OpenError>();
  Clip clip;
  try {
    clip = read_clip(bytes);
  } catch (const ClipError& e) {
    throw OpenError(file.failure(e.what()));
  }
  frames_.clear();
  for (const auto& pixels : clip.frames) {
    SurfacePtr s = make_surface(clip.width, clip.height);
    for (int y = 0; y < clip.height; ++y)
      std::memcpy(
          static_cast<std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y) * static_cast<std::size_t>(s->pitch),
          pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(clip.width),
          static_cast<std::size_t>(clip.width) * sizeof(std::uint32_t));
    frames_.emplace_back(std::move(s));
  }
  interval_ms_ = std::max<std::uint32_t>(1, (clip.microseconds_per_frame + 500) / 1000);
  still_ = 1;
}

void Animate::Play(int from, int to, int repeat) {
  const int last = std::max(1, FrameCount());
  from_ = std::clamp(from, 1, last);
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
