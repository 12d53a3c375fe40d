// Voices, effects and the timeline renderer behind every track of the soundtrack.
#include "assets/music/synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace za::music {

namespace {

// Turns a score into stereo samples: each event becomes a dry voice, either an oscillator note or
// a drum hit, which is mixed onto a timeline together with its sends to the echo and the room.
// Tracks that play once use a single straight timeline. Tracks that repeat are split at the loop
// start into a straight intro and a cyclic loop, rendered separately and joined by a short
// crossfade. Seeds come from the score's output name and the event's index, so rendering the same
// score again gives the same noise and start phases.
constexpr double kPi = 3.14159265358979323846;
constexpr double kSr = kSampleRate;

// Polynomial band-limited step: keeps saws and squares from aliasing on high notes.
double blep(double t, double dt) {
  // Just after the jump the correction climbs from -1 to 0 across one sample's worth of phase, and
  // just before it the second branch climbs from 0 to 1. A dt of 0 takes neither branch for a
  // phase in [0, 1), so nothing is divided by zero.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

// Here t is the phase in cycles, within [0, 1), and dt is the phase step per sample. Callers wrap
// the phase after each step, because the edge tests in blep rely on that range.
double oscillator(Wave w, double t, double dt, double pw) {
  switch (w) {
    case Wave::Sine:
      return std::sin(2.0 * kPi * t);
    case Wave::Triangle:
      return 1.0 - 4.0 * std::abs(t - 0.5);
    case Wave::Saw:
      return 2.0 * t - 1.0 - blep(t, dt);
    case Wave::Square:
    case Wave::Pulse: {
      double width = w == Wave::Square ? 0.5 : std::clamp(pw, 0.05, 0.95);
      double v = t < width ? 1.0 : -1.0;
      // t2 is the phase measured from the falling edge, so the same blep can smooth that edge too.
      // With width 0.25 and t = 0.25 it comes to exactly 1 and wraps to 0.
      double t2 = t - width + 1.0;
      t2 -= std::floor(t2);
      // Less than half-width pulses sit off centre; take that offset out.
      return v + blep(t, dt) - blep(t2, dt) - (2.0 * width - 1.0);
    }
    // Fm needs a second running phase, which render_synth keeps itself, so it yields silence here
    // just as None does.
    case Wave::Fm:
    case Wave::None:
      break;
  }
  return 0.0;
}

// Zero-delay state-variable filter (trapezoidal), stable under fast cutoff sweeps.
class Svf {
 public:
  // Changes only the coefficients and keeps the filter's memory, so the cutoff can move in
  // mid-note without a click. The upper clamp, 19845 Hz, keeps the tangent well short of where it
  // blows up at half the sample rate. The coefficients start at zero, so this has to run before
  // the first call of run.
  void set(double cutoff, double reso) {
    cutoff = std::clamp(cutoff, 20.0, 0.45 * kSr);
    // Resonance is squared for finer control at the low end: reso 0.1 gives a q of about 0.83, and
    // 0.95 gives about 11.5.
    double q = 0.707 + reso * reso * 12.0;
    k_ = 1.0 / q;
    double g = std::tan(kPi * cutoff / kSr);
    a1_ = 1.0 / (1.0 + g * (g + k_));
    a2_ = g * a1_;
    a3_ = g * a2_;
  }
  double run(double v0, FilterType type) {
    double v3 = v0 - ic2_;
    double v1 = a1_ * ic1_ + a2_ * v3;
    double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
    ic1_ = 2.0 * v1 - ic1_;
    ic2_ = 2.0 * v2 - ic2_;
    // A filter left ringing into silence would crawl through denormal numbers.
    if (std::abs(ic1_) < 1e-20) ic1_ = 0.0;
    if (std::abs(ic2_) < 1e-20) ic2_ = 0.0;
    switch (type) {
      case FilterType::Lowpass:
        return v2;
      case FilterType::Bandpass:
        // The raw band output peaks at 1/k_, so multiplying by k_ holds the peak level steady
        // whatever the resonance, before the fixed boost of 1.5.
        return v1 * k_ * 1.5;
      case FilterType::Highpass:
        return v0 - k_ * v1 - v2;
      case FilterType::Off:
        break;
    }
    return v0;
  }

 private:
  double k_ = 1.0, a1_ = 0.0, a2_ = 0.0, a3_ = 0.0, ic1_ = 0.0, ic2_ = 0.0;
};

// Dividing by tanh(p) makes an input of 1 come out as 1 at any drive, while quieter input is
// lifted. At drive 0.2, p is 2 and very small signals grow about 2.07 times.
double saturate(double x, double drive) {
  if (drive <= 0.0) return x;
  double p = 1.0 + 5.0 * drive;
  return std::tanh(p * x) / std::tanh(p);
}

// Constant-power panning scaled so that the centre is unity: pan 0 gives 1 and 1, and hard left
// gives about 1.414 and 0. The squares of the two gains sum to 2 at every position.
void pan_gains(double pan, double& gl, double& gr) {
  double a = (std::clamp(pan, -1.0, 1.0) + 1.0) * 0.25 * kPi;
  gl = std::cos(a) * std::sqrt(2.0);
  gr = std::sin(a) * std::sqrt(2.0);
}

// Builds one pitched note: unison oscillators are summed, the sub and noise are added, and the
// result goes through filter, saturation and envelope. The buffer covers the held time plus the
// release, so a one-beat note at 120 bpm with gate 1 and release 0.1 takes 26461 samples.
Stereo render_synth(const Instrument& in, const Event& ev, double seconds_per_beat, uint64_t seed) {
  Rng rng(seed);
  const double attack = std::max(in.attack, 0.002);
  const double release = std::max(in.release, 0.005);
  // A third of the decay time serves as the time constant, so after the written decay only about
  // 5% of the distance to the sustain level is left.
  const double decay_tau = std::max(in.decay, 0.001) / 3.0;
  const double gate_time = std::max(ev.length * seconds_per_beat * std::clamp(in.gate, 0.05, 1.0), 0.01);
  const size_t n = static_cast<size_t>((gate_time + release) * kSr) + 1;
  Stereo out(n);

  const double key = ev.key + in.transpose;
  const double f0 = key_to_hz(key);
  const int voices = std::max(in.unison, 1);
  std::vector<double> phase(static_cast<size_t>(voices)), phase2(static_cast<size_t>(voices)),
      ratio(static_cast<size_t>(voices)), gl(static_cast<size_t>(voices)), gr(static_cast<size_t>(voices));
  for (int u = 0; u < voices; ++u) {
    // Spreads the voices evenly from -1 to 1 for both pitch and pan. Three voices with a detune of
    // 20 cents sit at -10, 0 and +10 cents.
    double pos = voices == 1 ? 0.0 : 2.0 * u / (voices - 1) - 1.0;
    ratio[static_cast<size_t>(u)] = std::pow(2.0, pos * 0.5 * in.detune / 1200.0);
    pan_gains(in.pan + pos * in.spread, gl[static_cast<size_t>(u)], gr[static_cast<size_t>(u)]);
    // A lone voice starts at phase 0 for a repeatable onset, while unison voices start at random
    // phases so they don't line up into one loud peak. The noise draws from the same generator
    // later, so adding or removing a draw here changes the noise as well.
    phase[static_cast<size_t>(u)] = voices == 1 ? 0.0 : rng.uniform();
    phase2[static_cast<size_t>(u)] = rng.uniform();
  }
  // Voices at unrelated phases add in power rather than amplitude, so the square root keeps
  // loudness about level as the unison count grows.
  const double norm = 1.0 / std::sqrt(static_cast<double>(voices));
  const double ratio2 = std::pow(2.0, in.semi2 / 12.0);
  double sub_phase = 0.0, fm_phase = 0.0;
  double cgl, cgr;
  pan_gains(in.pan, cgl, cgr);
  Svf fl, fr;
  // Cutoff follows the pitch relative to middle C. With keytrack 0.5, a note one octave higher
  // opens the filter about 1.41 times.
  const double key_factor = std::pow(f0 / 261.63, in.keytrack);
  const double vel_open = 0.6 + 0.4 * ev.velocity;
  const double amp = in.gain * ev.velocity;

  // Level the envelope has reached when the key lets go.
  auto held = [&](double t) {
    if (t < attack) return t / attack;
    return in.sustain + (1.0 - in.sustain) * std::exp(-(t - attack) / decay_tau);
  };
  // The release starts from this level, not from the sustain level, so a key let go during the
  // attack doesn't jump. With an attack of 0.1 s and a gate of 0.05 s it starts at 0.5.
  const double level_at_gate = held(gate_time);
  // Exponential segments advance by one multiplication a sample.
  const double decay_step = std::exp(-1.0 / (decay_tau * kSr));
  const double release_step = std::exp(-4.0 / (release * kSr));
  const double fm_step = std::exp(-1.0 / (std::max(in.fm_decay, 0.001) * kSr));
  const size_t attack_end = static_cast<size_t>(attack * kSr);
  const size_t gate_end = static_cast<size_t>(gate_time * kSr);
  double decay_left = 1.0, release_fall = 1.0, fm_left = 1.0, vib = 1.0;

  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / kSr;
    double env;
    if (i < gate_end) {
      if (i < attack_end) {
        env = t / attack;
      } else {
        env = in.sustain + (1.0 - in.sustain) * decay_left;
        decay_left *= decay_step;
      }
    } else {
      // Release exp(-4x)(1-x): falls smoothly and reaches exactly zero at x = 1.
      double x = (t - gate_time) / release;
      env = x >= 1.0 ? 0.0 : level_at_gate * release_fall * (1.0 - x);
      release_fall *= release_step;
    }
    // The filter and vibrato need costly tan, exp and pow calls, so they are refreshed every 16
    // samples, about every 0.36 ms. Sample 0 is included, which gives both filters their
    // coefficients before first use.
    if ((i & 15) == 0) {
      double fenv = in.filter_attack > 0.0 && t < in.filter_attack
                        ? t / in.filter_attack
                        : std::exp(-(t - in.filter_attack) / std::max(in.filter_decay, 0.001));
      // The envelope works in octaves: with filter_env 2 at full velocity, the cutoff peaks at
      // four times its resting value. Softer notes open it less, down towards 60% of those
      // octaves.
      double cutoff = in.cutoff * key_factor * std::pow(2.0, in.filter_env * fenv * vel_open);
      fl.set(cutoff, in.reso);
      fr.set(cutoff, in.reso);
      if (in.vib_depth > 0.0) {
        // Vibrato fades in over a quarter of a second once vib_delay has passed.
        double fade = std::clamp((t - in.vib_delay) / 0.25, 0.0, 1.0);
        vib = std::pow(2.0, in.vib_depth * fade * std::sin(2.0 * kPi * in.vib_rate * t) / 1200.0);
      }
    }
    const double index = in.fm_index * (in.fm_sustain + (1.0 - in.fm_sustain) * fm_left);
    fm_left *= fm_step;
    // One modulator, following the undetuned pitch, is shared by all unison voices. Its depth is
    // in radians and decays from fm_index towards the fraction fm_sustain of it.
    const double modulator = in.wave == Wave::Fm ? index * std::sin(2.0 * kPi * fm_phase) : 0.0;
    double l = 0.0, r = 0.0;
    for (size_t u = 0; u < static_cast<size_t>(voices); ++u) {
      double dt = f0 * ratio[u] * vib / kSr;
      double v;
      if (in.wave == Wave::Fm) {
        v = std::sin(2.0 * kPi * phase[u] + modulator);
      } else {
        v = oscillator(in.wave, phase[u], dt, in.pw);
      }
      if (in.wave2 != Wave::None && in.mix2 > 0.0) {
        double dt2 = dt * ratio2;
        // The main wave gives up only half of what the second one gains, so at mix2 = 1 they stand
        // at 0.5 and 1.
        v = v * (1.0 - 0.5 * in.mix2) + in.mix2 * oscillator(in.wave2, phase2[u], dt2, in.pw);
        phase2[u] += dt2;
        phase2[u] -= std::floor(phase2[u]);
      }
      phase[u] += dt;
      phase[u] -= std::floor(phase[u]);
      l += v * gl[u];
      r += v * gr[u];
    }
    l *= norm;
    r *= norm;
    if (in.wave == Wave::Fm) {
      fm_phase += f0 * in.fm_ratio * vib / kSr;
      fm_phase -= std::floor(fm_phase);
    }
    if (in.sub > 0.0) {
      double s = in.sub * std::sin(2.0 * kPi * sub_phase);
      // The sub runs an octave below the note and ignores detune and vibrato, which keeps the
      // bottom steady.
      sub_phase += 0.5 * f0 / kSr;
      sub_phase -= std::floor(sub_phase);
      l += s * cgl;
      r += s * cgr;
    }
    if (in.noise > 0.0) {
      double s = in.noise * rng.bipolar();
      l += s * cgl;
      r += s * cgr;
    }
    if (in.filter != FilterType::Off) {
      l = fl.run(l, in.filter);
      r = fr.run(r, in.filter);
    }
    // Saturation comes before the envelope, so the amount of distortion stays the same while the
    // note fades instead of cleaning up with it.
    out.l[i] = static_cast<float>(saturate(l, in.drive) * env * amp);
    out.r[i] = static_cast<float>(saturate(r, in.drive) * env * amp);
  }
  return out;
}

// Builds one hit from a swept body, noise, a metallic cluster and a click. How long it rings
// follows from its decays and in.length; the event's written length plays no part.
Stereo render_drum(const Instrument& in, const Event& ev, uint64_t seed) {
  Rng rng(seed);
  double freq = in.freq;
  double freq_end = in.freq_end < 0.0 ? in.freq : in.freq_end;
  if (ev.key >= 0.0 && in.freq > 0.0) {
    double f = key_to_hz(ev.key + in.transpose);
    // A keyed hit scales both ends of the pitch sweep alike, so its shape is kept. A drum going
    // from 100 to 50 Hz, played at 220 Hz, ends at 110 Hz.
    freq_end *= f / in.freq;
    freq = f;
  }
  const double cut_end = in.cutoff_end < 0.0 ? in.cutoff : in.cutoff_end;
  const double longest = std::max(
      {freq > 0.0 ? in.tone_decay : 0.0, in.noise_level > 0.0 || in.metal > 0.0 ? in.noise_decay : 0.0, 0.002});
  const double attack = std::max(in.attack, 0.0005);
  // Seven time constants take the slowest decay about 60 dB down. An attack of 0.005 and a longest
  // decay of 0.2 ask for 1.405 s, which a length of 1.0 cuts to one second.
  const double seconds = std::min(in.length, attack + 7.0 * longest);
  const size_t n = static_cast<size_t>(seconds * kSr) + 1;
  // A hit cut short by its length still dies away: the last quarter fades out.
  const size_t fade_len = std::max<size_t>(std::min<size_t>(n / 2, static_cast<size_t>(0.005 * kSr)), n / 4);
  Stereo out(n);

  static constexpr std::array<double, 6> metal_ratios = {1.0, 1.4471, 1.6170, 1.9265, 2.5028, 2.6637};
  std::array<double, 6> metal_phase{};
  for (auto& p : metal_phase) p = rng.uniform();
  double tone_phase = 0.0;
  Svf fl, fr;
  double gl, gr;
  pan_gains(in.pan, gl, gr);
  const double amp = in.gain * ev.velocity;
  const double width = std::clamp(in.width, 0.0, 1.0);

  const double tone_step = std::exp(-1.0 / (std::max(in.tone_decay, 0.0005) * kSr));
  const double sweep_step = std::exp(-1.0 / (std::max(in.sweep, 0.0005) * kSr));
  const double noise_step = std::exp(-1.0 / (std::max(in.noise_decay, 0.0005) * kSr));
  const double click_step = std::exp(-1.0 / (0.0012 * kSr));
  double tone_env = 1.0, sweep_left = 1.0, noise_env = 1.0, click_env = 1.0;

  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / kSr;
    double att = t < attack ? 0.5 - 0.5 * std::cos(kPi * t / attack) : 1.0;
    double end_fade = i + fade_len >= n
                          ? 0.5 - 0.5 * std::cos(kPi * static_cast<double>(n - 1 - i) / static_cast<double>(fade_len))
                          : 1.0;
    if ((i & 15) == 0) {
      double c = cut_end + (in.cutoff - cut_end) * std::exp(-t / std::max(in.cut_sweep, 0.001));
      fl.set(c, in.reso);
      fr.set(c, in.reso);
    }
    double body = 0.0;
    if (freq > 0.0) {
      double f = freq_end + (freq - freq_end) * sweep_left;
      body = in.tone * tone_env *
             (in.wave == Wave::Triangle ? oscillator(Wave::Triangle, tone_phase, 0.0, 0.5)
                                        : std::sin(2.0 * kPi * tone_phase));
      tone_phase += f / kSr;
      tone_phase -= std::floor(tone_phase);
      tone_env *= tone_step;
      sweep_left *= sweep_step;
    }
    double nl = 0.0, nr = 0.0;
    if (in.noise_level > 0.0) {
      // Both values are drawn whatever the width, so changing the width leaves the left channel's
      // noise as it was. Width 0 puts the same noise on both sides, and width 1 makes them
      // independent.
      double a = rng.bipolar(), b = rng.bipolar();
      nl += in.noise_level * noise_env * a;
      nr += in.noise_level * noise_env * ((1.0 - width) * a + width * b);
    }
    if (in.metal > 0.0) {
      double m = 0.0;
      for (size_t k = 0; k < metal_phase.size(); ++k) {
        double dt = in.metal_freq * metal_ratios[k] / kSr;
        m += oscillator(Wave::Square, metal_phase[k], dt, 0.5);
        metal_phase[k] += dt;
        metal_phase[k] -= std::floor(metal_phase[k]);
      }
      m *= in.metal * noise_env / 6.0;
      nl += m;
      nr += m;
    }
    if (in.click > 0.0 && click_env > 1e-4) {
      double c = in.click * click_env * rng.bipolar();
      click_env *= click_step;
      nl += c;
      nr += c;
    }
    // Only noise, metal and click pass through the filter. The pitched body bypasses it, so the
    // cutoff can shape the noise without thinning the drum.
    if (in.filter != FilterType::Off) {
      nl = fl.run(nl, in.filter);
      nr = fr.run(nr, in.filter);
    }
    noise_env *= noise_step;
    double l = saturate(body + nl, in.drive) * att * end_fade * amp;
    double r = saturate(body + nr, in.drive) * att * end_fade * amp;
    out.l[i] = static_cast<float>(l * gl);
    out.r[i] = static_cast<float>(r * gr);
  }
  return out;
}

// Ping-pong echo with a darkening feedback path.
class Echo {
 public:
  Echo(double seconds, const DelaySettings& s)
      : size_(std::max<size_t>(1, static_cast<size_t>(seconds * kSr))),
        l_(size_, 0.0f),
        r_(size_, 0.0f),
        feedback_(s.feedback),
        mix_(s.mix),
        lp_(1.0 - std::exp(-2.0 * kPi * s.tone / kSr)) {}
  // Input goes in as mono on the left line, and each line feeds the other, so repeats alternate
  // sides. With feedback 0.35 and mix 1 the levels before darkening are 1 left, 0.35 right, then
  // about 0.12 left. Each cell is read before it is overwritten, which makes the delay exactly
  // size_ samples.
  void run(float in_l, float in_r, float& out_l, float& out_r) {
    float dl = l_[pos_], dr = r_[pos_];
    tone_l_ += lp_ * (dl - tone_l_);
    tone_r_ += lp_ * (dr - tone_r_);
    l_[pos_] = static_cast<float>(0.5 * (in_l + in_r) + feedback_ * tone_r_);
    r_[pos_] = static_cast<float>(feedback_ * tone_l_);
    if (++pos_ == size_) pos_ = 0;
    out_l = static_cast<float>(dl * mix_);
    out_r = static_cast<float>(dr * mix_);
  }

 private:
  // size_ must stay declared ahead of the buffers, because members are initialised in this order
  // and both buffers take their length from it.
  size_t size_, pos_ = 0;
  std::vector<float> l_, r_;
  double feedback_, mix_, lp_;
  double tone_l_ = 0.0, tone_r_ = 0.0;
};

// A Schroeder–Moorer room: eight damped combs and four allpasses per side.
class Room {
 public:
  explicit Room(const ReverbSettings& s) : mix_(s.mix), width_(s.width) {
    static constexpr std::array<int, 8> combs = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr std::array<int, 4> passes = {556, 441, 341, 225};
    // Size 0.8 gives a comb feedback of 0.924 and size 1 gives 0.98. It has to stay below 1 for
    // the tail to die away.
    feedback_ = 0.7 + 0.28 * s.size;
    damp_ = 0.4 * s.damp;
    // The right side's lines are each 23 samples longer, so the two tails differ and the room
    // sounds wide even from mono input.
    for (int side = 0; side < 2; ++side) {
      for (int c : combs)
        comb_[side].push_back({std::vector<float>(static_cast<size_t>(c + side * 23), 0.0f), 0, 0.0f});
      for (int a : passes)
        pass_[side].push_back({std::vector<float>(static_cast<size_t>(a + side * 23), 0.0f), 0, 0.0f});
    }
    pre_.assign(std::max<size_t>(1, static_cast<size_t>(s.predelay * kSr)), 0.0f);
  }
  void run(float in_l, float in_r, float& out_l, float& out_r) {
    // Only the mids and highs go into the room: reverberant bass is mud, and the combs
    // would pile it up far above everything else.
    double mono = 0.5 * (in_l + in_r);
    low_state_ += low_cut_ * (mono - low_state_);
    float in = pre_[pre_pos_];
    pre_[pre_pos_] = static_cast<float>(0.03 * (mono - low_state_));
    if (++pre_pos_ == pre_.size()) pre_pos_ = 0;
    float wet[2];
    for (int side = 0; side < 2; ++side) {
      float acc = 0.0f;
      for (auto& c : comb_[side]) {
        float y = c.buf[c.pos];
        // The lowpass sits inside the comb's feedback, so high notes lose more on each trip round
        // and the tail darkens as it decays.
        c.store = static_cast<float>(y * (1.0 - damp_) + c.store * damp_);
        c.buf[c.pos] = static_cast<float>(in + c.store * feedback_);
        if (++c.pos == c.buf.size()) c.pos = 0;
        acc += y;
      }
      for (auto& a : pass_[side]) {
        float b = a.buf[a.pos];
        // The buffer needs the stage's input, so it is written before acc is replaced by the
        // stage's output.
        a.buf[a.pos] = acc + b * 0.5f;
        if (++a.pos == a.buf.size()) a.pos = 0;
        acc = b - acc;
      }
      wet[side] = acc;
    }
    // Width 1 keeps the two sides apart, and width 0 gives both the same average.
    double w1 = 0.5 * (1.0 + width_), w2 = 0.5 * (1.0 - width_);
    out_l = static_cast<float>(mix_ * (wet[0] * w1 + wet[1] * w2));
    out_r = static_cast<float>(mix_ * (wet[1] * w1 + wet[0] * w2));
  }

 private:
  struct Line {
    std::vector<float> buf;
    size_t pos;
    float store;
  };
  double mix_, width_, feedback_ = 0.0, damp_ = 0.0;
  double low_cut_ = 1.0 - std::exp(-2.0 * kPi * 250.0 / kSr), low_state_ = 0.0;
  std::vector<Line> comb_[2], pass_[2];
  std::vector<float> pre_;
  size_t pre_pos_ = 0;
};

// Where a stretch of the track lives in its buffer: from sample `offset`, `length` samples,
// either cut off at the end or wrapped back to its start.
struct Timeline {
  long offset = 0;
  long length = 0;
  bool cyclic = false;

  // Cyclic positions wrap both ways; the extra addition is needed because % keeps the sign of a
  // negative number. With offset 44100 and length 88200, sample 132400 maps to 100. A straight
  // timeline may return a position outside the buffer, so callers check the bounds.
  long index(long absolute) const {
    long i = absolute - offset;
    if (cyclic) {
      i %= length;
      if (i < 0) i += length;
    }
    return i;
  }
};

struct Buses {
  Stereo dry, room, echo;
  explicit Buses(size_t n) : dry(n), room(n), echo(n) {}
};

// The index counts within score.events, not within a section's own list, so reordering events or
// renaming the output changes the random parts of the voices.
uint64_t voice_seed(const Score& score, size_t event_index) {
  uint64_t h = 1469598103934665603ull;
  for (char c : score.output) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h ^ (static_cast<uint64_t>(event_index + 1) * 0x9E3779B97F4A7C15ull);
}

// Rounds from the absolute beat each time, so errors don't add up along the track. The ducking and
// the voices both use it, which keeps a dip on the same sample as its kick.
long sample_at(double beat, double samples_per_beat) { return std::lround(beat * samples_per_beat); }

// The kick's pump: 1 right after each kick, easing back to 0; parts with duck > 0 dip with it.
std::vector<float> duck_curve(const Score& score, const std::vector<size_t>& events, const Timeline& tl,
                              double samples_per_beat) {
  std::vector<float> curve(static_cast<size_t>(tl.length), 0.0f);
  // The dip takes about 4 ms to arrive, which avoids a click, and the cosine factor brings the
  // exponential recovery to zero by the end of its 0.35 s.
  const long dip = static_cast<long>(0.004 * kSr), len = static_cast<long>(0.35 * kSr);
  for (size_t e : events) {
    const Event& ev = score.events[e];
    if (!score.instruments[static_cast<size_t>(ev.instrument)].kick) continue;
    long start = sample_at(ev.beat, samples_per_beat);
    for (long k = 0; k < len; ++k) {
      long i = tl.index(start + k);
      if (i < 0 || i >= tl.length) continue;
      double v = k < dip
                     ? 0.5 - 0.5 * std::cos(kPi * static_cast<double>(k) / static_cast<double>(dip))
                     : std::exp(-static_cast<double>(k - dip) / (0.09 * kSr)) *
                           (0.5 + 0.5 * std::cos(kPi * static_cast<double>(k - dip) / static_cast<double>(len - dip)));
      // Overlapping kicks take the larger value instead of adding up, so the curve never exceeds
      // the strongest kick's velocity.
      curve[static_cast<size_t>(i)] = std::max(curve[static_cast<size_t>(i)], static_cast<float>(v * ev.velocity));
    }
  }
  return curve;
}

// Renders the chosen events onto a timeline and runs the echo and the room over them. A wrapped
// timeline gets its effects run twice round, so the tails at its end also sound at its start.
Stereo render_section(const Score& score, const std::vector<size_t>& events, const Timeline& tl) {
  // Here spb is samples per beat, 22050 at 120 bpm; in render_score the same name means seconds
  // per beat.
  const double spb = score.seconds_per_beat() * kSr;
  const size_t n = static_cast<size_t>(tl.length);
  Buses bus(n);
  std::vector<float> duck = duck_curve(score, events, tl, spb);
  for (size_t e : events) {
    const Event& ev = score.events[e];
    const Instrument& in = score.instruments[static_cast<size_t>(ev.instrument)];
    Stereo v = render_voice(in, ev, score.seconds_per_beat(), voice_seed(score, e));
    long i = tl.index(sample_at(ev.beat, spb));
    for (size_t k = 0; k < v.size(); ++k, ++i) {
      // Wrapping at each step lets a note that outlasts the loop carry on from its start, as often
      // as needed. On a straight timeline the note is cut at the end instead.
      if (tl.cyclic && i >= tl.length) i -= tl.length;
      if (i < 0) continue;
      if (i >= tl.length) break;
      auto at = static_cast<size_t>(i);
      // Ducking is applied ahead of the sends, so what feeds the echo and the room dips as well.
      float g = in.duck > 0.0 ? static_cast<float>(1.0 - in.duck * duck[at]) : 1.0f;
      float l = v.l[k] * g, r = v.r[k] * g;
      bus.dry.l[at] += l;
      bus.dry.r[at] += r;
      if (in.reverb > 0.0) {
        bus.room.l[at] += static_cast<float>(l * in.reverb);
        bus.room.r[at] += static_cast<float>(r * in.reverb);
      }
      if (in.delay > 0.0) {
        bus.echo.l[at] += static_cast<float>(l * in.delay);
        bus.echo.r[at] += static_cast<float>(r * in.delay);
      }
    }
  }
  const double echo_seconds = score.delay.beats * score.seconds_per_beat();
  Echo echo(echo_seconds, score.delay);
  Room room(score.reverb);
  Stereo out = bus.dry;
  // Round a wrapped timeline enough times for the echo and the room to settle (100 dB down)
  // before the pass that is kept.
  int passes = 1;
  if (tl.cyclic) {
    double settle = 8.0;
    // Solves feedback to the power k = 1e-5 for the number of repeats, which presumes a feedback
    // below 1. At 0.7 with a 0.375 s echo that is about 12.1 s, so a 10 s loop runs three passes.
    // The guard keeps the logarithm away from zero.
    if (score.delay.feedback > 0.0)
      settle = std::max(settle, echo_seconds * std::log(1e-5) / std::log(score.delay.feedback));
    passes = 1 + static_cast<int>(std::ceil(settle * kSr / static_cast<double>(n)));
  }
  for (int pass = 0; pass < passes; ++pass)
    for (size_t i = 0; i < n; ++i) {
      float el, er, rl, rr;
      echo.run(bus.echo.l[i], bus.echo.r[i], el, er);
      // The echoes go into the room as well, so they sit in the same space.
      room.run(bus.room.l[i] + 0.4f * el, bus.room.r[i] + 0.4f * er, rl, rr);
      // Earlier passes only fill the delay lines. The dry sound is already in out, so adding
      // effects from more than one pass would stack them.
      if (pass + 1 == passes) {
        out.l[i] += el + rl;
        out.r[i] += er + rr;
      }
    }
  return out;
}

// Converts a time to samples and refuses one that is off the 441-sample grid; the small tolerance
// absorbs floating-point error. At 130 bpm in 4/4 a single bar fails, but 13 bars last exactly 24
// s and pass.
long exact_samples(const Score& score, double seconds, const char* what) {
  double samples = seconds * kSr;
  long whole = std::lround(samples);
  if (std::abs(samples - static_cast<double>(whole)) > 1e-3 || whole % kBlock != 0)
    throw ScoreError(score.file.filename().string() + ": " + what + " at " + std::to_string(seconds) +
                     " s is not a whole number of 10 ms; choose a tempo and bar count that fit");
  return whole;
}

}  // namespace

Stereo render_voice(const Instrument& in, const Event& ev, double seconds_per_beat, uint64_t seed) {
  return in.kind == InstrumentKind::Drum ? render_drum(in, ev, seed) : render_synth(in, ev, seconds_per_beat, seed);
}

Rendered render_score(const Score& score) {
  Rendered result;
  const double spb = score.seconds_per_beat();
  if (score.loop_bar < 0) {
    double seconds = score.total_beats() * spb + score.tail_seconds;
    // Rounds up to whole 10 ms blocks, so 2.003 s becomes 201 blocks. The tiny subtraction stops
    // rounding noise on an exact length from adding an empty block.
    long total = static_cast<long>(std::ceil(seconds * 100.0 - 1e-6)) * kBlock;
    std::vector<size_t> all(score.events.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    result.audio = render_section(score, all, {0, total, false});
    return result;
  }

  const long loop_start = exact_samples(score, score.loop_beat() * spb, "the loop start");
  const long total = exact_samples(score, score.total_beats() * spb, "the track end");
  // The small tolerance puts a note written on the loop's first beat into the repeat even if its
  // beat was computed a hair early. Placed in the intro, it would be missing from every repeat.
  std::vector<size_t> intro, repeat;
  for (size_t i = 0; i < score.events.size(); ++i)
    (score.events[i].beat < score.loop_beat() - 1e-9 ? intro : repeat).push_back(i);

  Stereo loop = render_section(score, repeat, {loop_start, total - loop_start, true});
  result.loop_start = loop_start;
  if (loop_start == 0) {
    result.audio = std::move(loop);
    return result;
  }
  Stereo head = render_section(score, intro, {0, loop_start, false});
  Stereo out(static_cast<size_t>(total));
  std::copy(head.l.begin(), head.l.end(), out.l.begin());
  std::copy(head.r.begin(), head.r.end(), out.r.begin());
  std::copy(loop.l.begin(), loop.l.end(), out.l.begin() + loop_start);
  std::copy(loop.r.begin(), loop.r.end(), out.r.begin() + loop_start);
  // The intro hands over to the loop as the loop's own end does, so sample loop_start follows
  // the intro's last sample exactly as it follows the track's last sample on every repeat.
  const long fade = std::min<long>(static_cast<long>(0.06 * kSr), loop_start);
  const size_t loop_len = loop.size();
  for (long k = 0; k < fade; ++k) {
    // Using k + 1 brings the weight to 1 on the last step, so the intro's final sample equals the
    // loop's final sample.
    double w = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(k + 1) / static_cast<double>(fade));
    auto at = static_cast<size_t>(loop_start - fade + k);
    size_t from = loop_len - static_cast<size_t>(fade) + static_cast<size_t>(k);
    out.l[at] = static_cast<float>((1.0 - w) * head.l[at] + w * loop.l[from]);
    out.r[at] = static_cast<float>((1.0 - w) * head.r[at] + w * loop.r[from]);
  }
  result.audio = std::move(out);
  return result;
}

}  // namespace za::music
