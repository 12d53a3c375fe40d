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
    double pan = 0.0;        // -1 left ... +1 right
    double reverb = 0.0;     // send to the room
    double delay = 0.0;      // send to the echo
    double drive = 0.0;      // 0 clean ... 1 heavy tanh saturation
    double attack = 0.005;   // seconds
    FilterType filter = FilterType::Lowpass;
    double cutoff = 8000.0;  // Hz
    double reso = 0.1;       // 0 ... 0.95
    double transpose = 0.0;  // semitones

    // Synth voices.
    Wave wave = Wave::Saw;
    double pw = 0.5;
    int unison = 1;
    double detune = 0.0;     // cents between the outermost unison voices
    double spread = 0.5;     // stereo width of the unison voices
    Wave wave2 = Wave::None;
    double mix2 = 0.0;
    double semi2 = 12.0;
    double sub = 0.0;
    double noise = 0.0;
    double fmRatio = 2.0;
    double fmIndex = 0.0;
    double fmDecay = 0.3;
    double fmSustain = 0.2;
    double decay = 0.2;
    double sustain = 0.8;
    double release = 0.1;
    double filterEnv = 0.0;  // octaves the cutoff opens at the envelope's peak
    double filterAttack = 0.0;
    double filterDecay = 0.2;
    double keytrack = 0.5;
    double vibRate = 5.0;
    double vibDepth = 0.0;   // cents
    double vibDelay = 0.3;
    double gate = 1.0;       // fraction of the written length the key is held
    double octave = 4.0;     // centre of chord voicings
    Arp arp = Arp::Off;
    double arpStep = 0.25;   // beats
    int arpOctaves = 1;
    double arpGate = 0.8;
    double duck = 0.0;       // how far the kick pushes this part down (0 ... 1)

    // Drum voices.
    double freq = 0.0;       // pitched body, Hz (0: none)
    double freqEnd = -1.0;
    double sweep = 0.05;
    double tone = 1.0;
    double toneDecay = 0.2;
    double noiseLevel = 0.0;
    double noiseDecay = 0.1;
    double cutoffEnd = -1.0;
    double cutSweep = 0.1;
    double width = 0.0;      // stereo decorrelation of the noise
    double metal = 0.0;      // level of the six-square metallic cluster
    double metalFreq = 400.0;
    double click = 0.0;
    double length = 1.0;     // longest a hit may ring, seconds
    bool kick = false;       // its hits drive the ducking of other parts
};

// One sounding note: a key (MIDI number) or, for drums played from a grid, no key.
struct Event {
    int instrument = 0;
    double beat = 0.0;       // start, in beats from the top of the track
    double length = 1.0;     // beats the key is written to last
    double key = -1.0;       // MIDI number; < 0 for an unpitched drum hit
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
    std::string key;          // "D minor"; empty for sound effects
    double bpm = 120.0;
    int beatsPerBar = 4;
    Level level = Level::Loudness;
    double tailSeconds = 0.0;
    double fadeOutSeconds = 0.0;
    DelaySettings delay;
    ReverbSettings reverb;
    std::vector<Instrument> instruments;
    std::vector<Event> events;   // sorted by start
    int totalBars = 0;
    int loopBar = -1;            // bar where the endlessly repeated stretch starts; -1: plays once

    double secondsPerBeat() const { return 60.0 / bpm; }
    double loopBeat() const { return loopBar * static_cast<double>(beatsPerBar); }
    double totalBeats() const { return totalBars * static_cast<double>(beatsPerBar); }
};

// Reads one score (and the files it includes). Throws ScoreError.
Score loadScore(const std::filesystem::path& file);

// Frequency of a MIDI key, equal temperament with A4 = 440 Hz.
double keyToHz(double key);

}  // namespace za::music
