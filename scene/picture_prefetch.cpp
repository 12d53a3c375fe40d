#include "scene/picture_prefetch.h"

#include <SDL.h>

#include <algorithm>
#include <system_error>

#include "scene/file_lookup.h"

namespace scene {

PicturePrefetch::~PicturePrefetch() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::optional<PicturePrefetch::Stamp> PicturePrefetch::stamp(const std::filesystem::path& dir,
                                                             const std::string& name) {
  const auto file = find_ignoring_case(dir, name);
  if (!file) return std::nullopt;
  std::error_code ec;
  Stamp s{*file, std::filesystem::last_write_time(*file, ec), 0};
  if (ec) return std::nullopt;
  s.size = std::filesystem::file_size(*file, ec);
  if (ec) return std::nullopt;
  return s;
}

void PicturePrefetch::ahead(const std::filesystem::path& dir, const std::vector<std::string>& names) {
  {
    const std::lock_guard lock(mutex_);
    std::vector<std::pair<std::filesystem::path, std::string>> keys;
    keys.reserve(names.size());
    for (const std::string& n : names) keys.emplace_back(dir, lower_ascii(n));
    std::erase_if(ready_, [&](const auto& r) { return std::find(keys.begin(), keys.end(), r.first) == keys.end(); });
    queue_.clear();
    for (const auto& k : keys)
      if (!ready_.contains(k) && decoding_ != k) queue_.push_back(k);
    if (!worker_.joinable() && !queue_.empty()) worker_ = std::thread([this] { work(); });
  }
  wake_.notify_one();
}

void PicturePrefetch::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) {
      SDL_TLSCleanup();  // SDL keeps its error text per thread; this thread is not one of SDL's
      return;
    }
    decoding_ = queue_.front();
    queue_.pop_front();
    const auto [dir, name] = *decoding_;
    lock.unlock();
    std::optional<Ready> made;
    // A picture that fails here is left to fail again, with its message, when it is asked for.
    if (auto before = stamp(dir, name)) {
      try {
        Picture p = load_picture(dir, before->file.filename().string());
        if (stamp(dir, name) == before) made = Ready{*before, std::move(p)};
      } catch (const std::exception&) {
      }
    }
    lock.lock();
    if (made) ready_.insert_or_assign(*decoding_, std::move(*made));
    decoding_.reset();
    done_.notify_all();
  }
}

void PicturePrefetch::settle() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return queue_.empty() && !decoding_; });
}

Picture PicturePrefetch::load(const std::filesystem::path& dir, const std::string& name) {
  const std::pair<std::filesystem::path, std::string> key{dir, lower_ascii(name)};
  std::optional<Ready> got;
  {
    std::unique_lock lock(mutex_);
    std::erase(queue_, key);
    // Half decoded already: finishing it is sooner than starting again.
    done_.wait(lock, [&] { return decoding_ != key; });
    if (auto it = ready_.find(key); it != ready_.end()) {
      got = std::move(it->second);
      ready_.erase(it);
    }
  }
  if (got && stamp(dir, name) == got->stamp) {
    ++hits_;
    return std::move(got->picture);
  }
  return load_picture(dir, name);
}

}  // namespace scene
