// The sound player element: one track, opened when the window is created with its length
// known to the millisecond (its samples may still be decoding behind the window: the device
// sounds only what is decoded); seek, length, play from the current position (without
// waiting), stop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "scene/file_lookup.h"

namespace scene {

class Form;

class SoundPlayer {
 public:
  SoundPlayer(Form& owner, std::string name);
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  const std::string& Name() const { return name_; }
  std::string FileName;
  // A point the track is started from again and again besides its beginning (0: none): the
  // track from there on is kept decoded, so each start there sounds at once.
  std::uint32_t RepeatsFrom = 0;

  // Opens FileName from the current directory (letter case ignored). Throws OpenError.
  void Open();
  void Seek(std::uint32_t ms);
  std::uint32_t Length() const { return track_ ? track_->length_ms() : 0; }
  void Play();
  void Stop();

  std::uint32_t Position() const { return position_ms_; }
  bool Playing() const;

 private:
  std::size_t frame_at(std::uint32_t ms) const;  // of the track, which is open

  Form& owner_;
  std::string name_;
  int voice_ = 0;
  std::shared_ptr<const platform::Pcm> track_;
  std::uint32_t position_ms_ = 0;
  std::uint64_t started_at_ = 0;
  bool started_ = false;
};

}  // namespace scene
