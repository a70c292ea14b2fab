// The talk the benchmarks run the engine on, made once and kept in the
// temporary folder: a face photo panned across a blurred copy of itself,
// speech from espeak-ng (a known script, several voices) and, where
// pocketsphinx-testdata is installed, its recorded sentences in turns.
#pragma once

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common.hpp"
#include "util/atomic_file.hpp"

namespace bench {

// Builds a test talk of a given length along with the list of words spoken in it. make_talk joins
// synthesized and recorded sentences into one PCM string, noting their words as it goes, then adds
// noise, draws two still layers and has ffmpeg encode the lot. Everything in that string is mono
// signed 16-bit at this rate, so a second is 32,000 bytes and the byte arithmetic below depends on
// it. A finished talk is read back from its folder instead of being made again.
inline constexpr std::uint32_t kRate = 16000;
inline constexpr const char* kPhoto = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
inline constexpr const char* kRecorded = "/usr/share/pocketsphinx/test/data/librivox";
// Bumped whenever the talk is made differently, so a kept one is made again.
inline constexpr int kTalkVersion = 3;

// The script espeak-ng reads, one sentence at a time, in turn.
inline constexpr const char* kScript[] = {
    "Good morning everyone and thank you for coming to this talk about our city and its river.",
    "When I first moved here the river was brown and nobody wanted to walk along its banks.",
    "Today you can see families riding their bikes on the new path every weekend.",
    "The change did not happen by accident and it did not happen quickly.",
    "It took ten years of careful planning and a great deal of patience from many people.",
    "The first step was simply to measure how dirty the water really was.",
    "We asked students from the local school to collect samples every week.",
    "They learned about science and we learned about our river at the same time.",
    "After two years we had a clear picture of where the trouble came from.",
    "Most of the dirt came from old pipes that carried rain water from the streets.",
    "Fixing those pipes was expensive but the council agreed that it was worth it.",
    "We also planted thousands of trees along both sides of the water.",
    "Trees hold the soil in place and give shade to the fish in the summer.",
    "Some people worried that the work would close their shops for months.",
    "So we talked with every shop owner before a single road was opened.",
    "We found ways to keep the doors open and the customers coming in.",
    "The best moment for me came on a quiet evening in the spring.",
    "A little girl ran up to me and said she had seen a fish jump out of the water.",
    "Her father told me that he had never seen a fish there in his whole life.",
    "That is when I knew that the hard work had really made a difference.",
    "Of course there is still a lot left to do in the years ahead.",
    "The river floods every few winters and the water comes into some houses.",
    "We are building green spaces that can hold the water when it rises.",
    "These parks will be dry most of the year and people can play in them.",
    "When the big storms come they will fill up like a sponge and protect the homes.",
    "None of this would be possible without the help of volunteers.",
    "Every month more than a hundred people come out to clean the banks.",
    "They pick up bottles and bags and sometimes very strange things.",
    "Last year someone found an old piano sitting in the shallow water.",
    "We still do not know how it got there or who it belonged to.",
    "I want to finish by asking each of you to visit the river this week.",
    "Walk along the path and listen to the birds and watch the water move.",
    "Then tell your friends what you saw and bring them with you next time.",
    "Thank you very much for listening and I am happy to answer your questions.",
};

// Passed to espeak-ng as -v, -s (words per minute) and -p (pitch); make_talk moves to the next
// entry of kVoices every turn.
struct Voice {
  const char* name;
  int speed, pitch;
};
inline constexpr Voice kVoices[] = {{"en-us", 160, 50}, {"en-gb", 150, 40}, {"en-us", 175, 65}, {"en-gb-x-rp", 165, 55}};

// Splits on everything but letters and apostrophes and lowercases the rest: "Don't stop-now" gives
// don't, stop, now. Digits are dropped, so a number leaves no word.
inline std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    // The cast matters because std::isalpha is undefined for negative values, which a plain char
    // can hold.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      // A moved-from string has unspecified contents, so it is emptied before the next word
      // starts.
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}


// Decodes the first audio stream to headerless samples on standard output, resampled to kRate, so
// that results from different sources can be appended to one another directly.
inline std::string mono_samples(const std::filesystem::path& file) {
  return run("ffmpeg", {"-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac", "1", "-ar",
                        std::to_string(kRate), "-f", "s16le", "-"})
      .stdout_bytes;
}

// words holds spoken + recorded entries, since make_talk raises one of the two counts for every
// word it appends.
struct Talk {
  std::filesystem::path video;
  std::vector<std::string> words;  // what it says, in order
  std::size_t spoken = 0, recorded = 0;
};

struct Recorded {
  std::filesystem::path file;
  std::string text;
};

// Without a transcription file the stream fails to open, the loop does not run and the list is
// empty; make_talk then uses synthesized speech alone.
inline std::vector<Recorded> recorded_sentences() {
  std::vector<Recorded> out;
  std::ifstream in(std::filesystem::path(kRecorded) / "transcription");
  for (std::string line; std::getline(in, line);) {
    // "<s> words </s> (file-id)"
    auto open = line.rfind('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::string text = line.substr(0, open);
    for (const char* mark : {"<s>", "</s>"})
      if (auto at = text.find(mark); at != std::string::npos) text.erase(at, std::string_view(mark).size());
    // The id inside the last parentheses names the audio: "<s> go on </s> (abc-1)" gives the text
    // "go on" and the file abc-1.wav.
    std::filesystem::path file = std::filesystem::path(kRecorded) / (line.substr(open + 1, close - open - 1) + ".wav");
    if (std::filesystem::exists(file)) out.push_back({file, std::string(util::trim(text))});
  }
  return out;
}

// The cast drops any fraction of a sample before doubling, so the byte count stays even and later
// samples keep their alignment; 1.0 s adds 32,000 bytes.
inline void add_silence(std::string& pcm, double seconds) {
  pcm.append(static_cast<std::size_t>(seconds * kRate) * 2, '\0');
}

// Reuse is decided by the two files existing, not by the length asked for; kept_talk puts the
// length and version in the folder name so that different talks do not meet.
inline Talk make_talk(const std::filesystem::path& folder, std::uint64_t seconds) {
  Talk talk{folder / "talk.mp4"};
  const std::filesystem::path words_file = folder / "words.txt";
  if (std::filesystem::exists(talk.video) && std::filesystem::exists(words_file)) {
    // The word file starts with the two counts, followed by one word per line. Words contain no
    // whitespace, so extraction with >> restores them exactly.
    std::ifstream in(words_file);
    in >> talk.spoken >> talk.recorded;
    for (std::string w; in >> w;) talk.words.push_back(w);
    return talk;
  }
  std::filesystem::create_directories(folder);
  std::fprintf(stderr, "making a %llu-second talk in %s ...\n", static_cast<unsigned long long>(seconds),
               folder.c_str());
  const auto recorded = recorded_sentences();
  const std::size_t limit = static_cast<std::size_t>(seconds) * kRate * 2;
  std::string pcm;
  add_silence(pcm, 1.0);
  const std::filesystem::path spoken_wav = folder / "spoken.wav";
  std::size_t sentence = 0, turn = 0;
  for (;; ++turn) {
    // A turn: three sentences in one voice, then a recorded sentence.
    const Voice& voice = kVoices[turn % std::size(kVoices)];
    std::string text;
    // sentence keeps counting across turns and wraps round the 34 lines: turn 11 reads the last
    // line, then the first two again.
    for (int k = 0; k < 3; ++k) text += std::string(kScript[sentence++ % std::size(kScript)]) + " ";
    run("espeak-ng", {"-v", voice.name, "-s", std::to_string(voice.speed), "-p", std::to_string(voice.pitch), "-w",
                      spoken_wav.string(), text});
    std::string spoken = mono_samples(spoken_wav);
    std::string heard;
    if (!recorded.empty()) heard = mono_samples(recorded[turn % recorded.size()].file);
    // The 3 seconds of margin cover the pauses of a turn, at most 1.2 + 0.8. A turn that would not
    // fit is dropped whole, before its words are listed, so the list matches the audio.
    if (pcm.size() + spoken.size() + heard.size() + 3 * kRate * 2 > limit) break;
    pcm += spoken;
    for (auto& w : words_of(text)) talk.words.push_back(w), ++talk.spoken;
    add_silence(pcm, 0.6 + 0.2 * static_cast<double>(turn % 4));
    if (!heard.empty()) {
      pcm += heard;
      for (auto& w : words_of(recorded[turn % recorded.size()].text)) talk.words.push_back(w), ++talk.recorded;
      add_silence(pcm, 0.8);
    }
  }
  std::filesystem::remove(spoken_wav);
  // Pads the remainder with silence to the exact length.
  pcm.resize(limit, '\0');
  // A faint noise floor, as a room has.
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same noise on every run.
    // The shift keeps the top six bits, 0 to 63.
    seed = seed * 1664525u + 1013904223u;
    const int noise = static_cast<int>(seed >> 26) - 32;  // within ±32
    // Joins the low and high byte; the unsigned casts stop sign extension and the int16 cast
    // restores the sign, so FE FF reads as -2.
    int v = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[i]) | (static_cast<unsigned char>(pcm[i + 1]) << 8));
    // Without the clamp, 32760 + 31 would wrap to a loud negative sample when split back into
    // bytes.
    v = std::clamp(v + noise, -32768, 32767);
    pcm[i] = static_cast<char>(v & 0xff);
    pcm[i + 1] = static_cast<char>((v >> 8) & 0xff);
  }
  const std::filesystem::path speech = folder / "speech.raw";
  if (auto written = util::write_atomically(speech, pcm); !written) die("could not write " + speech.string());
  // The still layers drawn once; each frame only places the photo and adds grain.
  const std::filesystem::path back = folder / "back.png", front = folder / "front.png";
  // Square pixels, as a camera's or a screen's recording has: the photo is
  // stretched to 16:9, and scale alone would keep its shape in the pixels'.
  run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", kPhoto, "-vf",
                 "scale=1920:1080,setsar=1,boxblur=20:2,eq=brightness=-0.12", back.string()});
  // A width of -2 keeps the photo's proportions and rounds to an even number.
  run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", kPhoto, "-vf", "scale=-2:720,setsar=1", front.string()});
  // The photo sweeps the free width every 40 s: centred at t=0, at the right edge at t=10, at the
  // left at t=30. Vertically it moves 60 pixels either side of centre, every 17 s.
  const std::string picture =
      "[0:v][1:v]overlay=x='(W-w)/2+(W-w)/2*sin(2*PI*t/40)':y='(H-h)/2+60*sin(2*PI*t/17)',"
      "noise=alls=5:allf=t,format=yuv420p[v]";
  const std::filesystem::path partial = folder / "talk.partial.mp4";
  // Looped stills have no end of their own, so -t sets where the output stops.
  run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-loop", "1", "-framerate", "30", "-i", back.string(), "-loop", "1",
                 "-framerate", "30", "-i", front.string(), "-f", "s16le", "-ar", std::to_string(kRate), "-ac", "1",
                 "-i", speech.string(), "-filter_complex", picture, "-map", "[v]", "-map", "2:a", "-t",
                 std::to_string(seconds), "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-g", "60", "-c:a",
                 "aac", "-b:a", "128k", "-ar", "48000", "-ac", "2", "-movflags", "+faststart", partial.string()});
  std::filesystem::remove(back);
  std::filesystem::remove(front);
  std::filesystem::remove(speech);
  // The final name appears once encoding is over, so an interrupted encode is not mistaken for a
  // talk.
  std::filesystem::rename(partial, talk.video);
  std::string listed = fmt::format("{} {}\n", talk.spoken, talk.recorded);
  for (const auto& w : talk.words) listed += w + "\n";
  // Written last: until this file exists, the check at the top makes the talk again.
  if (auto written = util::write_atomically(words_file, listed); !written) die("could not write " + words_file.string());
  return talk;
}


// The talk of this length, made on first use.
inline Talk kept_talk(std::uint64_t seconds) {
  if (!std::filesystem::exists(kPhoto)) die(std::string("the face photo is missing: ") + kPhoto + " (opencv-doc)");
  return make_talk(std::filesystem::temp_directory_path() / "tolvo-bench-pipeline" /
                       fmt::format("talk-{}s-v{}", seconds, kTalkVersion),
                   seconds);
}

}  // namespace bench
