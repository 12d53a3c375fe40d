// The score model of the soundtrack generator: instruments, timed note events and the
// arrangement read from the text files in assets/music/scores/ (format in scores/README.md).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace za::music {

// A score error carries "file:line: message" so a broken score points at itself.
class ScoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Wave { Sine, Triangle, Saw, Square, Pulse, Fm, None };
enum class FilterType { Off, Lowpass, Bandpass, Highpass };
enum class Arp { Off, Up, Down, UpDown };
enum class InstrumentKind { Synth, Drum };

struct Instrument {
  std::string name;
  InstrumentKind kind = InstrumentKind::Synth;

  // Shared by both kinds.
  double gain = 0.2;
  double pan = 0.0;       // -1 left ... +1 right
  double reverb = 0.0;    // send to the room
  double delay = 0.0;     // send to the echo
  double drive = 0.0;     // 0 clean ... 1 heavy tanh saturation
  double attack = 0.005;  // seconds
  FilterType filter = FilterType::Lowpass;
  double cutoff = 8000.0;  // Hz
  double reso = 0.1;       // 0 ... 0.95
  double transpose = 0.0;  // semitones

  // Synth voices.
  Wave wave = Wave::Saw;
  double pw = 0.5;
  int unison = 1;
  double detune = 0.0;  // cents between the outermost unison voices
  double spread = 0.5;  // stereo width of the unison voices
  Wave wave2 = Wave::None;
  double mix2 = 0.0;
  double semi2 = 12.0;
  double sub = 0.0;
  double noise = 0.0;
  double fm_ratio = 2.0;
  double fm_index = 0.0;
  double fm_decay = 0.3;
  double fm_sustain = 0.2;
  double decay = 0.2;
  double sustain = 0.8;
  double release = 0.1;
  double filter_env = 0.0;  // octaves the cutoff opens at the envelope's peak
  double filter_attack = 0.0;
  double filter_decay = 0.2;
  double keytrack = 0.5;
  double vib_rate = 5.0;
  double vib_depth = 0.0;  // cents
  double vib_delay = 0.3;
  double gate = 1.0;    // fraction of the written length the key is held
  double octave = 4.0;  // centre of chord voicings
  Arp arp = Arp::Off;
  double arp_step = 0.25;  // beats
  int arp_octaves = 1;
  double arp_gate = 0.8;
  double duck = 0.0;  // how far the kick pushes this part down (0 ... 1)

  // Drum voices.
  double freq = 0.0;  // pitched body, Hz (0: none)
  double freq_end = -1.0;
  double sweep = 0.05;
  double tone = 1.0;
  double tone_decay = 0.2;
  double noise_level = 0.0;
  double noise_decay = 0.1;
  double cutoff_end = -1.0;
  double cut_sweep = 0.1;
  double width = 0.0;  // stereo decorrelation of the noise
  double metal = 0.0;  // level of the six-square metallic cluster
  double metal_freq = 400.0;
  double click = 0.0;
  double length = 1.0;  // longest a hit may ring, seconds
  bool kick = false;    // its hits drive the ducking of other parts
};

// One sounding note: a key (MIDI number) or, for drums played from a grid, no key.
struct Event {
  int instrument = 0;
  double beat = 0.0;    // start, in beats from the top of the track
  double length = 1.0;  // beats the key is written to last
  double key = -1.0;    // MIDI number; < 0 for an unpitched drum hit
  double velocity = 0.85;
};

struct DelaySettings {
  double beats = 0.75;
  double feedback = 0.35;
  double tone = 3500.0;
  double mix = 1.0;
};

struct ReverbSettings {
  double size = 0.8;
  double damp = 0.4;
  double width = 1.0;
  double mix = 1.0;
  double predelay = 0.02;
};

enum class Level { Loudness, Peak };

struct Score {
  std::filesystem::path file;
  std::string title;
  std::string output;
  std::string key;  // "D minor"; empty for sound effects
  double bpm = 120.0;
  int beats_per_bar = 4;
  Level level = Level::Loudness;
  double push_db = 0.0;  // how far a peak-set effect is driven into the soft ceiling
  double tail_seconds = 0.0;
  double fade_out_seconds = 0.0;
  DelaySettings delay;
  ReverbSettings reverb;
  std::vector<Instrument> instruments;
  std::vector<Event> events;  // sorted by start
  int total_bars = 0;
  int loop_bar = -1;  // bar where the endlessly repeated stretch starts; -1: plays once

  double seconds_per_beat() const { return 60.0 / bpm; }
  double loop_beat() const { return loop_bar * static_cast<double>(beats_per_bar); }
  double total_beats() const { return total_bars * static_cast<double>(beats_per_bar); }
};

// Reads one score (and the files it includes). Throws ScoreError.
Score load_score(const std::filesystem::path& file);

// Frequency of a MIDI key, equal temperament with A4 = 440 Hz.
double key_to_hz(double key);

}  // namespace za::music
