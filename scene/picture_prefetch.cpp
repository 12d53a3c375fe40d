#include "scene/picture_prefetch.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <new>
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

PicturePrefetch::Family PicturePrefetch::family_of(const Picture& picture) {
  const PictureFile* file = picture.file();
  if (file == nullptr) return {{}, "#" + std::to_string(picture.id())};
  return {file->dir, lower_ascii(file->name)};
}

// Holds the caller's lock.
void PicturePrefetch::start_worker() {
  if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
}

// Holds the caller's lock. The job the worker takes next, if it may take one now.
std::deque<PicturePrefetch::Job>::iterator PicturePrefetch::next_job() {
  return std::find_if(queue_.begin(), queue_.end(),
                      [this](const Job& j) { return !held_ || j.for_painter || first_.contains(j.key); });
}

// Holds the caller's lock. Where a first frame's picture joins the queue: after those asked for
// before, ahead of everything else.
std::deque<PicturePrefetch::Job>::iterator PicturePrefetch::after_first_jobs() {
  return std::find_if(queue_.begin(), queue_.end(), [this](const Job& j) { return !first_.contains(j.key); });
}

void PicturePrefetch::first(const std::filesystem::path& dir, const std::vector<std::string>& names) {
  {
    const std::lock_guard lock(mutex_);
    std::vector<Job> jobs;
    for (const std::string& name : names) {
      const Key key{dir, lower_ascii(name), 1};
      first_.insert(key);
      if (ready_.contains(key) || (decoding_ && decoding_->key == key)) continue;
      std::erase(queue_, Job{key, name});
      jobs.emplace_back(key, name);
    }
    queue_.insert(after_first_jobs(), jobs.begin(), jobs.end());
    if (!queue_.empty()) start_worker();
  }
  wake_.notify_one();
}

// A picture built in, by where its bytes are: a folder no file is in.
PicturePrefetch::Key PicturePrefetch::built_in_key(std::span<const std::uint8_t> bytes) {
  return {{}, "built-in " + std::to_string(reinterpret_cast<std::uintptr_t>(bytes.data())), 1};
}

void PicturePrefetch::first(std::span<const std::uint8_t> bytes, const std::string& extension) {
  {
    const std::lock_guard lock(mutex_);
    const Key key = built_in_key(bytes);
    if (!first_.insert(key).second) return;
    Job job{key, extension};
    job.built_in = bytes;
    queue_.insert(after_first_jobs(), std::move(job));
    start_worker();
  }
  wake_.notify_one();
}

Picture PicturePrefetch::built_in(std::span<const std::uint8_t> bytes, const std::string& extension) {
  const Key key = built_in_key(bytes);
  {
    std::unique_lock lock(mutex_);
    if (first_.erase(key) != 0) {
      done_.wait(lock, [&] { return !decoding_ || decoding_->key != key; });
      std::erase(queue_, Job{key, extension});
      if (auto it = ready_.find(key); it != ready_.end()) {
        Picture got = std::move(it->second.picture);
        ready_.erase(it);
        ++hits_;
        return got;
      }
    }
  }
  return decode_picture(bytes, extension);
}

void PicturePrefetch::hold() {
  const std::lock_guard lock(mutex_);
  held_ = true;
}

void PicturePrefetch::go() {
  {
    const std::lock_guard lock(mutex_);
    held_ = false;
  }
  wake_.notify_one();
}

// Holds the caller's lock.
void PicturePrefetch::keep(const Family& family) {
  std::erase(kept_, family);
  kept_.push_front(family);
  if (kept_.size() > 3) kept_.pop_back();
}

// Holds the caller's lock. A painter's copy goes first: it is on screen already.
void PicturePrefetch::queue_copy(const Family& family, const std::string& name, int scale, bool for_painter) {
  const Key key{family.first, family.second, scale};
  if (copies_.contains(key) || (decoding_ && decoding_->key == key)) return;
  const Job job{key, name, for_painter};
  if (auto queued = std::find(queue_.begin(), queue_.end(), job); queued != queue_.end()) {
    if (!for_painter || queued->for_painter) return;
    queue_.erase(queued);
  }
  if (for_painter)
    queue_.push_front(job);
  else
    queue_.push_back(job);
  start_worker();
}

// Holds the caller's lock. A job that scales a picture ahead reads the size when it runs, so one
// queued already does; one running now may be for a size gone since, so another is queued.
void PicturePrefetch::queue_fit(const Family& family, const std::string& name) {
  const Job job{{family.first, family.second, kFitting}, name, false};
  if (std::find(queue_.begin(), queue_.end(), job) != queue_.end()) return;
  queue_.push_back(job);
  start_worker();
}

// Holds the caller's lock. The picture a painter shows, to be scaled to the size it is shown at:
// after the painter's copies (it is scaled from the one that fits), before what comes next.
void PicturePrefetch::queue_shown_fit(const Family& family, const Picture& picture, const Fit& fit) {
  const Job job{{family.first, family.second, kFittingShown}, picture, fit};
  if (decoding_ && *decoding_ == job && decoding_->source.id() == picture.id() && decoding_->fit == fit) return;
  if (auto queued = std::find(queue_.begin(), queue_.end(), job); queued != queue_.end()) {
    queued->source = picture;
    queued->fit = fit;
    return;
  }
  const auto after_copies = std::find_if(queue_.begin(), queue_.end(),
                                         [](const Job& j) { return !j.for_painter || std::get<2>(j.key) <= kFitting; });
  queue_.insert(after_copies, job);
  start_worker();
}

// Holds the caller's lock. A stretch to a new size: what was scaled ahead for another is dropped,
// and the pictures that come next are scaled for this one.
void PicturePrefetch::stretching(const Fit& fit) {
  if (fit_ == fit) return;
  fit_ = fit;
  std::erase_if(fitted_, [&](const auto& f) { return f.second.fit != fit; });
  for (const auto& [next, name] : next_) queue_fit(next, name);
  wake_.notify_one();
}

// Holds the caller's lock. The scales of the copies of `picture` that are decoded and its size
// times their scale.
std::vector<int> PicturePrefetch::decoded_copies(const Family& family, const Picture& picture) const {
  std::vector<int> scales;
  for (const int k : kSharperScales) {
    auto it = copies_.find({family.first, family.second, k});
    if (it != copies_.end() && !it->second.picture.empty() && it->second.picture.width() == k * picture.width() &&
        it->second.picture.height() == k * picture.height())
      scales.push_back(k);
  }
  return scales;
}

// Holds the caller's lock. `picture` stretched to `w` x `h` from its copy at `scale`, if the
// worker has scaled it (or found no memory to).
const PicturePrefetch::Fitted* PicturePrefetch::fitted(const Family& family, const Picture& picture, int scale, int w,
                                                       int h) const {
  const auto it = fitted_.find(family);
  if (it == fitted_.end()) return nullptr;
  const Fitted& f = it->second;
  const bool same = f.source == picture.id() && f.scale == scale && f.fit.w == w && f.fit.h == h;
  return same ? &f : nullptr;
}

void PicturePrefetch::ahead(const std::filesystem::path& dir, const std::vector<std::string>& stretched_names,
                            const std::vector<std::string>& natural, int scale) {
  {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> names = stretched_names;
    names.insert(names.end(), natural.begin(), natural.end());
    std::vector<Family> families;
    families.reserve(names.size());
    for (const std::string& n : names) families.emplace_back(dir, lower_ascii(n));
    if (scale > 1)
      for (std::size_t i = stretched_names.size(); i < names.size(); ++i) natural_.insert(families[i]);
    auto family_of = [](const Key& k) { return Family{std::get<0>(k), std::get<1>(k)}; };
    auto listed = [&](const Key& k) {
      return std::find(families.begin(), families.end(), family_of(k)) != families.end();
    };
    std::erase_if(ready_, [&](const auto& r) { return !listed(r.first) && !first_.contains(r.first); });
    std::erase_if(copies_, [&](const auto& c) {
      const Family f = family_of(c.first);
      return !listed(c.first) && std::find(kept_.begin(), kept_.end(), f) == kept_.end() && !natural_.contains(f);
    });
    // Scaled pictures are large: besides the next ones, only the one showing (the last one
    // stretched or asked for) stays.
    std::erase_if(fitted_, [&](const auto& f) {
      return !listed({f.first.first, f.first.second, 1}) && (kept_.empty() || kept_.front() != f.first);
    });
    std::erase_if(queue_, [this](const Job& j) { return !j.for_painter && !first_.contains(j.key); });
    next_.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
      next_.emplace_back(families[i], names[i]);
      const Key key{dir, families[i].second, 1};
      const Job job{key, names[i], false};
      if (!ready_.contains(key) && decoding_ != job && std::find(queue_.begin(), queue_.end(), job) == queue_.end())
        queue_.push_back(job);
      if (i >= stretched_names.size()) {
        if (scale > 1) queue_copy(families[i], names[i], scale, false);
        continue;
      }
      if (scale_wanted_ > 1) queue_copy(families[i], names[i], scale_wanted_, false);
      if (fit_) queue_fit(families[i], names[i]);
    }
    next_.resize(stretched_names.size());  // only the play area's pictures are scaled ahead
    if (!queue_.empty()) start_worker();
  }
  wake_.notify_one();
}

PicturePrefetch::Copy PicturePrefetch::decode_copy(const Job& job) {
  const auto& [dir, lower, scale] = job.key;
  const auto file = find_ignoring_case(dir, sharper_name(job.name, scale));
  if (!file) return {};  // not made for this game folder: simply not used
  const std::string name = file->filename().string();
  try {
    return {load_picture(dir, name), name};
  } catch (const std::exception& e) {
    const std::lock_guard lock(mutex_);
    if (told_broken_.insert(dir / lower_ascii(name)).second)
      std::fprintf(stderr, "Zorvan Attack: %s; the picture is %s without it\n", e.what(),
                   natural_.contains({dir, lower}) ? "enlarged" : "stretched");
    return {Picture(), name};
  }
}

// Scales a picture to the size of the last stretch, from the copy that a painter would stretch:
// one decoded ahead, if it is one for the play area, or the one a painter shows. Not if it is
// that size already, or scaled so before.
std::optional<PicturePrefetch::Fitted> PicturePrefetch::scale_to_fit(const Job& job) {
  const auto& [dir, lower, kind] = job.key;
  const Family family{dir, lower};
  Fitted made;
  Picture source;
  {
    const std::lock_guard lock(mutex_);
    if (!fit_ || (kind == kFittingShown && job.fit != *fit_)) return std::nullopt;  // the window has changed size
    Picture picture = job.source;
    if (kind == kFitting) {
      const auto plain = ready_.find({dir, lower, 1});
      if (plain == ready_.end()) return std::nullopt;  // failed, or shown already
      picture = plain->second.picture;
    }
    if (picture.width() != fit_->from_w || picture.height() != fit_->from_h) return std::nullopt;
    made.fit = *fit_;
    made.source = picture.id();
    made.scale = best_scale(picture.width(), picture.height(), fit_->w, fit_->h, decoded_copies(family, picture));
    if (fitted(family, picture, made.scale, fit_->w, fit_->h) != nullptr) return std::nullopt;
    source = made.scale == 1 ? picture : copies_.at({dir, lower, made.scale}).picture;
  }
  if (source.width() == made.fit.w && source.height() == made.fit.h) return std::nullopt;  // painted as it is
  try {
    SurfacePtr to = make_surface(made.fit.w, made.fit.h, Fill::None);
    resample_any(*source.surface(), *to);
    made.picture = Picture(std::move(to));
  } catch (const std::bad_alloc&) {
    // Kept empty, so it is not tried again at this size: the painter's stand-in stays.
  }
  return made;
}

void PicturePrefetch::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || next_job() != queue_.end(); });
    if (stopping_) {
      SDL_TLSCleanup();  // SDL keeps its error text per thread; this thread is not one of SDL's
      return;
    }
    const auto next = next_job();
    decoding_ = *next;
    queue_.erase(next);
    const Job job = *decoding_;
    const auto& [dir, name, scale] = job.key;
    lock.unlock();
    std::optional<Ready> made;
    Copy copy;
    std::optional<Fitted> fit;
    if (!job.built_in.empty()) {
      try {
        made = Ready{{}, decode_picture(job.built_in, job.name)};
      } catch (const std::exception&) {  // left to fail again when it is asked for
      }
    } else if (scale <= kFitting) {
      fit = scale_to_fit(job);
    } else if (scale > 1) {
      copy = decode_copy(job);
    } else if (auto before = stamp(dir, name)) {
      // A picture that fails here is left to fail again, with its message, when it is asked for.
      try {
        Picture p = load_picture(dir, before->file.filename().string());
        if (stamp(dir, name) == before) made = Ready{*before, std::move(p)};
      } catch (const std::exception&) {
      }
    }
    lock.lock();
    if (scale <= kFitting) {
      if (fit && fit_ == fit->fit) fitted_.insert_or_assign({dir, name}, std::move(*fit));
    } else if (scale > 1) {
      copies_.insert_or_assign(job.key, std::move(copy));
    } else if (made) {
      ready_.insert_or_assign(job.key, std::move(*made));
    }
    if (job.for_painter) made_for_painter_ = true;
    decoding_.reset();
    done_.notify_all();
  }
}

void PicturePrefetch::settle() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return next_job() == queue_.end() && !decoding_; });
}

Picture PicturePrefetch::load(const std::filesystem::path& dir, const std::string& name) {
  const Key key{dir, lower_ascii(name), 1};
  std::optional<Ready> got;
  {
    std::unique_lock lock(mutex_);
    std::erase(queue_, Job{key, name});
    first_.erase(key);
    // Half decoded already: finishing it is sooner than starting again.
    done_.wait(lock, [&] { return !decoding_ || decoding_->key != key; });
    if (auto it = ready_.find(key); it != ready_.end()) {
      got = std::move(it->second);
      ready_.erase(it);
    }
    keep({dir, std::get<1>(key)});
  }
  if (got && stamp(dir, name) == got->stamp) {
    ++hits_;
    return std::move(got->picture);
  }
  return load_picture(dir, name);
}

Picture PicturePrefetch::with_device_copy(const Picture& picture, int scale) {
  const PictureFile* file = picture.file();
  if (scale <= 1 || file == nullptr || picture.empty()) return picture;
  const Family family{file->dir, lower_ascii(file->name)};
  const Key key{family.first, family.second, scale};
  std::unique_lock lock(mutex_);
  natural_.insert(family);
  std::erase(queue_, Job{key, file->name});
  // Half read already: finishing it is sooner than starting again.
  done_.wait(lock, [&] { return !decoding_ || decoding_->key != key; });
  auto it = copies_.find(key);
  if (it == copies_.end()) {
    lock.unlock();
    Picture with = scene::with_device_copy(picture, scale);  // says so itself if the copy is broken
    lock.lock();
    const Picture* copy = with.copy_at(scale);
    copies_.insert_or_assign(key, Copy{copy != nullptr ? *copy : Picture(), sharper_name(file->name, scale)});
    return with;
  }
  Copy& copy = it->second;
  if (!copy.picture.empty() &&
      (copy.picture.width() != scale * picture.width() || copy.picture.height() != scale * picture.height())) {
    if (told_broken_.insert(family.first / lower_ascii(copy.name)).second)
      std::fprintf(stderr,
                   "Zorvan Attack: \"%s\" is %d x %d, not %d times the size of \"%s\"; the picture is enlarged "
                   "without it\n",
                   copy.name.c_str(), copy.picture.width(), copy.picture.height(), scale, file->name.c_str());
    copy.picture = Picture();
  }
  return copy.picture.empty() ? picture : picture.with_copy(scale, copy.picture);
}

Picture PicturePrefetch::stretched(const Picture& picture, int w, int h) {
  if (picture.empty()) return picture;
  const std::lock_guard lock(mutex_);
  made_for_painter_ = false;  // asked now, so it gets what has been made
  const Family family = family_of(picture);
  keep(family);
  const PictureFile* file = picture.file();
  int use = 1;
  if (file != nullptr && (w > picture.width() || h > picture.height())) {
    std::vector<int> usable, decoded;
    for (const int k : kSharperScales) {
      auto it = copies_.find({family.first, family.second, k});
      if (it == copies_.end()) {
        usable.push_back(k);  // not looked for yet
        continue;
      }
      Picture& copy = it->second.picture;
      if (!copy.empty() && (copy.width() != k * picture.width() || copy.height() != k * picture.height())) {
        // Made for another picture than the one beside it: not this one's sharper copy.
        const std::string& name = it->second.name;
        if (told_broken_.insert(family.first / lower_ascii(name)).second)
          std::fprintf(
              stderr,
              "Zorvan Attack: the picture \"%s\" is %d x %d pixels, not %d x %d; the picture is stretched without it\n",
              name.c_str(), copy.width(), copy.height(), k * picture.width(), k * picture.height());
        copy = Picture();
      }
      if (copy.empty()) continue;
      usable.push_back(k);
      decoded.push_back(k);
    }
    const int was_wanted = scale_wanted_;
    scale_wanted_ = best_scale(picture.width(), picture.height(), w, h, usable);
    if (scale_wanted_ > 1 && !copies_.contains({family.first, family.second, scale_wanted_})) {
      queue_copy(family, file->name, scale_wanted_, true);
      wake_.notify_one();
    }
    // The window has grown (or shrunk) into another copy: the pictures that come next need it too.
    if (scale_wanted_ > 1 && scale_wanted_ != was_wanted) {
      for (const auto& [next, name] : next_) queue_copy(next, name, scale_wanted_, false);
      wake_.notify_one();
    }
    use = best_scale(picture.width(), picture.height(), w, h, decoded);
  } else if (file != nullptr) {
    scale_wanted_ = 1;
  }
  const Fit fit{picture.width(), picture.height(), w, h};
  stretching(fit);
  const Picture& from = use == 1 ? picture : copies_.at({family.first, family.second, use}).picture;
  if (from.width() == w && from.height() == h) return from;
  if (const Fitted* made = fitted(family, picture, use, w, h)) return made->picture.empty() ? from : made->picture;
  // Scaled on the worker, once the copy it is scaled from is there; the painter shows a stand-in
  // until then.
  queue_shown_fit(family, picture, fit);
  wake_.notify_one();
  return from;
}

std::optional<std::uint64_t> PicturePrefetch::look_again(std::uint64_t now) const {
  const std::lock_guard lock(mutex_);
  // Made between the painter's asking and this question: the next turn's paint takes it.
  if (made_for_painter_) {
    made_for_painter_ = false;
    return now;
  }
  const bool waited_for = (decoding_ && decoding_->for_painter) ||
                          std::any_of(queue_.begin(), queue_.end(), [](const Job& j) { return j.for_painter; });
  if (!waited_for) return std::nullopt;
  return now + kLookAgainMs;
}

}  // namespace scene
