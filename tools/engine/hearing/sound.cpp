/*
 * Measures sound and writes the ffmpeg filter text that shapes it in a render. SoundReading builds
 * a peak outline and onset times from raw samples: take() joins bytes into samples, each sample
 * feeds both an outline bucket and a 10 ms frame, and finish() comes last to flush the open
 * bucket. For a render, speech_levels() reads loudness through ffmpeg, speaking_stretches() places
 * it on the clip's timeline, and sound_mix() ducks the music under whatever stretches its callback
 * returns. piece_sound_of() reads a piece's own sound settings, which detached_chain() turns into
 * a filter chain.
 */
#include "hearing/sound.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "clip/clip.hpp"
#include "common/time_text.hpp"
#include "common/tools.hpp"

namespace tolvo {

namespace fs = std::filesystem;

namespace {

// Onsets: a frame louder than this many times the recent average, above a
// floor that silence and hiss stay under, at least this far from the last.
constexpr double kRise = 4.0;
// An amplitude of 0.02 squared, 0.0004, because end_frame() compares mean squares and takes no
// root.
constexpr double kFloor = 0.02 * 0.02;  // mean square of a quiet signal
constexpr std::uint64_t kGapFrames = 10;  // 100 ms

double rounded(double v) { return std::round(v * 10000.0) / 10000.0; }

}  // namespace

SoundReading::SoundReading(std::uint64_t expected_ms) {
  const std::uint64_t expected = expected_ms * (kRate / 1000);
  // Rounded up so that a sound of the expected length fits in kMostPeaks: 60,000 ms is 480,000
  // samples, so 480 per peak. The lower bound of 80 samples (10 ms) covers short sounds and an
  // unknown length of 0.
  bucket_ = std::max<std::uint64_t>(kRate / 100, (expected + kMostPeaks - 1) / kMostPeaks);
}

void SoundReading::take(std::string_view bytes) {
  std::size_t i = 0;
  // A byte left over from the last piece is the low half of a sample, and this piece's first byte
  // is its high half. An empty piece leaves it waiting.
  if (has_odd_byte_ && !bytes.empty()) {
    // The cast to unsigned char matters: a negative char would be sign-extended and spoil the
    // other bits of the sample.
    sample(static_cast<std::int16_t>(odd_byte_ | (static_cast<unsigned char>(bytes[0]) << 8)));
    has_odd_byte_ = false;
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2)
    sample(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  if (i < bytes.size()) {
    odd_byte_ = static_cast<unsigned char>(bytes[i]);
    has_odd_byte_ = true;
  }
}

void SoundReading::sample(std::int16_t value) {
  const double v = static_cast<double>(value) / 32768.0;
  bucket_max_ = std::max(bucket_max_, std::fabs(v));
  // The count goes back to 0 after push_peak(), so when that call doubles bucket_ the next bucket
  // starts whole at the new size.
  if (++in_bucket_ == bucket_) {
    push_peak(bucket_max_);
    in_bucket_ = 0;
    bucket_max_ = 0;
  }
  frame_energy_ += v * v;
  if (++in_frame_ == kFrame) end_frame();
}

void SoundReading::push_peak(double value) {
  peaks_.push_back(rounded(value));
  // A sound longer than told: fold pairs so the outline stays bounded.
  if (peaks_.size() >= 2 * kMostPeaks) {
    // At 2000 peaks each pair becomes its louder half, leaving 1000, and bucket_ doubles so that
    // later peaks cover the same time as the folded ones. With an unknown length this first
    // happens at 20 s, going from 10 ms to 20 ms per peak. Writing in place works because entry i
    // is read from 2i and 2i + 1, never behind the write.
    for (std::size_t i = 0; i < kMostPeaks; ++i) peaks_[i] = std::max(peaks_[2 * i], peaks_[2 * i + 1]);
    peaks_.resize(kMostPeaks);
    bucket_ *= 2;
  }
}

void SoundReading::end_frame() {
  const double energy = frame_energy_ / static_cast<double>(kFrame);
  // The average covers the frames before this one, up to 50 of them, as the current energy is
  // added only further down. With no history it is 0, so a loud first frame counts as an onset.
  const double average = history_.empty() ? 0.0 : history_sum_ / static_cast<double>(history_.size());
  // With an average of 0.001 a frame needs more than 0.004 to count. any_onset_ lets an onset in
  // the first ten frames through, which the distance from the initial last_onset_frame_ of 0 would
  // otherwise block.
  if (energy > kFloor && energy > kRise * average && (!any_onset_ || frames_ - last_onset_frame_ >= kGapFrames)) {
    beats_.push_back(frames_ * 10);
    last_onset_frame_ = frames_;
    any_onset_ = true;
  }
  history_.push_back(energy);
  history_sum_ += energy;
  if (history_.size() > kHistory) {
    // The sum follows the queue, so the average costs the same for each frame and needs no pass
    // over the history.
    history_sum_ -= history_.front();
    history_.pop_front();
  }
  ++frames_;
  in_frame_ = 0;
  frame_energy_ = 0;
}

void SoundReading::finish() {
  // The last bucket is usually part full. Its peak is kept, so the end of the sound is not lost
  // from the outline.
  if (in_bucket_ > 0) push_peak(bucket_max_);
  in_bucket_ = 0;
  bucket_max_ = 0;
}

// ---- Levels of the sounds under the speech in a render ----

namespace {

constexpr double kLowestPointDb = -60, kHighestPointDb = 12;
constexpr std::size_t kMostPoints = 64;
constexpr double kSpeakingDb = -35;
constexpr double kDuckGain = 0.251189;  // -12 dB
constexpr std::uint32_t kLevelRate = 8000;
// A filter graph is one argument of ffmpeg's: past this many stretches the
// shortest gaps between them are closed.
constexpr std::size_t kMostStretches = 1000;

std::string decimal(double v) { return fmt::format("{:.6f}", v); }

}  // namespace

std::string envelope_filter(const std::vector<GainPoint>& points, double from_ms) {
  std::vector<std::pair<double, double>> kept;  // file ms, dB
  for (const auto& p : points) {
    if (!p.at_ms || !p.gain_db) continue;
    const double a = *p.at_ms, d = std::clamp(*p.gain_db, kLowestPointDb, kHighestPointDb);
    // A later point at the same time replaces the earlier one. Two points at one time would make
    // the slope below divide by zero.
    auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == a; });
    if (same != kept.end())
      same->second = d;
    else
      kept.emplace_back(a, d);
  }
  if (kept.empty()) return "";
  std::stable_sort(kept.begin(), kept.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  // Cut after sorting, so the 64 earliest in file time stay, whatever order they were given in.
  if (kept.size() > kMostPoints) kept.resize(kMostPoints);
  // The file time in seconds; the level built from the last point back.
  const std::string file_t = fmt::format("(t+{})", decimal(from_ms / 1000));
  std::string level = decimal(kept.back().second);
  // Each step wraps the expression so far as its "else", so the finished text tests the earliest
  // times first. Points at 0 ms with 0 dB and 1000 ms with -6 dB give 0 + (-6) * (T - 0) / 1
  // before 1 s, which is -3 dB at half a second, and -6 dB from there on.
  for (std::size_t i = kept.size() - 1; i >= 1; --i) {
    const auto [x0, d0] = kept[i - 1];
    const auto [x1, d1] = kept[i];
    level = fmt::format("if(lt({0},{1}),{2}+({3})*({0}-{4})/{5},{6})", file_t, decimal(x1 / 1000), decimal(d0),
                        decimal(d1 - d0), decimal(x0 / 1000), decimal((x1 - x0) / 1000), level);
  }
  level = fmt::format("if(lt({},{}),{},{})", file_t, decimal(kept.front().first / 1000), decimal(kept.front().second), level);
  // Turns dB into a factor: -6 dB is about 0.5. eval=frame has ffmpeg work the expression out
  // again for each frame instead of once, and the quotes keep its commas from ending the filter.
  return fmt::format("volume='pow(10,({})/20)':eval=frame", level);
}

std::vector<double> window_levels_db(std::string_view pcm, std::size_t per_window) {
  const std::size_t samples = pcm.size() / 2;
  std::vector<double> levels;
  if (per_window == 0) return levels;
  for (std::size_t start = 0; start < samples; start += per_window) {
    const std::size_t end = std::min(samples, start + per_window);
    double sum = 0;
    for (std::size_t k = start; k < end; ++k) {
      std::int16_t s;
      // Copied with memcpy because the bytes of a string view need not be aligned for a 16-bit
      // read.
      std::memcpy(&s, pcm.data() + 2 * k, 2);
      const double v = static_cast<double>(s) / 32768.0;
      sum += v * v;
    }
    const double rms = std::sqrt(sum / static_cast<double>(end - start));
    // Digital silence has no logarithm, so it is set to the floor of -100. A steady amplitude of
    // 0.5 gives about -6 dB.
    levels.push_back(rms > 0 ? std::max(-100.0, 20 * std::log10(rms)) : -100.0);
  }
  return levels;
}

std::vector<double> speech_levels(const std::filesystem::path& ffmpeg, const std::string& recording,
                                  std::uint64_t from_ms, std::uint64_t to_ms) {
  if (to_ms <= from_ms) return {};
  auto pcm = run_tool(ffmpeg, {"-nostdin", "-v", "error", "-ss", fmt::format("{:.3f}", from_ms / 1000.0), "-to",
                               fmt::format("{:.3f}", to_ms / 1000.0), "-i", tool_input(recording), "-map", "0:a:0", "-ac", "1", "-ar",
                               std::to_string(kLevelRate), "-f", "s16le", "-"});
  if (!pcm) return {};
  // 8000 samples a second over 100 ms makes 800 samples per window.
  return window_levels_db(*pcm, kLevelRate * kSpeechWindowMs / 1000);
}

// Walks each piece in 100 ms steps of clip time and looks up the level at the matching source
// time. With levels from 9000, a piece at clip 2000 and source 10000 at speed 2 has its step at
// 300 ms fall on source 10600, window 16, and marks 2300 to 2400. `file` is not looked at here, so
// the levels must come from the sound the pieces play.
std::vector<Stretch> speaking_stretches(const std::vector<double>& levels, std::uint64_t levels_from_ms,
                                        const std::vector<SpokenPiece>& pieces) {
  std::vector<Stretch> marked;
  for (const auto& piece : pieces) {
    const double speed = piece.speed > 0 ? piece.speed : 1;
    for (std::uint64_t at = 0; at < piece.length_ms; at += kSpeechWindowMs) {
      const double source = static_cast<double>(piece.source_start_ms) + static_cast<double>(at) * speed;
      // Must come before the cast below, since turning a negative double into an unsigned index is
      // undefined.
      if (source < static_cast<double>(levels_from_ms)) continue;
      const auto window = static_cast<std::size_t>((source - static_cast<double>(levels_from_ms)) / kSpeechWindowMs);
      if (window >= levels.size() || !(levels[window] > kSpeakingDb)) continue;
      marked.push_back({piece.clip_start_ms + at, piece.clip_start_ms + std::min(piece.length_ms, at + kSpeechWindowMs)});
    }
  }
  return joined_stretches(std::move(marked));
}

std::vector<Stretch> joined_stretches(std::vector<Stretch> marked) {
  // The single pass below compares each stretch with the last joined one only, which needs them in
  // order of start.
  std::sort(marked.begin(), marked.end(), [](const Stretch& a, const Stretch& b) { return a.start_ms < b.start_ms; });
  std::vector<Stretch> joined;
  for (const auto& m : marked) {
    if (!joined.empty() && m.start_ms <= joined.back().end_ms)
      joined.back().end_ms = std::max(joined.back().end_ms, m.end_ms);
    else
      joined.push_back(m);
  }
  // `shortest` is the stretch to the right of the smallest gap, which is why it starts at 1.
  // Closing the gap counts it as speech, so the music stays low through it. On a tie the earliest
  // gap is closed.
  while (joined.size() > kMostStretches) {
    std::size_t shortest = 1;
    for (std::size_t i = 2; i < joined.size(); ++i)
      if (joined[i].start_ms - joined[i - 1].end_ms < joined[shortest].start_ms - joined[shortest - 1].end_ms) shortest = i;
    joined[shortest - 1].end_ms = joined[shortest].end_ms;
    joined.erase(joined.begin() + static_cast<std::ptrdiff_t>(shortest));
  }
  return joined;
}

std::string ducking_filter(const std::vector<Stretch>& speaking) {
  if (speaking.empty()) return "";
  std::string any;
  for (const auto& s : speaking) {
    if (!any.empty()) any += '+';
    // Each term is 1 inside its stretch and 0 outside, the end excluded, so the sum is non-zero
    // just where there is speech: 500 to 1200 ms becomes gte(t,0.500)*lt(t,1.200).
    any += fmt::format("gte(t,{:.3f})*lt(t,{:.3f})", s.start_ms / 1000.0, s.end_ms / 1000.0);
  }
  return fmt::format("volume='if({},{},1)':eval=frame", any, decimal(kDuckGain));
}

namespace {

// The bus a sound layer plays on.
const Level& bus_of(const Mix& mix, const std::optional<std::string>& kind) {
  // A layer with no kind counts as a voiceover, and a kind that is neither voiceover nor music
  // plays on the effects bus.
  if (!kind || kind == "voiceover") return mix.voiceover;
  return kind == "music" ? mix.music : mix.effects;
}

// The gain filter of a sound on a bus, fades included; none when muted.
std::optional<std::string> level_of(const Level& sound, const Level& bus, double own_db, double length_s) {
  if (bus.muted || sound.muted) return std::nullopt;
  // Gains in dB add up: -18 on a +3 bus gives -15. The sound's own gain comes in as own_db because
  // its default differs by caller, so `sound.gain_db` is not read here.
  const double db = own_db + bus.gain_db.value_or(0);
  std::string f = fmt::format("volume={:.3f}dB", db);
  const double in = sound.fade_in_ms.value_or(0) / 1000, out = sound.fade_out_ms.value_or(0) / 1000;
  if (in > 0) f += fmt::format(",afade=t=in:st=0:d={:.3f}", in);
  // A fade-out is placed back from the end: 2 s on a 10 s sound starts at 8. A length of 0 leaves
  // it out, as there is no end to count from.
  if (out > 0 && length_s > 0) f += fmt::format(",afade=t=out:st={:.3f}:d={:.3f}", std::max(0.0, length_s - out), out);
  return f;
}

}  // namespace

std::string sound_mix(const ClipDocument& doc, std::uint64_t total_ms, std::vector<std::string>& inputs,
                      const std::function<std::vector<Stretch>()>& speaking,
                      const std::function<bool(const std::string&)>& has_sound) {
  const Sound& audio = doc.audio;
  const Mix& mix = audio.mix;
  const double length_s = static_cast<double>(total_ms) / 1000;
  std::string graph;
  std::vector<std::string> parts;
  std::error_code ec;
  auto level = level_of(Level(), mix.speech, audio.speech_gain_db.value_or(0), 0);
  // Muted speech is silenced, not dropped: [s0] has to stay the first input of the mix, because
  // its length decides the mix's length.
  graph += fmt::format("[speech]{}[s0];", level.value_or("volume=0"));
  parts.push_back("[s0]");
  const Music music = audio.music.value_or(Music());
  if (music.path && fs::is_regular_file(*music.path, ec)) {
    if (auto l = level_of(music.level, mix.music, music.level.gain_db.value_or(-18), length_s)) {
      // Input 0 comes before this list, and each input here takes exactly four arguments, so with
      // eight already given the next is number 3. It must be worked out before the insert.
      const std::size_t index = 1 + inputs.size() / 4;
      inputs.insert(inputs.end(), {"-stream_loop", "-1", "-i", *music.path});
      std::string ducked;
      // speaking() is called only when the music is to be ducked and the speech can be heard.
      if (music.ducking.value_or(true) && !mix.speech.muted)
        if (auto d = ducking_filter(speaking()); !d.empty()) ducked = "," + d;
      graph += fmt::format("[{}:a]atrim=duration={:.3f},asetpts=PTS-STARTPTS,{}{}[m0];", index, length_s, *l, ducked);
      parts.push_back("[m0]");
    }
  }
  for (const auto& layer : audio.layers) {
    const double start = layer.range.start.number().value_or(0), end = layer.range.end.number().value_or(0);
    if (!layer.path || !fs::is_regular_file(*layer.path, ec) || end <= start || start < 0) continue;
    const double length = (end - start) / 1000;
    auto l = level_of(layer.level, bus_of(mix, layer.kind), layer.level.gain_db.value_or(0), length);
    // A muted layer leaves before its input is added, so no input is read without a chain using
    // it.
    if (!l) continue;
    const std::size_t index = 1 + inputs.size() / 4;
    // A loop count of 0 plays the file once, and the option keeps this input at four arguments,
    // which the numbering relies on.
    inputs.insert(inputs.end(), {"-stream_loop", "0", "-i", *layer.path});
    const double from_ms = std::max(0.0, layer.from_ms.value_or(0));
    std::string shaped = envelope_filter(layer.envelope, from_ms);
    if (!shaped.empty()) shaped = "," + shaped;
    // Resetting the timestamps makes fades and envelope count from the layer's start; adelay then
    // moves the result into place, so it has to come last. A layer from 5000 to 8000 with from_ms
    // 1200 reads 3 s from 1.2 s into its file and is delayed by 5000 ms.
    graph += fmt::format("[{}:a]atrim=start={:.3f}:duration={:.3f},asetpts=PTS-STARTPTS,{}{},adelay={}:all=1[l{}];", index,
                         from_ms / 1000, length, *l, shaped, static_cast<std::uint64_t>(start), parts.size());
    // Pushed after the chain is written, so both use the same parts.size() as label. The number
    // grows with each part, which keeps the labels unique.
    parts.push_back(fmt::format("[l{}]", parts.size()));
  }
  // Footage over the frame that keeps its sound plays it on the effects bus while it shows,
  // fading where the footage moves in or out, as the preview mixes it.
  for (const auto& o : doc.overlays) {
    const double start = o.range.start.number().value_or(0), end = o.range.end.number().value_or(0);
    // has_sound() is asked last, once the other conditions hold.
    if (o.kind != "video" || !o.keep_audio || !o.path || o.opacity.value_or(1) <= 0 || end <= start || start < 0 ||
        !fs::is_regular_file(*o.path, ec) || !has_sound(*o.path))
      continue;
    auto l = level_of(Level(), mix.effects, 0, 0);
    if (!l) continue;
    const double length = (end - start) / 1000;
    // At most half the time shown, so the fade in ends before the fade out starts: a motion of 800
    // ms on footage shown for 1000 ms is cut to 500.
    const double moving = std::min(std::max(0.0, o.motion_ms.number().value_or(0)), std::floor((end - start) / 2)) / 1000;
    auto moves = [](const std::optional<std::string>& side) { return side && *side != "none" && !side->empty(); };
    std::string fades;
    if (moving > 0 && moves(o.enter)) fades += fmt::format(",afade=t=in:st=0:d={:.3f}", moving);
    if (moving > 0 && moves(o.exit)) fades += fmt::format(",afade=t=out:st={:.3f}:d={:.3f}", length - moving, moving);
    const std::size_t index = 1 + inputs.size() / 4;
    const double from_ms = std::max(0.0, o.from_ms.value_or(0));
    // Here the seek is done on the input, so the chain below trims by duration alone, unlike the
    // layers' chain.
    inputs.insert(inputs.end(), {"-ss", fmt::format("{:.3f}", from_ms / 1000), "-i", *o.path});
    graph += fmt::format("[{}:a]atrim=duration={:.3f},asetpts=PTS-STARTPTS,{}{},adelay={}:all=1[l{}];", index, length, *l,
                         fades, static_cast<std::uint64_t>(start), parts.size());
    parts.push_back(fmt::format("[l{}]", parts.size()));
  }
  if (parts.size() == 1) return graph + "[s0]anull[ca];";
  std::string joined;
  for (const auto& p : parts) joined += p;
  // normalize=0 keeps each part at the gain it was given; amix would otherwise scale them down by
  // the number of inputs. duration=first ends the mix with the speech.
  return graph + fmt::format("{}amix=inputs={}:duration=first:normalize=0[ca];", joined, parts.size());
}

// A kind other than muted or detached gives the default, linked. For a detached sound, missing
// numbers read as 0 and negative fades become 0.
PieceSound piece_sound_of(const clip_model::Segment& piece, const std::string& recording) {
  const SegmentAudio& audio = piece.audio;
  if (audio.kind == "muted") return {PieceSound::Kind::muted};
  if (audio.kind != "detached") return {};
  PieceSound out{PieceSound::Kind::detached};
  // `file` stays "" when the media is the recording itself, which is how PieceSound names the
  // recording.
  if (auto media = audio.media.text(); media && *media != recording) out.file = *media;
  out.start_ms = audio.source.start.whole().value_or(0), out.end_ms = audio.source.end.whole().value_or(0);
  out.gain_db = audio.gain_db.number().value_or(0);
  out.fade_in_ms = std::max(0.0, audio.fade_in_ms.number().value_or(0));
  out.fade_out_ms = std::max(0.0, audio.fade_out_ms.number().value_or(0));
  return out;
}
std::string detached_chain(const PieceSound& sound, std::size_t input, std::uint64_t length_ms, double speech_gain_db) {
  // A stretch of 6000 ms in a 4000 ms piece is cut to 4000; one of 1500 ms plays whole and apad
  // fills the other 2500 with silence.
  const std::uint64_t plays = std::min(sound.end_ms - sound.start_ms, length_ms);
  // In floating point, so that taking the speech's gain back out never clips.
  std::string chain = fmt::format("[{}:a]atrim=duration={},asetpts=PTS-STARTPTS,aformat=sample_fmts=fltp,volume={:.3f}dB", input,
                                  seconds(plays), sound.gain_db - speech_gain_db);
  const double length_s = static_cast<double>(length_ms) / 1000;
  if (sound.fade_in_ms > 0) chain += fmt::format(",afade=t=in:st=0:d={:.3f}", std::min(sound.fade_in_ms / 1000, length_s));
  if (sound.fade_out_ms > 0) {
    const double d = std::min(sound.fade_out_ms / 1000, length_s);
    // Placed from the piece's end, not the stretch's: a 1 s fade on a 4 s piece starts at 3 s.
    chain += fmt::format(",afade=t=out:st={:.3f}:d={:.3f}", length_s - d, d);
  }
  return chain + fmt::format(",apad=whole_dur={}", seconds(length_ms));
}

}  // namespace tolvo
