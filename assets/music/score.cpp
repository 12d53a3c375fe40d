// Reads the soundtrack's score files: directives, instrument blocks, pattern blocks and the
// play order, turned into one sorted list of note events per track.
#include "assets/music/score.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>

namespace za::music {

// Key 69 gives 440 Hz and each 12 keys double or halve it, so 81 gives 880 and 57 gives 220. Keys
// may be fractional.
double key_to_hz(double key) { return 440.0 * std::pow(2.0, (key - 69.0) / 12.0); }

namespace {

// Tolerance in beats when a line's length is compared. Lengths are sums of fractions such as 1/3,
// which do not add up exactly in floating point.
constexpr double kEps = 1e-6;

// One score line, stored with its origin so that checks made long after reading can still name the
// file and line at fault.
struct Line {
  std::string file;
  int number = 0;
  bool indented = false;
  // Kept beside the split words because a title needs its inner spacing.
  std::string text;  // comment stripped
  std::vector<std::string> words;
};

// Being [[noreturn]], it lets callers such as instrument_index() and wave_named() end in a failing
// branch without a dummy return value.
[[noreturn]] void fail(const Line& line, const std::string& message) {
  throw ScoreError(line.file + ":" + std::to_string(line.number) + ": " + message);
}

std::vector<std::string> split_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Appends the non-blank lines of a file to out and splices each included file in at the point of
// its include line, so the parser later sees one flat list in reading order. The from argument is
// the include line that led here, or null for the top file.
void read_lines(const std::filesystem::path& file, std::vector<Line>& out, int depth, const Line* from) {
  std::ifstream in(file);
  if (!in) {
    std::string message = "cannot open " + file.string();
    // An include that cannot be opened is reported at the line that asked for it; the top file has
    // no such line.
    if (from) fail(*from, message);
    throw ScoreError(message);
  }
  // The top file has depth 0, so eight levels of includes are accepted and the ninth fails. This
  // is what ends a file that includes itself. A depth above 0 is reached only through the
  // recursive call, so from is not null here.
  if (depth > 8) fail(*from, "includes nest too deep");
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    Line line;
    line.file = file.filename().string();
    line.number = number;
    // '#' opens a comment at the start of a word; inside a word it is a sharp (C#5).
    size_t hash = 0;
    // Skips each '#' that has a non-space character before it. In "C#5 # lead" the first '#'
    // follows 'C' and is passed over, the second follows a space and ends the text. With no
    // comment, hash ends as npos and the substr below keeps the whole line.
    while ((hash = raw.find('#', hash)) != std::string::npos && hash > 0 &&
           !std::isspace(static_cast<unsigned char>(raw[hash - 1])))
      ++hash;
    std::string text = raw.substr(0, hash);
    // Files with CRLF line ends leave a '\r' after getline. Splitting into words would drop it
    // anyway, but a title is cut from the text and would keep it.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    line.words = split_words(text);
    // Blank and comment-only lines are dropped after being counted, so reported numbers still
    // match the file. Later code may rely on words having at least one entry.
    if (line.words.empty()) continue;
    line.indented = std::isspace(static_cast<unsigned char>(text[0])) != 0;
    line.text = text;
    // Only an unindented include is resolved here; an indented one is stored like any other block
    // line.
    if (!line.indented && line.words[0] == "include") {
      if (line.words.size() != 2) fail(line, "include takes one file name");
      // The name is taken relative to the directory of the including file, not the working
      // directory.
      read_lines(file.parent_path() / line.words[1], out, depth + 1, &line);
      continue;
    }
    out.push_back(std::move(line));
  }
}

// Accepts a decimal or a fraction. The split is at the first slash and both sides recurse, so
// "3/4" gives 0.75 and "1/2/4" is read as 1/(2/4) = 2. An empty side or a zero divisor yields
// nullopt.
std::optional<double> to_number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  auto slash = s.find('/');
  if (slash != std::string::npos) {
    auto a = to_number(s.substr(0, slash));
    auto b = to_number(s.substr(slash + 1));
    if (!a || !b || *b == 0.0) return std::nullopt;
    return *a / *b;
  }
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // The end check rejects trailing characters, as in "3s". The isfinite check rejects "inf" and
  // "nan", which strtod accepts, as well as values that overflow.
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Turns a failed to_number() into an error at the given line; what names the value in the message.
double number(const Line& line, const std::string& s, const std::string& what) {
  auto v = to_number(s);
  if (!v) fail(line, what + " needs a number, got \"" + s + "\"");
  return *v;
}

// Note names: C4 = MIDI 60; sharps '#', flats 'b'.
std::optional<double> parse_note(const std::string& s) {
  static const int base[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (s.size() < 2 || s[0] < 'A' || s[0] > 'G') return std::nullopt;
  // Semitones above C, which the accidentals then shift without wrapping. Cb4 therefore becomes 60
  // - 1 = 59, the same key as B3.
  int pc = base[s[0] - 'A'];
  size_t i = 1;
  while (i < s.size() && (s[i] == '#' || s[i] == 'b')) pc += s[i++] == '#' ? 1 : -1;
  // A letter with no octave is not a note, which leaves words such as "Dm" or "Bb" for
  // parse_chord().
  if (i >= s.size()) return std::nullopt;
  bool negative = s[i] == '-';
  if (negative) ++i;
  if (i >= s.size()) return std::nullopt;
  int octave = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    octave = octave * 10 + (s[i] - '0');
  }
  if (negative) octave = -octave;
  // For example Bb3: 11 - 1 = 10 for the pitch, 12 * (3 + 1) = 48 for the octave, together 58. An
  // octave of -1 starts at key 0.
  return 12.0 * (octave + 1) + pc;
}

// Chord symbols: a root without an octave and a quality, e.g. Dm, Bb, A7, Csus4.
std::optional<std::vector<int>> parse_chord(const std::string& s) {
  static const int base[] = {9, 11, 0, 2, 4, 5, 7};
  if (s.empty() || s[0] < 'A' || s[0] > 'G') return std::nullopt;
  int root = base[s[0] - 'A'];
  size_t i = 1;
  while (i < s.size() && (s[i] == '#' || s[i] == 'b')) root += s[i++] == '#' ? 1 : -1;
  // Semitones above the root. The ninths are stored as 14, beyond the octave, and voice() handles
  // that extra octave.
  static const std::map<std::string, std::vector<int>> qualities = {
      {"", {0, 4, 7}},         {"m", {0, 3, 7}},         {"7", {0, 4, 7, 10}}, {"m7", {0, 3, 7, 10}},
      {"maj7", {0, 4, 7, 11}}, {"sus2", {0, 2, 7}},      {"sus4", {0, 5, 7}},  {"dim", {0, 3, 6}},
      {"add9", {0, 4, 7, 14}}, {"madd9", {0, 3, 7, 14}}, {"pow", {0, 7, 12}},  {"m6", {0, 3, 7, 9}},
  };
  // The rest of the word must match a quality exactly, otherwise the word is no chord.
  auto q = qualities.find(s.substr(i));
  if (q == qualities.end()) return std::nullopt;
  std::vector<int> pcs;
  // Only the root is folded into 0 to 11; the interval is added unfolded, so entries can pass 11.
  // Dm gives 2, 5, 9 and Bb gives 10, 14, 17.
  for (int iv : q->second) pcs.push_back(((root % 12) + 12) % 12 + iv);
  return pcs;
}

using Setter = std::function<void(Instrument&, const Line&, const std::string&)>;

// Builds a setter for any double field through a member pointer. It checks that the value is a
// number but not its range.
Setter real(double Instrument::*field) {
  return
      [field](Instrument& in, const Line& line, const std::string& v) { in.*field = number(line, v, "this setting"); };
}

// Like real() for int fields, with both bounds included. The value is tested as a double before
// the cast, so fractions and oversized numbers fail instead of being truncated.
Setter whole(int Instrument::*field, int lo, int hi) {
  return [field, lo, hi](Instrument& in, const Line& line, const std::string& v) {
    double d = number(line, v, "this setting");
    if (d != std::floor(d) || d < lo || d > hi)
      fail(line, "needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    in.*field = static_cast<int>(d);
  };
}

Wave wave_named(const Line& line, const std::string& v) {
  static const std::map<std::string, Wave> waves = {
      {"sine", Wave::Sine},   {"tri", Wave::Triangle}, {"saw", Wave::Saw},  {"square", Wave::Square},
      {"pulse", Wave::Pulse}, {"fm", Wave::Fm},        {"none", Wave::None}};
  auto it = waves.find(v);
  if (it == waves.end()) fail(line, "unknown wave \"" + v + "\"");
  return it->second;
}

// Maps each name allowed in name=value to the function that stores it. The table is built on the
// first call and shared afterwards; a new setting needs an entry here to be accepted by
// settings().
const std::map<std::string, Setter>& setters() {
  static const std::map<std::string, Setter> table = {
      {"gain", real(&Instrument::gain)},
      {"pan", real(&Instrument::pan)},
      {"rev", real(&Instrument::reverb)},
      {"dly", real(&Instrument::delay)},
      {"drive", real(&Instrument::drive)},
      {"attack", real(&Instrument::attack)},
      {"cutoff", real(&Instrument::cutoff)},
      {"reso", real(&Instrument::reso)},
      {"transpose", real(&Instrument::transpose)},
      {"pw", real(&Instrument::pw)},
      {"unison", whole(&Instrument::unison, 1, 9)},
      {"detune", real(&Instrument::detune)},
      {"spread", real(&Instrument::spread)},
      {"mix2", real(&Instrument::mix2)},
      {"semi2", real(&Instrument::semi2)},
      {"sub", real(&Instrument::sub)},
      {"noise", real(&Instrument::noise)},
      {"fm_ratio", real(&Instrument::fm_ratio)},
      {"fm_index", real(&Instrument::fm_index)},
      {"fm_decay", real(&Instrument::fm_decay)},
      {"fm_sustain", real(&Instrument::fm_sustain)},
      {"decay", real(&Instrument::decay)},
      {"sustain", real(&Instrument::sustain)},
      {"release", real(&Instrument::release)},
      {"env", real(&Instrument::filter_env)},
      {"fattack", real(&Instrument::filter_attack)},
      {"fdecay", real(&Instrument::filter_decay)},
      {"keytrack", real(&Instrument::keytrack)},
      {"vib_rate", real(&Instrument::vib_rate)},
      {"vib_depth", real(&Instrument::vib_depth)},
      {"vib_delay", real(&Instrument::vib_delay)},
      {"gate", real(&Instrument::gate)},
      {"octave", real(&Instrument::octave)},
      {"arp_step", real(&Instrument::arp_step)},
      {"arp_oct", whole(&Instrument::arp_octaves, 1, 3)},
      {"duck", real(&Instrument::duck)},
      {"freq", real(&Instrument::freq)},
      {"freq_end", real(&Instrument::freq_end)},
      {"sweep", real(&Instrument::sweep)},
      {"tone", real(&Instrument::tone)},
      {"tone_decay", real(&Instrument::tone_decay)},
      {"noise_level", real(&Instrument::noise_level)},
      {"noise_decay", real(&Instrument::noise_decay)},
      {"cutoff_end", real(&Instrument::cutoff_end)},
      {"cut_sweep", real(&Instrument::cut_sweep)},
      {"width", real(&Instrument::width)},
      {"metal", real(&Instrument::metal)},
      {"metal_freq", real(&Instrument::metal_freq)},
      {"click", real(&Instrument::click)},
      {"length", real(&Instrument::length)},
      {"wave", [](Instrument& in, const Line& l, const std::string& v) { in.wave = wave_named(l, v); }},
      {"wave2", [](Instrument& in, const Line& l, const std::string& v) { in.wave2 = wave_named(l, v); }},
      {"kick",
       [](Instrument& in, const Line& l, const std::string& v) {
         if (v != "yes" && v != "no") fail(l, "kick is yes or no");
         in.kick = v == "yes";
       }},
      {"filter",
       [](Instrument& in, const Line& l, const std::string& v) {
         static const std::map<std::string, FilterType> f = {{"off", FilterType::Off},
                                                             {"lp", FilterType::Lowpass},
                                                             {"bp", FilterType::Bandpass},
                                                             {"hp", FilterType::Highpass}};
         auto it = f.find(v);
         if (it == f.end()) fail(l, "filter is off, lp, bp or hp");
         in.filter = it->second;
       }},
      {"arp",
       [](Instrument& in, const Line& l, const std::string& v) {
         static const std::map<std::string, Arp> a = {
             {"off", Arp::Off}, {"up", Arp::Up}, {"down", Arp::Down}, {"updown", Arp::UpDown}};
         auto it = a.find(v);
         if (it == a.end()) fail(l, "arp is off, up, down or updown");
         in.arp = it->second;
       }},
  };
  return table;
}

// A note, chord or rest as written in a pattern line, before voicing.
struct Written {
  // In beats from the start of its pattern line; finish() shifts a copy to beats from the top of
  // the track.
  double beat = 0.0;
  double length = 0.0;
  std::vector<double> keys;  // explicit keys
  std::vector<int> chord;    // chord symbol pitch classes (voiced later)
  double velocity = 0.8;
  // Points into Parser::lines_, so it is valid only as long as the parser.
  const Line* line = nullptr;
};

// One part's line inside a pattern. It may be shorter than the pattern, in which case finish()
// repeats it to fill the bars.
struct PatternLine {
  // Index into Score::instruments, which stays valid because instruments are only ever appended.
  int instrument = 0;
  double length = 0.0;  // beats covered by one pass of the line
  std::vector<Written> notes;
  const Line* line = nullptr;
};

// Lines of one pattern sound together: each starts at the pattern's first beat.
struct Pattern {
  int bars = 0;
  std::vector<PatternLine> lines;
  const Line* header = nullptr;
};

// Works in two passes. The constructor flattens the files into lines_, then run() applies each
// line in order through directive(), and finish() resolves what needs the whole score: tempo fit,
// play order, chord voicings and arpeggios. Because lines apply in order, an instrument must be
// defined before a pattern line uses it, and the meter must be set before the patterns measured
// against it. Play lines may name patterns defined later.
class Parser {
 public:
  explicit Parser(const std::filesystem::path& file) {
    score_.file = file;
    read_lines(file, lines_, 0, nullptr);
  }

  Score run() {
    for (size_t i = 0; i < lines_.size(); ++i) directive(i);
    finish();
    // Moves the result out of the member, so run() can be called only once per parser.
    return std::move(score_);
  }

 private:
  // Must not change after the constructor: notes, patterns, play entries and the saved directive
  // lines hold pointers to its elements.
  std::vector<Line> lines_;
  Score score_;
  // A std::map keeps its elements in place while others are inserted, so pattern_ stays valid.
  std::map<std::string, Pattern> patterns_;
  // Words of the play lines in order, "loop" marks included, each with the line to blame if
  // finish() cannot resolve it.
  std::vector<std::pair<std::string, const Line*>> play_;
  std::optional<std::pair<double, double>> fit_bars_;  // (bars, seconds)
  const Line* fit_line_ = nullptr;
  // Remembered because the output name is only checked in finish().
  const Line* output_line_ = nullptr;
  // The block that indented lines currently belong to.
  enum class Block { None, Instrument, Pattern } block_ = Block::None;
  // The pattern being filled; meaningful only while block_ is Pattern.
  Pattern* pattern_ = nullptr;

  // The returned index is what pattern lines and events store. Names are unique because the
  // instrument directive refuses duplicates.
  int instrument_index(const Line& line, const std::string& name) const {
    for (size_t i = 0; i < score_.instruments.size(); ++i)
      if (score_.instruments[i].name == name) return static_cast<int>(i);
    fail(line, "unknown instrument \"" + name + "\"");
  }

  // Applies the name=value words from index first onward, left to right, so a repeated name keeps
  // its last value. Instrument headers, their indented lines and set all go through here.
  void settings(Instrument& in, const Line& line, size_t first) {
    for (size_t w = first; w < line.words.size(); ++w) {
      const std::string& word = line.words[w];
      auto eq = word.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == word.size())
        fail(line, "expected name=value, got \"" + word + "\"");
      std::string key = word.substr(0, eq);
      auto it = setters().find(key);
      if (it == setters().end()) fail(line, "unknown instrument setting \"" + key + "\"");
      it->second(in, line, word.substr(eq + 1));
    }
  }

  // The same name=value form for the delay and reverb structs, with a table of member pointers in
  // place of setters(). Fields not named keep their value, so a second line refines the first.
  template <typename T>
  void effect_settings(T& fx, const Line& line, const std::map<std::string, double T::*>& table) {
    for (size_t w = 1; w < line.words.size(); ++w) {
      const std::string& word = line.words[w];
      auto eq = word.find('=');
      if (eq == std::string::npos) fail(line, "expected name=value, got \"" + word + "\"");
      auto it = table.find(word.substr(0, eq));
      if (it == table.end()) fail(line, "unknown setting \"" + word.substr(0, eq) + "\"");
      fx.*(it->second) = number(line, word.substr(eq + 1), word.substr(0, eq));
    }
  }

  // Here n counts the values after the directive word.
  void need_args(const Line& line, size_t n) {
    if (line.words.size() != n + 1) fail(line, line.words[0] + " takes " + std::to_string(n) + " value(s)");
  }

  void directive(size_t index) {
    const Line& line = lines_[index];
    const auto& w = line.words;
    if (line.indented) {
      // Indented settings go to the last instrument defined, which is the one that opened this
      // block.
      if (block_ == Block::Instrument)
        settings(score_.instruments.back(), line, 0);
      else if (block_ == Block::Pattern)
        pattern_line(line);
      else
        fail(line, "indented line outside an instrument or pattern");
      return;
    }
    // Any unindented line closes the open block; only instrument and pattern open a new one below.
    block_ = Block::None;
    const std::string& d = w[0];
    if (d == "title") {
      // Cut from the text rather than joined from words, to keep the inner spacing. The 5 is the
      // length of "title". If only blanks follow, the erase below clears the string.
      score_.title = line.text.substr(line.text.find("title") + 5);
      score_.title.erase(0, score_.title.find_first_not_of(" \t"));
    } else if (d == "output") {
      need_args(line, 1);
      score_.output = w[1];
      output_line_ = &line;
    } else if (d == "key") {
      need_args(line, 2);
      if (!parse_chord(w[1]) || (w[2] != "minor" && w[2] != "major"))
        fail(line, "key is a tonic and major or minor, e.g. \"key D minor\"");
      score_.key = w[1] + " " + w[2];
    } else if (d == "meter") {
      need_args(line, 1);
      double b = number(line, w[1], "meter");
      if (b < 1 || b > 12 || b != std::floor(b)) fail(line, "meter is 1 to 12 beats per bar");
      score_.beats_per_bar = static_cast<int>(b);
    } else if (d == "tempo") {
      // The last tempo line wins: a plain bpm discards an earlier fit, and a fit overrides bpm in
      // finish().
      if (w.size() == 2) {
        score_.bpm = number(line, w[1], "tempo");
        fit_bars_.reset();
      } else if (w.size() == 6 && w[2] == "bars" && w[3] == "=" && w[5] == "s") {
        // Only stored here, since the resulting bpm depends on the final meter. The form is
        // matched word by word, so the spaces around "=" and before "s" are required.
        fit_bars_ = {number(line, w[1], "tempo"), number(line, w[4], "tempo")};
        fit_line_ = &line;
      } else {
        fail(line, "tempo is \"tempo <bpm>\" or \"tempo <n> bars = <seconds> s\"");
      }
    } else if (d == "level") {
      if (w.size() == 2 && w[1] == "loudness") {
        score_.level = Level::Loudness;
      } else if ((w.size() == 2 || w.size() == 3) && w[1] == "peak") {
        score_.level = Level::Peak;
        // Reset first, so a later "level peak" without push clears an earlier push.
        score_.push_db = 0.0;
        if (w.size() == 3) {
          // rfind with position 0 is a prefix test; the 5 below is the length of "push=".
          if (w[2].rfind("push=", 0) != 0) fail(line, "level peak takes only push=<dB>");
          score_.push_db = number(line, w[2].substr(5), "push");
          if (score_.push_db < 0.0 || score_.push_db > 12.0) fail(line, "push is 0 to 12 dB");
        }
      } else {
        fail(line, "level is \"loudness\", \"peak\" or \"peak push=<dB>\"");
      }
    } else if (d == "tail") {
      need_args(line, 1);
      score_.tail_seconds = number(line, w[1], "tail");
    } else if (d == "fadeout") {
      need_args(line, 1);
      score_.fade_out_seconds = number(line, w[1], "fadeout");
    } else if (d == "delay") {
      effect_settings(score_.delay, line,
                      {{"beats", &DelaySettings::beats},
                       {"feedback", &DelaySettings::feedback},
                       {"tone", &DelaySettings::tone},
                       {"mix", &DelaySettings::mix}});
      // Checked after the whole line is applied, so it tests the value that will be in effect.
      if (score_.delay.feedback < 0 || score_.delay.feedback > 0.9)
        fail(line, "delay feedback must stay within 0 ... 0.9");
    } else if (d == "reverb") {
      effect_settings(score_.reverb, line,
                      {{"size", &ReverbSettings::size},
                       {"damp", &ReverbSettings::damp},
                       {"width", &ReverbSettings::width},
                       {"mix", &ReverbSettings::mix},
                       {"predelay", &ReverbSettings::predelay}});
      if (score_.reverb.size < 0 || score_.reverb.size > 1) fail(line, "reverb size is 0 ... 1");
    } else if (d == "instrument") {
      if (w.size() < 3) fail(line, "instrument needs a name and a kind (synth or drum)");
      // instrument_index() returns the first match, so a second instrument of the same name could
      // never be reached.
      for (const auto& in : score_.instruments)
        if (in.name == w[1]) fail(line, "instrument \"" + w[1] + "\" defined twice");
      Instrument in;
      size_t first = 3;
      if (w[2] == "synth") {
        in.kind = InstrumentKind::Synth;
      } else if (w[2] == "drum") {
        in.kind = InstrumentKind::Drum;
      } else if (w[2] == "like" && w.size() >= 4) {
        in = score_.instruments[static_cast<size_t>(instrument_index(line, w[3]))];
        // "like" uses one more word for the source name. The source is copied as it stands now,
        // kind included; changes made to it later do not reach the copy.
        first = 4;
      } else {
        fail(line, "instrument kind is synth, drum or \"like <instrument>\"");
      }
      // Must follow the "like" copy, which brings the source's name along.
      in.name = w[1];
      settings(in, line, first);
      score_.instruments.push_back(in);
      block_ = Block::Instrument;
    } else if (d == "set") {
      if (w.size() < 3) fail(line, "set needs an instrument and name=value settings");
      // Edits the instrument in place. Events refer to instruments by index and finish() reads
      // them after all lines, so a set applies to the whole track, including patterns written
      // above it.
      settings(score_.instruments[static_cast<size_t>(instrument_index(line, w[1]))], line, 2);
    } else if (d == "pattern") {
      need_args(line, 2);
      if (patterns_.count(w[1])) fail(line, "pattern \"" + w[1] + "\" defined twice");
      double bars = number(line, w[2], "pattern length");
      if (bars < 1 || bars != std::floor(bars)) fail(line, "a pattern lasts a whole number of bars");
      pattern_ = &patterns_[w[1]];
      pattern_->bars = static_cast<int>(bars);
      pattern_->header = &line;
      block_ = Block::Pattern;
    } else if (d == "play") {
      // Several play lines add up to one sequence, and a pattern may appear in it more than once.
      for (size_t i = 1; i < w.size(); ++i) play_.emplace_back(w[i], &line);
    } else {
      fail(line, "unknown directive \"" + d + "\"");
    }
  }

  // One pattern line: "<instrument> [step=<beats>] <notes or grid>".
  void pattern_line(const Line& line) {
    PatternLine pl;
    pl.line = &line;
    pl.instrument = instrument_index(line, line.words[0]);
    // Beats per grid character, so 16 characters make 4 beats by default. Note lines carry their
    // own lengths and do not use it.
    double step = 0.25;
    size_t first = 1;
    if (line.words.size() > 1 && line.words[1].rfind("step=", 0) == 0) {
      step = number(line, line.words[1].substr(5), "step");
      if (step <= 0) fail(line, "step must be positive");
      first = 2;
    }
    std::vector<std::string> words(line.words.begin() + static_cast<long>(first), line.words.end());
    if (words.empty()) fail(line, "empty pattern line");
    // A line is a grid only if every word consists of these characters; otherwise the whole line
    // is read as notes.
    bool grid = std::all_of(words.begin(), words.end(),
                            [](const std::string& s) { return s.find_first_not_of("xXo.|") == std::string::npos; });
    double pos = 0.0;
    if (grid) {
      for (const auto& word : words)
        for (char c : word) {
          // Bar marks are checked and take no time.
          if (c == '|') {
            bar_check(line, pos);
            continue;
          }
          // A dot only advances the position. X, x and o are hits at velocity 1.0, 0.8 and 0.45.
          if (c != '.') {
            Written n;
            n.beat = pos;
            n.length = step;
            n.velocity = c == 'X' ? 1.0 : c == 'o' ? 0.45 : 0.8;
            n.line = &line;
            // Stands for "no key". The entry is still needed, since finish() emits one event per
            // key and an empty list would give no sound.
            n.keys.push_back(-1.0);
            pl.notes.push_back(n);
          }
          pos += step;
        }
    } else {
      std::string text;
      // Joined again because groups and bracketed chords may contain spaces.
      for (const auto& word : words) text += word + " ";
      size_t at = 0;
      // Length for notes that give none. It carries over from note to note: "C4 D4:1/2 E4" lasts
      // 1, 0.5 and 0.5 beats.
      double duration = 1.0;
      parse_notes(line, text, at, pos, duration, pl.notes, false);
    }
    pl.length = pos;
    // Uses the meter in force at this line.
    double pattern_beats = pattern_->bars * static_cast<double>(score_.beats_per_bar);
    if (pl.length > pattern_beats + kEps)
      fail(line,
           "line lasts " + std::to_string(pl.length) + " beats, the pattern only " + std::to_string(pattern_beats));
    // Also keeps the division below from dividing by zero.
    if (pl.length < kEps) fail(line, "line has no length");
    // In a pattern of 4 bars of 4 beats, a 4-beat line fits 16 / 4 = 4 times, while a 3-beat line
    // gives 5.33 and is refused. The tolerance absorbs rounding from lengths such as 1/3.
    double repeats = pattern_beats / pl.length;
    if (std::abs(repeats - std::round(repeats)) > 1e-4)
      fail(line, "line of " + std::to_string(pl.length) + " beats does not fill the pattern's " +
                     std::to_string(pattern_beats) + " beats a whole number of times");
    pattern_->lines.push_back(std::move(pl));
  }

  // The position counts from the start of the line. With 4 beats per bar, beat 8 is 2 bars and
  // passes, while beat 6 is 1.5 bars and fails.
  void bar_check(const Line& line, double pos) {
    double bars = pos / score_.beats_per_bar;
    if (std::abs(bars - std::round(bars)) > 1e-4)
      fail(line, "bar mark | at beat " + std::to_string(pos) + ", which is not a bar line");
  }

  static void skip_space(const std::string& t, size_t& at) {
    while (at < t.size() && std::isspace(static_cast<unsigned char>(t[at]))) ++at;
  }

  // Reads ":<beats>" and "!"/"?" after a note, chord or rest.
  void suffix(const Line& line, const std::string& t, size_t& at, double& duration, double& velocity) {
    if (at < t.size() && t[at] == ':') {
      size_t start = ++at;
      while (at < t.size() && (std::isdigit(static_cast<unsigned char>(t[at])) || t[at] == '.' || t[at] == '/')) ++at;
      // Written to the caller's variable, which is how a length carries over to the following
      // notes.
      duration = number(line, t.substr(start, at - start), "a note length");
      if (duration <= 0) fail(line, "a note length must be positive");
    }
    // Unlike the length, velocity starts afresh for each note. The mark must come after the
    // length, as in "C4:2!".
    velocity = 0.8;
    if (at < t.size() && (t[at] == '!' || t[at] == '?')) velocity = t[at++] == '!' ? 1.0 : 0.5;
  }

  // Recursive reader for notes, chords, rests and groups. The text index, position and current
  // length are shared by reference with the nested calls, so a length set inside a group still
  // holds after it. Beats count from the start of the line, also inside groups.
  void parse_notes(const Line& line, const std::string& t, size_t& at, double& pos, double& duration,
                   std::vector<Written>& out, bool in_group) {
    while (true) {
      skip_space(t, at);
      if (at >= t.size()) {
        if (in_group) fail(line, "group ( ... ) is not closed");
        return;
      }
      char c = t[at];
      if (c == '|') {
        ++at;
        // Inside a group this tests the first pass only; the repeats are copied without another
        // check.
        bar_check(line, pos);
        continue;
      }
      if (c == ')') {
        if (!in_group) fail(line, "unexpected )");
        // Leaves the index on ')' for the calling level to step over.
        return;
      }
      if (c == '(') {
        ++at;
        std::vector<Written> group;
        double group_start = pos;
        parse_notes(line, t, at, pos, duration, group, true);
        ++at;  // ')'
        int times = 1;
        if (at < t.size() && t[at] == 'x') {
          // The count must follow ')' directly. An "x" without digits leaves an empty string,
          // which number() rejects.
          size_t start = ++at;
          while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) ++at;
          double n = number(line, t.substr(start, at - start), "a repeat count");
          if (n < 1 || n > 64) fail(line, "repeat count is 1 to 64");
          times = static_cast<int>(n);
        }
        double group_length = pos - group_start;
        for (int r = 0; r < times; ++r)
          for (Written n : group) {
            n.beat += r * group_length;
            out.push_back(n);
          }
        // For "(C4 D4)x3" with one-beat notes the group lasts 2 beats, the copies start at 0, 2
        // and 4, and reading goes on at beat 6. Groups can nest, as each level repeats what the
        // inner one produced.
        pos = group_start + times * group_length;
        continue;
      }
      Written n;
      n.line = &line;
      if (c == '[') {
        // Notes in brackets are explicit keys and are played as written, without voicing. One
        // length and velocity after the bracket apply to all of them.
        size_t close = t.find(']', at);
        if (close == std::string::npos) fail(line, "chord [ ... ] is not closed");
        for (const auto& name : split_words(t.substr(at + 1, close - at - 1))) {
          auto key = parse_note(name);
          if (!key) fail(line, "\"" + name + "\" is not a note");
          n.keys.push_back(*key);
        }
        if (n.keys.empty()) fail(line, "empty chord");
        at = close + 1;
      } else {
        size_t start = at;
        // A '|' does not end a word, so a bar mark directly after a bare note needs a space before
        // it.
        while (at < t.size() && !std::isspace(static_cast<unsigned char>(t[at])) && t[at] != ':' && t[at] != '!' &&
               t[at] != '?' && t[at] != ')' && t[at] != '(')
          ++at;
        std::string word = t.substr(start, at - start);
        if (word == "r") {
          // rest
        } else if (auto key = parse_note(word)) {
          n.keys.push_back(*key);
        } else if (auto chord = parse_chord(word)) {
          n.chord = *chord;
        } else {
          fail(line, "\"" + word + "\" is not a note, chord or rest");
        }
      }
      suffix(line, t, at, duration, n.velocity);
      n.beat = pos;
      n.length = duration;
      pos += duration;
      // Rests have neither keys nor a chord: they move the position but are not stored.
      if (!n.keys.empty() || !n.chord.empty()) out.push_back(n);
    }
  }

  // Chord symbols take the voicing nearest the previous chord of the same part, so pads
  // move smoothly instead of jumping in root position.
  static std::vector<double> voice(const std::vector<int>& pcs, double octave, std::vector<double>& previous) {
    // Twelve times (octave + 1) is the C of that octave and 5 more is its F, so octave 4 centres
    // chords on key 65.
    double centre = 12.0 * (octave + 1) + 5.0;
    std::vector<double> best;
    double best_cost = 1e9;
    // Tries each chord tone as the lowest note, in a range of octaves, and keeps the cheapest
    // candidate.
    for (size_t inv = 0; inv < pcs.size(); ++inv)
      for (int oct = -2; oct <= 9; ++oct) {
        std::vector<double> v;
        double last = -1e9;
        for (size_t k = 0; k < pcs.size(); ++k) {
          int pc = pcs[(inv + k) % pcs.size()];
          // Entries of 12 and more keep their extra octave here. The loop below lifts a tone by
          // octaves until it lies above the previous one, so v is strictly ascending.
          double key = 12.0 * (oct + 1) + pc % 12 + 12.0 * (pc / 12);
          while (key <= last) key += 12.0;
          v.push_back(key);
          last = key;
        }
        double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
        if (std::abs(mean - centre) > 9.0) continue;
        // Distance from the centre weighs little against movement of the voices. At octave 4 a
        // first Dm becomes 62 65 69, with mean 65.33 and cost 0.12. A following Bb in root
        // position, 58 62 65, moves 11 semitones in all; 62 65 70 moves one and wins with cost
        // 1.23.
        double cost = 0.35 * std::abs(mean - centre);
        if (!previous.empty()) {
          std::vector<double> a = v, b = previous;
          std::sort(a.begin(), a.end());
          std::sort(b.begin(), b.end());
          // Chords of equal size are compared voice by voice from the bottom. Otherwise the shift
          // of the mean, times the number of notes, stands in for the movement.
          if (a.size() == b.size())
            for (size_t k = 0; k < a.size(); ++k) cost += std::abs(a[k] - b[k]);
          else
            cost += std::abs(mean - std::accumulate(b.begin(), b.end(), 0.0) / static_cast<double>(b.size())) *
                    static_cast<double>(a.size());
        }
        // The small margin makes ties keep the first candidate found, whatever the rounding noise.
        if (cost < best_cost - 1e-9) {
          best_cost = cost;
          best = v;
        }
      }
    previous = best;
    return best;
  }

  void finish() {
    if (score_.output.empty()) throw ScoreError(score_.file.filename().string() + ": no output file named");
    // The length test comes before the substr, which would otherwise start at a wrapped-around
    // position for names under 4 characters. A non-empty output was set by the directive, so
    // output_line_ is not null below.
    if (score_.output.find('/') != std::string::npos || score_.output.size() < 5 ||
        score_.output.substr(score_.output.size() - 4) != ".mp3")
      fail(*output_line_, "output is a bare file name ending in .mp3");
    if (fit_bars_) {
      if (fit_bars_->first <= 0 || fit_bars_->second <= 0) fail(*fit_line_, "tempo fit needs positive values");
      // 16 bars of 4 beats in 32 seconds give 60 * 16 * 4 / 32 = 120 bpm.
      score_.bpm = 60.0 * fit_bars_->first * score_.beats_per_bar / fit_bars_->second;
    }
    // Placed after the fit so that both tempo forms are held to the same range.
    if (score_.bpm < 20 || score_.bpm > 400) throw ScoreError(score_.file.filename().string() + ": tempo out of range");
    if (play_.empty()) throw ScoreError(score_.file.filename().string() + ": nothing to play");

    struct Placed {
      Written note;
      int instrument;
    };
    std::vector<Placed> placed;
    int bar = 0;
    for (const auto& [name, line] : play_) {
      if (name == "loop") {
        if (score_.loop_bar >= 0) fail(*line, "only one loop mark");
        // The mark takes no time; it records the bar at which the next pattern will start.
        score_.loop_bar = bar;
        continue;
      }
      auto it = patterns_.find(name);
      if (it == patterns_.end()) fail(*line, "unknown pattern \"" + name + "\"");
      const Pattern& p = it->second;
      double start = bar * static_cast<double>(score_.beats_per_bar);
      double beats = p.bars * static_cast<double>(score_.beats_per_bar);
      for (const auto& pl : p.lines) {
        // Rounded rather than truncated, since a quotient such as 15.9999 must still count as 16.
        int passes = static_cast<int>(std::lround(beats / pl.length));
        for (int r = 0; r < passes; ++r)
          for (Written n : pl.notes) {
            // From line-relative to track beats: in a pattern starting at bar 2 of 4/4, beat 1 in
            // the second pass of a 4-beat line lands on 8 + 4 + 1 = 13.
            n.beat += start + r * pl.length;
            placed.push_back({n, pl.instrument});
          }
      }
      bar += p.bars;
    }
    score_.total_bars = bar;
    // A mark after the last pattern has no bars behind it.
    if (score_.loop_bar >= 0 && score_.loop_bar >= bar)
      throw ScoreError(score_.file.filename().string() + ": the loop mark leaves nothing to repeat");

    // Voicing depends on the previous chord of the same instrument, so notes must be visited in
    // time order, not pattern line by line. The stable sort keeps written order for notes on the
    // same beat.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.note.beat < b.note.beat; });
    // One entry per instrument, empty until its first chord symbol. Bracketed chords neither use
    // nor change it.
    std::vector<std::vector<double>> last_voicing(score_.instruments.size());
    for (const auto& p : placed) {
      const Instrument& in = score_.instruments[static_cast<size_t>(p.instrument)];
      std::vector<double> keys = p.note.keys;
      if (!p.note.chord.empty()) keys = voice(p.note.chord, in.octave, last_voicing[static_cast<size_t>(p.instrument)]);
      if (in.kind == InstrumentKind::Drum && !p.note.chord.empty())
        fail(*p.note.line, "drum \"" + in.name + "\" cannot play a chord symbol");
      // Single notes of an arpeggiated instrument are played as plain notes.
      if (in.arp != Arp::Off && keys.size() > 1) {
        arpeggiate(p.instrument, in, p.note, keys);
        continue;
      }
      for (double key : keys) score_.events.push_back({p.instrument, p.note.beat, p.note.length, key, p.note.velocity});
    }
    // Needed a second time because an arpeggio appends all its steps at once, some of which may
    // start after the next placed note.
    std::stable_sort(score_.events.begin(), score_.events.end(),
                     [](const Event& a, const Event& b) { return a.beat < b.beat; });
  }

  // Splits one chord into a run of single-key events, restarting the sequence for each chord.
  // Called with at least two keys, which the index arithmetic and the modulo below rely on. The
  // keys are a copy because they are sorted here.
  void arpeggiate(int instrument, const Instrument& in, const Written& note, std::vector<double> keys) {
    std::sort(keys.begin(), keys.end());
    std::vector<double> up;
    for (int o = 0; o < in.arp_octaves; ++o)
      for (double k : keys) up.push_back(k + 12.0 * o);
    std::vector<double> seq = up;
    if (in.arp == Arp::Down) std::reverse(seq.begin(), seq.end());
    // Adds the way down without the two end notes, so they do not sound twice when the sequence
    // repeats: D F A becomes D F A F. Two keys add nothing.
    if (in.arp == Arp::UpDown)
      for (size_t i = up.size() - 1; i-- > 1;) seq.push_back(up[i]);
    // Must precede the division below.
    if (in.arp_step <= 0) fail(*note.line, "arp_step must be positive");
    // The small addition keeps an exact fit from losing its last step: 0.3 / 0.1 comes out just
    // under 3. A remainder shorter than one step stays silent.
    int steps = static_cast<int>(std::floor(note.length / in.arp_step + 1e-6));
    for (int s = 0; s < steps; ++s) {
      double beat = note.beat + s * in.arp_step;
      // Steps on whole beats of the track keep full velocity and the others drop to 82%, so 0.8
      // becomes 0.656.
      bool on_beat = std::abs(beat - std::round(beat)) < 1e-6;
      double velocity = note.velocity * (on_beat ? 1.0 : 0.82);
      score_.events.push_back({instrument, beat, in.arp_step, seq[static_cast<size_t>(s) % seq.size()], velocity});
    }
  }
};

}  // namespace

// The parser is a temporary. The returned Score holds indices and values but no pointers to its
// lines, so it outlives the parser.
Score load_score(const std::filesystem::path& file) { return Parser(file).run(); }

}  // namespace za::music
