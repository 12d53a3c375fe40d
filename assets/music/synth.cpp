// Voices, effects and the timeline renderer behind every track of the soundtrack.
#include "synth.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace za::music {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSr = kSampleRate;

// Polynomial band-limited step: keeps saws and squares from aliasing on high notes.
double blep(double t, double dt) {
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

double oscillator(Wave w, double t, double dt, double pw) {
    switch (w) {
    case Wave::Sine: return std::sin(2.0 * kPi * t);
    case Wave::Triangle: return 1.0 - 4.0 * std::abs(t - 0.5);
    case Wave::Saw: return 2.0 * t - 1.0 - blep(t, dt);
    case Wave::Square:
    case Wave::Pulse: {
        double width = w == Wave::Square ? 0.5 : std::clamp(pw, 0.05, 0.95);
        double v = t < width ? 1.0 : -1.0;
        double t2 = t - width + 1.0;
        t2 -= std::floor(t2);
        // Less than half-width pulses sit off centre; take that offset out.
        return v + blep(t, dt) - blep(t2, dt) - (2.0 * width - 1.0);
    }
    case Wave::Fm:
    case Wave::None: break;
    }
    return 0.0;
}

// Zero-delay state-variable filter (trapezoidal), stable under fast cutoff sweeps.
class Svf {
public:
    void set(double cutoff, double reso) {
        cutoff = std::clamp(cutoff, 20.0, 0.45 * kSr);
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
        case FilterType::Lowpass: return v2;
        case FilterType::Bandpass: return v1 * k_ * 1.5;
        case FilterType::Highpass: return v0 - k_ * v1 - v2;
        case FilterType::Off: break;
        }
        return v0;
    }

private:
    double k_ = 1.0, a1_ = 0.0, a2_ = 0.0, a3_ = 0.0, ic1_ = 0.0, ic2_ = 0.0;
};

double saturate(double x, double drive) {
    if (drive <= 0.0) return x;
    double p = 1.0 + 5.0 * drive;
    return std::tanh(p * x) / std::tanh(p);
}

void panGains(double pan, double& gl, double& gr) {
    double a = (std::clamp(pan, -1.0, 1.0) + 1.0) * 0.25 * kPi;
    gl = std::cos(a) * std::sqrt(2.0);
    gr = std::sin(a) * std::sqrt(2.0);
}

Stereo renderSynth(const Instrument& in, const Event& ev, double secondsPerBeat, uint64_t seed) {
    Rng rng(seed);
    const double attack = std::max(in.attack, 0.002);
    const double release = std::max(in.release, 0.005);
    const double decayTau = std::max(in.decay, 0.001) / 3.0;
    const double gateTime = std::max(ev.length * secondsPerBeat * std::clamp(in.gate, 0.05, 1.0), 0.01);
    const size_t n = static_cast<size_t>((gateTime + release) * kSr) + 1;
    Stereo out(n);

    const double key = ev.key + in.transpose;
    const double f0 = keyToHz(key);
    const int voices = std::max(in.unison, 1);
    std::vector<double> phase(static_cast<size_t>(voices)), phase2(static_cast<size_t>(voices)),
        ratio(static_cast<size_t>(voices)), gl(static_cast<size_t>(voices)), gr(static_cast<size_t>(voices));
    for (int u = 0; u < voices; ++u) {
        double pos = voices == 1 ? 0.0 : 2.0 * u / (voices - 1) - 1.0;
        ratio[static_cast<size_t>(u)] = std::pow(2.0, pos * 0.5 * in.detune / 1200.0);
        panGains(in.pan + pos * in.spread, gl[static_cast<size_t>(u)], gr[static_cast<size_t>(u)]);
        phase[static_cast<size_t>(u)] = voices == 1 ? 0.0 : rng.uniform();
        phase2[static_cast<size_t>(u)] = rng.uniform();
    }
    const double norm = 1.0 / std::sqrt(static_cast<double>(voices));
    const double ratio2 = std::pow(2.0, in.semi2 / 12.0);
    double subPhase = 0.0, fmPhase = 0.0;
    double cgl, cgr;
    panGains(in.pan, cgl, cgr);
    Svf fl, fr;
    const double keyFactor = std::pow(f0 / 261.63, in.keytrack);
    const double velOpen = 0.6 + 0.4 * ev.velocity;
    const double amp = in.gain * ev.velocity;

    // Level the envelope has reached when the key lets go.
    auto held = [&](double t) {
        if (t < attack) return t / attack;
        return in.sustain + (1.0 - in.sustain) * std::exp(-(t - attack) / decayTau);
    };
    const double levelAtGate = held(gateTime);
    // Exponential segments advance by one multiplication a sample.
    const double decayStep = std::exp(-1.0 / (decayTau * kSr));
    const double releaseStep = std::exp(-4.0 / (release * kSr));
    const double fmStep = std::exp(-1.0 / (std::max(in.fmDecay, 0.001) * kSr));
    const size_t attackEnd = static_cast<size_t>(attack * kSr);
    const size_t gateEnd = static_cast<size_t>(gateTime * kSr);
    double decayLeft = 1.0, releaseFall = 1.0, fmLeft = 1.0, vib = 1.0;

    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kSr;
        double env;
        if (i < gateEnd) {
            if (i < attackEnd) {
                env = t / attack;
            } else {
                env = in.sustain + (1.0 - in.sustain) * decayLeft;
                decayLeft *= decayStep;
            }
        } else {
            // Release exp(-4x)(1-x): falls smoothly and reaches exactly zero at x = 1.
            double x = (t - gateTime) / release;
            env = x >= 1.0 ? 0.0 : levelAtGate * releaseFall * (1.0 - x);
            releaseFall *= releaseStep;
        }
        if ((i & 15) == 0) {
            double fenv = in.filterAttack > 0.0 && t < in.filterAttack
                              ? t / in.filterAttack
                              : std::exp(-(t - in.filterAttack) / std::max(in.filterDecay, 0.001));
            double cutoff = in.cutoff * keyFactor * std::pow(2.0, in.filterEnv * fenv * velOpen);
            fl.set(cutoff, in.reso);
            fr.set(cutoff, in.reso);
            if (in.vibDepth > 0.0) {
                double fade = std::clamp((t - in.vibDelay) / 0.25, 0.0, 1.0);
                vib = std::pow(2.0, in.vibDepth * fade * std::sin(2.0 * kPi * in.vibRate * t) / 1200.0);
            }
        }
        const double index = in.fmIndex * (in.fmSustain + (1.0 - in.fmSustain) * fmLeft);
        fmLeft *= fmStep;
        const double modulator = in.wave == Wave::Fm ? index * std::sin(2.0 * kPi * fmPhase) : 0.0;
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
            fmPhase += f0 * in.fmRatio * vib / kSr;
            fmPhase -= std::floor(fmPhase);
        }
        if (in.sub > 0.0) {
            double s = in.sub * std::sin(2.0 * kPi * subPhase);
            subPhase += 0.5 * f0 / kSr;
            subPhase -= std::floor(subPhase);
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
        out.l[i] = static_cast<float>(saturate(l, in.drive) * env * amp);
        out.r[i] = static_cast<float>(saturate(r, in.drive) * env * amp);
    }
    return out;
}

Stereo renderDrum(const Instrument& in, const Event& ev, uint64_t seed) {
    Rng rng(seed);
    double freq = in.freq;
    double freqEnd = in.freqEnd < 0.0 ? in.freq : in.freqEnd;
    if (ev.key >= 0.0 && in.freq > 0.0) {
        double f = keyToHz(ev.key + in.transpose);
        freqEnd *= f / in.freq;
        freq = f;
    }
    const double cutEnd = in.cutoffEnd < 0.0 ? in.cutoff : in.cutoffEnd;
    const double longest = std::max({freq > 0.0 ? in.toneDecay : 0.0,
                                     in.noiseLevel > 0.0 || in.metal > 0.0 ? in.noiseDecay : 0.0, 0.002});
    const double attack = std::max(in.attack, 0.0005);
    const double seconds = std::min(in.length, attack + 7.0 * longest);
    const size_t n = static_cast<size_t>(seconds * kSr) + 1;
    // A hit cut short by its length still dies away: the last quarter fades out.
    const size_t fadeLen = std::max<size_t>(std::min<size_t>(n / 2, static_cast<size_t>(0.005 * kSr)), n / 4);
    Stereo out(n);

    static constexpr std::array<double, 6> metalRatios = {1.0, 1.4471, 1.6170, 1.9265, 2.5028, 2.6637};
    std::array<double, 6> metalPhase{};
    for (auto& p : metalPhase) p = rng.uniform();
    double tonePhase = 0.0;
    Svf fl, fr;
    double gl, gr;
    panGains(in.pan, gl, gr);
    const double amp = in.gain * ev.velocity;
    const double width = std::clamp(in.width, 0.0, 1.0);

    const double toneStep = std::exp(-1.0 / (std::max(in.toneDecay, 0.0005) * kSr));
    const double sweepStep = std::exp(-1.0 / (std::max(in.sweep, 0.0005) * kSr));
    const double noiseStep = std::exp(-1.0 / (std::max(in.noiseDecay, 0.0005) * kSr));
    const double clickStep = std::exp(-1.0 / (0.0012 * kSr));
    double toneEnv = 1.0, sweepLeft = 1.0, noiseEnv = 1.0, clickEnv = 1.0;

    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kSr;
        double att = t < attack ? 0.5 - 0.5 * std::cos(kPi * t / attack) : 1.0;
        double endFade = i + fadeLen >= n ? 0.5 - 0.5 * std::cos(kPi * static_cast<double>(n - 1 - i) / static_cast<double>(fadeLen)) : 1.0;
        if ((i & 15) == 0)
            {
            double c = cutEnd + (in.cutoff - cutEnd) * std::exp(-t / std::max(in.cutSweep, 0.001));
            fl.set(c, in.reso);
            fr.set(c, in.reso);
        }
        double body = 0.0;
        if (freq > 0.0) {
            double f = freqEnd + (freq - freqEnd) * sweepLeft;
            body = in.tone * toneEnv *
                   (in.wave == Wave::Triangle ? oscillator(Wave::Triangle, tonePhase, 0.0, 0.5)
                                              : std::sin(2.0 * kPi * tonePhase));
            tonePhase += f / kSr;
            tonePhase -= std::floor(tonePhase);
            toneEnv *= toneStep;
            sweepLeft *= sweepStep;
        }
        double nl = 0.0, nr = 0.0;
        if (in.noiseLevel > 0.0) {
            double a = rng.bipolar(), b = rng.bipolar();
            nl += in.noiseLevel * noiseEnv * a;
            nr += in.noiseLevel * noiseEnv * ((1.0 - width) * a + width * b);
        }
        if (in.metal > 0.0) {
            double m = 0.0;
            for (size_t k = 0; k < metalPhase.size(); ++k) {
                double dt = in.metalFreq * metalRatios[k] / kSr;
                m += oscillator(Wave::Square, metalPhase[k], dt, 0.5);
                metalPhase[k] += dt;
                metalPhase[k] -= std::floor(metalPhase[k]);
            }
            m *= in.metal * noiseEnv / 6.0;
            nl += m;
            nr += m;
        }
        if (in.click > 0.0 && clickEnv > 1e-4) {
            double c = in.click * clickEnv * rng.bipolar();
            clickEnv *= clickStep;
            nl += c;
            nr += c;
        }
        if (in.filter != FilterType::Off) {
            nl = fl.run(nl, in.filter);
            nr = fr.run(nr, in.filter);
        }
        noiseEnv *= noiseStep;
        double l = saturate(body + nl, in.drive) * att * endFade * amp;
        double r = saturate(body + nr, in.drive) * att * endFade * amp;
        out.l[i] = static_cast<float>(l * gl);
        out.r[i] = static_cast<float>(r * gr);
    }
    return out;
}

// Ping-pong echo with a darkening feedback path.
class Echo {
public:
    Echo(double seconds, const DelaySettings& s)
        : size_(std::max<size_t>(1, static_cast<size_t>(seconds * kSr))), l_(size_, 0.0f), r_(size_, 0.0f),
          feedback_(s.feedback), mix_(s.mix), lp_(1.0 - std::exp(-2.0 * kPi * s.tone / kSr)) {}
    void run(float inL, float inR, float& outL, float& outR) {
        float dl = l_[pos_], dr = r_[pos_];
        toneL_ += lp_ * (dl - toneL_);
        toneR_ += lp_ * (dr - toneR_);
        l_[pos_] = static_cast<float>(0.5 * (inL + inR) + feedback_ * toneR_);
        r_[pos_] = static_cast<float>(feedback_ * toneL_);
        if (++pos_ == size_) pos_ = 0;
        outL = static_cast<float>(dl * mix_);
        outR = static_cast<float>(dr * mix_);
    }

private:
    size_t size_, pos_ = 0;
    std::vector<float> l_, r_;
    double feedback_, mix_, lp_;
    double toneL_ = 0.0, toneR_ = 0.0;
};

// A Schroeder–Moorer room: eight damped combs and four allpasses per side.
class Room {
public:
    explicit Room(const ReverbSettings& s) : mix_(s.mix), width_(s.width) {
        static constexpr std::array<int, 8> combs = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        static constexpr std::array<int, 4> passes = {556, 441, 341, 225};
        feedback_ = 0.7 + 0.28 * s.size;
        damp_ = 0.4 * s.damp;
        for (int side = 0; side < 2; ++side) {
            for (int c : combs) comb_[side].push_back({std::vector<float>(static_cast<size_t>(c + side * 23), 0.0f), 0, 0.0f});
            for (int a : passes) pass_[side].push_back({std::vector<float>(static_cast<size_t>(a + side * 23), 0.0f), 0, 0.0f});
        }
        pre_.assign(std::max<size_t>(1, static_cast<size_t>(s.predelay * kSr)), 0.0f);
    }
    void run(float inL, float inR, float& outL, float& outR) {
        // Only the mids and highs go into the room: reverberant bass is mud, and the combs
        // would pile it up far above everything else.
        double mono = 0.5 * (inL + inR);
        lowState_ += lowCut_ * (mono - lowState_);
        float in = pre_[prePos_];
        pre_[prePos_] = static_cast<float>(0.03 * (mono - lowState_));
        if (++prePos_ == pre_.size()) prePos_ = 0;
        float wet[2];
        for (int side = 0; side < 2; ++side) {
            float acc = 0.0f;
            for (auto& c : comb_[side]) {
                float y = c.buf[c.pos];
                c.store = static_cast<float>(y * (1.0 - damp_) + c.store * damp_);
                c.buf[c.pos] = static_cast<float>(in + c.store * feedback_);
                if (++c.pos == c.buf.size()) c.pos = 0;
                acc += y;
            }
            for (auto& a : pass_[side]) {
                float b = a.buf[a.pos];
                a.buf[a.pos] = acc + b * 0.5f;
                if (++a.pos == a.buf.size()) a.pos = 0;
                acc = b - acc;
            }
            wet[side] = acc;
        }
        double w1 = 0.5 * (1.0 + width_), w2 = 0.5 * (1.0 - width_);
        outL = static_cast<float>(mix_ * (wet[0] * w1 + wet[1] * w2));
        outR = static_cast<float>(mix_ * (wet[1] * w1 + wet[0] * w2));
    }

private:
    struct Line {
        std::vector<float> buf;
        size_t pos;
        float store;
    };
    double mix_, width_, feedback_ = 0.0, damp_ = 0.0;
    double lowCut_ = 1.0 - std::exp(-2.0 * kPi * 250.0 / kSr), lowState_ = 0.0;
    std::vector<Line> comb_[2], pass_[2];
    std::vector<float> pre_;
    size_t prePos_ = 0;
};

// Where a stretch of the track lives in its buffer: from sample `offset`, `length` samples,
// either cut off at the end or wrapped back to its start.
struct Timeline {
    long offset = 0;
    long length = 0;
    bool cyclic = false;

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

uint64_t voiceSeed(const Score& score, size_t eventIndex) {
    uint64_t h = 1469598103934665603ull;
    for (char c : score.output) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h ^ (static_cast<uint64_t>(eventIndex + 1) * 0x9E3779B97F4A7C15ull);
}

long sampleAt(double beat, double samplesPerBeat) { return std::lround(beat * samplesPerBeat); }

// The kick's pump: 1 right after each kick, easing back to 0; parts with duck > 0 dip with it.
std::vector<float> duckCurve(const Score& score, const std::vector<size_t>& events, const Timeline& tl,
                             double samplesPerBeat) {
    std::vector<float> curve(static_cast<size_t>(tl.length), 0.0f);
    const long dip = static_cast<long>(0.004 * kSr), len = static_cast<long>(0.35 * kSr);
    for (size_t e : events) {
        const Event& ev = score.events[e];
        if (!score.instruments[static_cast<size_t>(ev.instrument)].kick) continue;
        long start = sampleAt(ev.beat, samplesPerBeat);
        for (long k = 0; k < len; ++k) {
            long i = tl.index(start + k);
            if (i < 0 || i >= tl.length) continue;
            double v = k < dip ? 0.5 - 0.5 * std::cos(kPi * static_cast<double>(k) / static_cast<double>(dip))
                               : std::exp(-static_cast<double>(k - dip) / (0.09 * kSr)) *
                                     (0.5 + 0.5 * std::cos(kPi * static_cast<double>(k - dip) / static_cast<double>(len - dip)));
            curve[static_cast<size_t>(i)] = std::max(curve[static_cast<size_t>(i)], static_cast<float>(v * ev.velocity));
        }
    }
    return curve;
}

// Renders the chosen events onto a timeline and runs the echo and the room over them. A wrapped
// timeline gets its effects run twice round, so the tails at its end also sound at its start.
Stereo renderSection(const Score& score, const std::vector<size_t>& events, const Timeline& tl) {
    const double spb = score.secondsPerBeat() * kSr;
    const size_t n = static_cast<size_t>(tl.length);
    Buses bus(n);
    std::vector<float> duck = duckCurve(score, events, tl, spb);
    for (size_t e : events) {
        const Event& ev = score.events[e];
        const Instrument& in = score.instruments[static_cast<size_t>(ev.instrument)];
        Stereo v = renderVoice(in, ev, score.secondsPerBeat(), voiceSeed(score, e));
        long i = tl.index(sampleAt(ev.beat, spb));
        for (size_t k = 0; k < v.size(); ++k, ++i) {
            if (tl.cyclic && i >= tl.length) i -= tl.length;
            if (i < 0) continue;
            if (i >= tl.length) break;
            auto at = static_cast<size_t>(i);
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
    const double echoSeconds = score.delay.beats * score.secondsPerBeat();
    Echo echo(echoSeconds, score.delay);
    Room room(score.reverb);
    Stereo out = bus.dry;
    // Round a wrapped timeline enough times for the echo and the room to settle (100 dB down)
    // before the pass that is kept.
    int passes = 1;
    if (tl.cyclic) {
        double settle = 8.0;
        if (score.delay.feedback > 0.0)
            settle = std::max(settle, echoSeconds * std::log(1e-5) / std::log(score.delay.feedback));
        passes = 1 + static_cast<int>(std::ceil(settle * kSr / static_cast<double>(n)));
    }
    for (int pass = 0; pass < passes; ++pass)
        for (size_t i = 0; i < n; ++i) {
            float el, er, rl, rr;
            echo.run(bus.echo.l[i], bus.echo.r[i], el, er);
            // The echoes go into the room as well, so they sit in the same space.
            room.run(bus.room.l[i] + 0.4f * el, bus.room.r[i] + 0.4f * er, rl, rr);
            if (pass + 1 == passes) {
                out.l[i] += el + rl;
                out.r[i] += er + rr;
            }
        }
    return out;
}

long exactSamples(const Score& score, double seconds, const char* what) {
    double samples = seconds * kSr;
    long whole = std::lround(samples);
    if (std::abs(samples - static_cast<double>(whole)) > 1e-3 || whole % kBlock != 0)
        throw ScoreError(score.file.filename().string() + ": " + what + " at " + std::to_string(seconds) +
                         " s is not a whole number of 10 ms; choose a tempo and bar count that fit");
    return whole;
}

}  // namespace

Stereo renderVoice(const Instrument& in, const Event& ev, double secondsPerBeat, uint64_t seed) {
    return in.kind == InstrumentKind::Drum ? renderDrum(in, ev, seed) : renderSynth(in, ev, secondsPerBeat, seed);
}

Rendered renderScore(const Score& score) {
    Rendered result;
    const double spb = score.secondsPerBeat();
    if (score.loopBar < 0) {
        double seconds = score.totalBeats() * spb + score.tailSeconds;
        long total = static_cast<long>(std::ceil(seconds * 100.0 - 1e-6)) * kBlock;
        std::vector<size_t> all(score.events.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = i;
        result.audio = renderSection(score, all, {0, total, false});
        return result;
    }

    const long loopStart = exactSamples(score, score.loopBeat() * spb, "the loop start");
    const long total = exactSamples(score, score.totalBeats() * spb, "the track end");
    std::vector<size_t> intro, repeat;
    for (size_t i = 0; i < score.events.size(); ++i)
        (score.events[i].beat < score.loopBeat() - 1e-9 ? intro : repeat).push_back(i);

    Stereo loop = renderSection(score, repeat, {loopStart, total - loopStart, true});
    result.loopStart = loopStart;
    if (loopStart == 0) {
        result.audio = std::move(loop);
        return result;
    }
    Stereo head = renderSection(score, intro, {0, loopStart, false});
    Stereo out(static_cast<size_t>(total));
    std::copy(head.l.begin(), head.l.end(), out.l.begin());
    std::copy(head.r.begin(), head.r.end(), out.r.begin());
    std::copy(loop.l.begin(), loop.l.end(), out.l.begin() + loopStart);
    std::copy(loop.r.begin(), loop.r.end(), out.r.begin() + loopStart);
    // The intro hands over to the loop as the loop's own end does, so sample loopStart follows
    // the intro's last sample exactly as it follows the track's last sample on every repeat.
    const long fade = std::min<long>(static_cast<long>(0.06 * kSr), loopStart);
    const size_t loopLen = loop.size();
    for (long k = 0; k < fade; ++k) {
        double w = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(k + 1) / static_cast<double>(fade));
        auto at = static_cast<size_t>(loopStart - fade + k);
        size_t from = loopLen - static_cast<size_t>(fade) + static_cast<size_t>(k);
        out.l[at] = static_cast<float>((1.0 - w) * head.l[at] + w * loop.l[from]);
        out.r[at] = static_cast<float>((1.0 - w) * head.r[at] + w * loop.r[from]);
    }
    result.audio = std::move(out);
    return result;
}

}  // namespace za::music
