/*
 * Plays one track from a position kept in milliseconds, on a voice its owner hands out. Open()
 * gets the track from the owner's loader; until it succeeds, Length() is 0 and Play() does
 * nothing. Nothing here hears from the device that a track has ended: Playing() works that out
 * from the owner's clock and the length left at the start.
 */
#include "scene/sound_player.h"

#include <filesystem>

#include "scene/file_lookup.h"
#include "scene/form.h"
#include "scene/sound_loader.h"

namespace scene {

SoundPlayer::SoundPlayer(Form& owner, std::string name) : owner_(owner), name_(std::move(name)) {
  voice_ = owner.adopt(*this);
}

void SoundPlayer::Open() {
  const GameFile file("open the sound file", std::filesystem::current_path(), FileName);
  const auto path = file.find<OpenError>();
  try {
    track_ = owner_.sounds().load(path);
  } catch (const std::exception& e) {
    throw OpenError(file.failure(std::string("the file ") + e.what()));
  }
  if (RepeatsFrom > 0 && track_->stream) track_->stream->keep_from(frame_at(RepeatsFrom));
}

std::size_t SoundPlayer::frame_at(std::uint32_t ms) const {
  // Multiplied in 64 bits: at 44100 frames a second a 32-bit product would overflow past about 97
  // seconds.
  return static_cast<std::size_t>(static_cast<std::uint64_t>(ms) * static_cast<std::uint64_t>(track_->rate) / 1000);
}

bool SoundPlayer::Playing() const {
  return started_ && owner_.now() < started_at_ + (Length() > position_ms_ ? Length() - position_ms_ : 0);
}

void SoundPlayer::Seek(std::uint32_t ms) {
  // Asked before the position moves, because Playing() computes the end from position_ms_.
  const bool was_playing = Playing();
  position_ms_ = std::min(ms, Length());
  if (was_playing) Play();
}

void SoundPlayer::Play() {
  if (!track_) return;
  owner_.audio().play(voice_, track_, frame_at(position_ms_), owner_.now());
  started_ = true;
  started_at_ = owner_.now();
}

void SoundPlayer::Stop() {
  if (!started_) return;
  owner_.audio().stop(voice_);
  started_ = false;
}

}  // namespace scene
