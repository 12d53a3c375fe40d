// make_music <scores_dir> <game_dir>: renders every *.score in scores_dir to the MP3 it names
// in game_dir. Exits 1 with "file:line: message" when a score is wrong.
#include <algorithm>
#include <atomic>

#include "assets/music/master.h"
#include "assets/music/mp3.h"
#include "assets/music/score.h"
#include "assets/music/synth.h"
#if defined(__SSE2__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace za::music;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_music <scores_dir> <game_dir>\n");
    return 2;
  }
  const fs::path scores_dir = argv[1], game_dir = argv[2];
#if defined(__SSE2__)
  // Echo and room tails fade towards denormal numbers, which are very slow on x86.
  _mm_setcsr(_mm_getcsr() | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
#endif
  try {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(scores_dir))
      if (entry.is_regular_file() && entry.path().extension() == ".score") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) throw ScoreError(scores_dir.string() + ": no .score files");

    // Read everything first: a mistake in any score stops the run before a file is written.
    std::vector<Score> scores;
    std::set<std::string> outputs;
    std::string key, key_from;
    for (const auto& f : files) {
      Score s = load_score(f);
      if (!outputs.insert(s.output).second)
        throw ScoreError(f.filename().string() + ": another score already writes " + s.output);
      if (s.level == Level::Loudness) {
        if (s.key.empty()) throw ScoreError(f.filename().string() + ": a music track needs a key");
        if (key.empty()) {
          key = s.key;
          key_from = f.filename().string();
        } else if (s.key != key) {
          throw ScoreError(f.filename().string() + ": in " + s.key + ", but " + key_from + " is in " + key);
        }
      }
      scores.push_back(std::move(s));
    }
    fs::create_directories(game_dir);

    // Tracks are independent, so they render side by side; each one is still made the
    // same way every time, so the files do not depend on the number of threads.
    struct Job {
      Rendered track;
      MasterReport report;
      std::exception_ptr error;
    };
    std::vector<Job> jobs(scores.size());
    std::vector<size_t> order(scores.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Longest first, so the two halves of the work come out about even.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return scores[a].total_beats() * scores[a].seconds_per_beat() >
             scores[b].total_beats() * scores[b].seconds_per_beat();
    });
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t n; (n = next++) < order.size();) {
        const size_t i = order[n];
        try {
          jobs[i].track = render_score(scores[i]);
          jobs[i].report = master(scores[i], jobs[i].track);
          write_mp3(jobs[i].track.audio, game_dir / scores[i].output);
        } catch (...) {
          jobs[i].error = std::current_exception();
        }
      }
    };
    unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();

    for (size_t i = 0; i < scores.size(); ++i) {
      if (jobs[i].error) std::rethrow_exception(jobs[i].error);
      const Score& s = scores[i];
      const Rendered& track = jobs[i].track;
      const MasterReport& report = jobs[i].report;
      std::printf("%-18s %7.3f s  %6.1f bpm  loudness %6.2f dB  peak %6.2f dB  gain %+6.1f dB  ceiling %.2f%%",
                  s.output.c_str(), static_cast<double>(track.audio.size()) / kSampleRate, s.bpm, report.loudness_db,
                  report.peak_db, report.gain_db, 100.0 * report.limited_share);
      if (track.loop_start >= 0)
        std::printf("  loops from %.3f s", static_cast<double>(track.loop_start) / kSampleRate);
      std::printf("\n");
    }
  } catch (const ScoreError& e) {
    std::fprintf(stderr, "make_music: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_music: %s\n", e.what());
    return 1;
  }
  return 0;
}
