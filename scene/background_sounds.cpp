// Measuring and decoding tracks with the game's one MPEG audio decoder set-up
// (scene/mp3_decoder.h), so the samples and the length are the same as decoding the file
// whole before the window opens. Measuring holds a file's bytes only while it scans them; the
// decoder reads the file itself, a few kilobytes at a time, so no track stays in memory
// compressed.
#include "scene/background_sounds.h"

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "scene/file_lookup.h"
#include "scene/mp3_decoder.h"

namespace scene {

namespace {

// The exact number of frames of a 44.1 kHz stereo track, from its frame headers; 0 for anything
// that has to be decoded at once to be judged.
std::size_t stereo_44k_frames(std::span<const std::uint8_t> bytes) {
  std::optional<Mp3Decoder> decoder;
  try {
    decoder.emplace(bytes);
  } catch (const SoundError&) {
    return 0;
  }
  const auto format = decoder->format();
  if (!format || format->rate != 44100 || format->channels != 2) return 0;
  // The encoder's tag frame, read with the first frame, promises the whole length.
  const std::size_t promised = decoder->promised_frames();
  const std::size_t length = decoder->scan();
  if (length == 0) return 0;
  if (length > std::size_t{44100} * kLongestTrackSeconds) throw SoundError(too_long_reason());
  if (promised > 0 && length < promised) throw SoundError("is cut short");
  return length;
}

// What load() needs to know of a file before it hands the track out. The file is read whole
// and its frame headers are scanned in memory: read from the file, the scan takes two reads
// a frame, some twelve thousand for the in-game track. The decoder reads the file again.
std::size_t measure(const std::filesystem::path& file) {
  return stereo_44k_frames(read_whole_file(file, kLargestGameFile));
}

}  // namespace

// A long track's chunks: its head (the first head_chunks) and everything from each repeat
// point the game names to the end, decoded from the start on and kept, and beside them the
// chunk the voice reads, those ahead of it and one it read last. The worker decodes them with
// one decoder that reads on from chunk to chunk and seeks to the next one wanted when that is
// elsewhere.
class StreamedTrack final : public platform::PcmStream {
 public:
  StreamedTrack(std::filesystem::path file, std::size_t frames, const BackgroundSounds::Streaming& shape,
                std::condition_variable* wake)
      : file_(std::move(file)), frames_(frames), shape_(shape), wake_(wake) {}

  std::size_t chunk_frames() const override { return shape_.chunk_frames; }

  std::shared_ptr<const platform::PcmChunk> chunk(std::size_t index) override {
    const std::lock_guard hold(table_lock_);
    const auto it = table_.find(index);
    if (it == table_.end()) return nullptr;
    it->second.used = ++uses_;
    return it->second.chunk;
  }

  void reading(std::size_t at) override {
    const std::size_t index = at / shape_.chunk_frames;
    if (reading_.exchange(index, std::memory_order_relaxed) == index) return;
    wake();
  }

  void keep_from(std::size_t at) override {
    const std::size_t index = at / shape_.chunk_frames;
    {
      const std::lock_guard hold(table_lock_);
      if (index >= chunks() || is_kept(index)) return;
      repeats_.push_back(index);
    }
    wake();
  }

  std::size_t most_bytes() const override {
    const std::lock_guard hold(table_lock_);
    return std::min(chunks(), kept() + kept_besides()) * shape_.chunk_frames * 2 * sizeof(std::int16_t);
  }

  std::size_t held_bytes() override {
    const std::lock_guard hold(table_lock_);
    std::size_t bytes = 0;
    for (const auto& [i, held] : table_) bytes += held.chunk->samples.size() * sizeof(std::int16_t);
    return bytes;
  }

  // The loader is going: no more wake-ups for its worker.
  void detach() {
    const std::lock_guard hold(wake_lock_);
    wake_ = nullptr;
  }

  // The chunk to decode next, or none while all that are wanted are held: the one the voice
  // reads and those ahead of it first, then those kept.
  std::optional<std::size_t> wanted() {
    const std::size_t from = reading_.load(std::memory_order_relaxed);
    const std::lock_guard hold(table_lock_);
    for (std::size_t i = from; i <= from + shape_.ahead_chunks && i < chunks(); ++i)
      if (!table_.contains(i)) return i;
    for (std::size_t i = 0; i < chunks(); ++i)
      if (is_kept(i) && !table_.contains(i)) return i;
    return std::nullopt;
  }

  // Decodes chunk `index`, reading on from where the decoder is or seeking there first. On
  // the worker's thread.
  void decode(std::size_t index) {
    const std::size_t first = index * shape_.chunk_frames;
    if (!decoder_ || decoded_to_ != first) go_to(first);
    keep(index, next_chunk());
  }

 private:
  struct Held {
    std::shared_ptr<const platform::PcmChunk> chunk;
    std::uint64_t used = 0;  // when it was last read (or decoded), on the stream's own count
  };

  void wake() {
    const std::lock_guard hold(wake_lock_);
    if (wake_ != nullptr) wake_->notify_all();
  }

  std::size_t chunks() const { return (frames_ + shape_.chunk_frames - 1) / shape_.chunk_frames; }
  std::size_t kept_besides() const { return shape_.ahead_chunks + 2; }  // ahead, the one read, one behind
  // Under the table's lock.
  bool is_kept(std::size_t index) const {
    return index < shape_.head_chunks ||
           std::any_of(repeats_.begin(), repeats_.end(), [&](std::size_t from) { return index >= from; });
  }
  std::size_t kept() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < chunks(); ++i) n += is_kept(i) ? 1 : 0;
    return n;
  }
  bool is_wanted(std::size_t index) const {
    const std::size_t from = reading_.load(std::memory_order_relaxed);
    return is_kept(index) || (index >= from && index <= from + shape_.ahead_chunks);
  }

  void fail(const char* trouble) {
    if (!reported_)
      std::fprintf(stderr, "Zorvan Attack: the sound file \"%s\" %s; the rest of it stays silent\n",
                   file_.filename().c_str(), trouble);
    reported_ = true;
    ended_ = true;
  }

  // Puts the decoder at frame `first`, opening the file if it is not open yet. A stream that
  // cannot be positioned sounds silence from there on, up to the next seek.
  void go_to(std::size_t first) {
    decoded_to_ = first;
    ended_ = false;
    if (!decoder_) {
      try {
        decoder_.emplace(file_);
      } catch (const SoundError&) {
        fail("cannot be decoded");
        return;
      }
    }
    if (!decoder_->seek(first)) fail("cannot be decoded from the middle");
  }

  // The decoder's next chunk: what it decodes, and silence past where it ends or fails.
  std::shared_ptr<platform::PcmChunk> next_chunk() {
    const std::size_t n = std::min(shape_.chunk_frames, frames_ - decoded_to_);
    auto c = std::make_shared<platform::PcmChunk>();
    c->samples.resize(n * 2);  // left unfilled: every sample is written below
    auto* bytes = reinterpret_cast<unsigned char*>(c->samples.data());
    const std::size_t want = n * 2 * sizeof(std::int16_t);
    std::size_t got = 0;
    while (!ended_ && got < want) {
      std::size_t done = 0;
      const Mp3Decoder::Step step = decoder_->read({bytes + got, want - got}, done);
      got += done;
      if (step == Mp3Decoder::Step::NewFormat) {
        const auto f = decoder_->format();
        if (!f || f->rate != 44100 || f->channels != 2) fail("changes its sample format midway");
      } else if (step == Mp3Decoder::Step::Done) {
        ended_ = true;
      } else if (step == Mp3Decoder::Step::Failed) {
        fail(decoder_->error().c_str());
      }
    }
    got -= got % (2 * sizeof(std::int16_t));
    std::memset(bytes + got, 0, want - got);
    decoded_to_ += n;
    return c;
  }

  // Holds a decoded chunk, letting go of the one read longest ago beyond those kept if there
  // are too many besides them. The chunk let go is freed here, outside the table's lock.
  void keep(std::size_t index, std::shared_ptr<const platform::PcmChunk> chunk) {
    std::shared_ptr<const platform::PcmChunk> dropped;
    const std::lock_guard hold(table_lock_);
    table_[index] = {std::move(chunk), ++uses_};
    std::size_t besides = 0;
    for (const auto& [i, held] : table_) besides += is_kept(i) ? 0 : 1;
    if (besides <= kept_besides()) return;
    auto oldest = table_.end();
    for (auto it = table_.begin(); it != table_.end(); ++it)
      if (!is_wanted(it->first) && (oldest == table_.end() || it->second.used < oldest->second.used)) oldest = it;
    if (oldest == table_.end()) return;
    dropped = std::move(oldest->second.chunk);
    table_.erase(oldest);
  }

  const std::filesystem::path file_;
  const std::size_t frames_;
  const BackgroundSounds::Streaming shape_;
  std::atomic<std::size_t> reading_{0};  // the chunk the voice reads

  mutable std::mutex table_lock_;  // between the worker, the sound device's thread and the game's
  std::map<std::size_t, Held> table_;
  std::vector<std::size_t> repeats_;  // the first chunk of each stretch kept to the end
  std::uint64_t uses_ = 0;

  std::mutex wake_lock_;
  std::condition_variable* wake_;

  // The worker's alone.
  std::optional<Mp3Decoder> decoder_;
  std::size_t decoded_to_ = 0;  // where the decoder reads next, in frames
  bool ended_ = false;
  bool reported_ = false;
};

BackgroundSounds::BackgroundSounds(Streaming streaming) : streaming_(streaming), worker_([this] { work(); }) {}

BackgroundSounds::~BackgroundSounds() {
  if (measurer_.joinable()) measurer_.join();
  {
    const std::lock_guard hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
  for (const auto& weak : streams_)
    if (const auto s = weak.lock()) s->detach();
}

void BackgroundSounds::expect(std::span<const std::filesystem::path> files) {
  if (measurer_.joinable()) measurer_.join();
  std::vector<std::pair<std::filesystem::path, std::promise<std::size_t>>> todo;
  for (const auto& file : files) {
    if (measured_.contains(file)) continue;
    std::promise<std::size_t> length;
    measured_.emplace(file, length.get_future());
    todo.emplace_back(file, std::move(length));
  }
  measurer_ = std::thread([todo = std::move(todo)]() mutable {
    pthread_setname_np(pthread_self(), "za-measure");
    for (auto& [file, length] : todo) {
      try {
        length.set_value(measure(file));
      } catch (...) {
        length.set_exception(std::current_exception());
      }
    }
  });
}

std::shared_ptr<const platform::Pcm> BackgroundSounds::load(const std::filesystem::path& file) {
  std::size_t frames = 0;
  if (auto ahead = measured_.find(file); ahead != measured_.end()) {
    std::future<std::size_t> length = std::move(ahead->second);
    measured_.erase(ahead);
    frames = length.get();
  } else {
    frames = measure(file);
  }
  if (frames == 0) return std::make_shared<const platform::Pcm>(decode_mp3(read_whole_file(file, kLargestGameFile)));
  if (frames >= streaming_.from_frames) {
    auto pcm = std::make_shared<platform::Pcm>();
    auto stream = std::make_shared<StreamedTrack>(file, frames, streaming_, &changed_);
    pcm->stream = stream;
    pcm->streamed_frames = frames;
    {
      const std::lock_guard hold(lock_);
      streams_.push_back(stream);
    }
    changed_.notify_all();
    return pcm;
  }

  auto pcm = std::make_shared<platform::Pcm>();
  pcm->samples.resize(frames * 2);  // left unfilled: the decoder writes every frame
  pcm->written = std::make_shared<std::atomic<std::size_t>>(0);
  {
    const std::lock_guard hold(lock_);
    jobs_.push_back({file, pcm});
  }
  changed_.notify_all();
  return pcm;
}

void BackgroundSounds::wait_until_decoded() {
  std::unique_lock hold(lock_);
  changed_.wait(hold, [this] { return jobs_.empty() && !busy_ && wanting() == nullptr; });
}

void BackgroundSounds::hold() {
  const std::lock_guard hold(lock_);
  held_ = true;
}

void BackgroundSounds::go() {
  {
    const std::lock_guard hold(lock_);
    held_ = false;
  }
  changed_.notify_all();
}

std::shared_ptr<StreamedTrack> BackgroundSounds::wanting() {
  std::erase_if(streams_, [](const std::weak_ptr<StreamedTrack>& s) { return s.expired(); });
  for (const auto& weak : streams_)
    if (auto s = weak.lock(); s && s->wanted()) return s;
  return nullptr;
}

void BackgroundSounds::work() {
  // At the same priority as the game: on a busy machine a lowered one fell behind the music,
  // and the title theme's first notes sounded as silence.
  pthread_setname_np(pthread_self(), "za-decode");
  std::unique_lock hold(lock_);
  const auto ready = [this] { return stopping_ || (!held_ && (!jobs_.empty() || wanting() != nullptr)); };
  for (;;) {
    // A voice that moves on to the next chunk of a streamed track wakes the worker; the
    // second's timeout catches a wake-up that came just before the wait began.
    if (streams_.empty())
      changed_.wait(hold, ready);
    else
      changed_.wait_for(hold, std::chrono::seconds(1), ready);
    if (stopping_) return;
    if (!ready()) continue;
    busy_ = true;
    // A streamed track's chunks come first: a voice may be waiting for one, and each is short.
    std::shared_ptr<StreamedTrack> stream = wanting();
    const std::optional<std::size_t> index = stream ? stream->wanted() : std::nullopt;
    std::optional<Job> job;
    if (!index && !jobs_.empty()) {
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    hold.unlock();
    if (index)
      stream->decode(*index);
    else if (job)
      decode(*job);
    stream.reset();  // the last holder may be this thread: the track goes here, unlocked
    hold.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

void BackgroundSounds::decode(Job& job) {
  std::atomic<std::size_t>& written = *job.pcm->written;
  std::int16_t* const out = job.pcm->samples.data();
  const std::size_t frames = job.pcm->frames();
  std::string trouble;
  std::size_t at = 0;
  bool stopped = false;
  const auto take = [&](std::span<const std::int16_t> samples, const Mp3Decoder::Format& format) {
    if (format.rate != 44100 || format.channels != 2) {
      trouble = "changes its sample format midway";  // it was measured as 44.1 kHz stereo
      return false;
    }
    const std::size_t n = std::min(samples.size() / 2, frames - at);
    std::memcpy(out + at * 2, samples.data(), n * 2 * sizeof(std::int16_t));
    at += n;
    written.store(at, std::memory_order_release);
    const std::lock_guard hold(lock_);
    stopped = stopping_;
    return !stopped && at < frames;
  };
  try {
    Mp3Decoder decoder(job.file);
    const Mp3Stream stream = decode_stream(decoder, take);
    if (stopped) return;
    if (stream.end == Mp3Stream::End::Failed) trouble = decoder.error();
    const bool other_format =
        stream.format.channels != 0 && (stream.format.rate != 44100 || stream.format.channels != 2);
    if (stream.end == Mp3Stream::End::FormatChanged || other_format) trouble = "changes its sample format midway";
  } catch (const SoundError&) {
    trouble = "cannot be decoded";
  }
  if (!trouble.empty())
    std::fprintf(stderr, "Zorvan Attack: the sound file \"%s\" %s; the rest of it stays silent\n",
                 job.file.filename().c_str(), trouble.c_str());
  // Whatever was not decoded is silence, and final (the track was sized without filling it).
  std::fill(out + at * 2, out + frames * 2, std::int16_t{0});
  written.store(frames, std::memory_order_release);
}

}  // namespace scene
