/*
 * Builds two test videos by composing one long ffmpeg filter graph as text and returns, with each,
 * who speaks when. Sound files come first among the inputs, then portraits, then rooms, and the
 * encoder appends a silent track last; the graph refers to inputs by these numbers, so the order
 * of adding them and the offsets from the first picture must change together. Still pictures are
 * turned into timed streams, people are overlaid on the room one after another, and the sounds are
 * mixed over the silence at the start times also recorded as turns.
 */
#include "testing/talk_scenes.hpp"

#include <fmt/format.h>

#include <string>

#include "testing/stand_in.hpp"

namespace testing_support::scenes {

namespace {

namespace fs = std::filesystem;

const fs::path kPortraits = "/usr/share/doc/opencv-doc/opencv4/html";
const fs::path kRooms = "/usr/share/doc/opencv-doc/examples/data";
const fs::path kRecorded = "/usr/share/pocketsphinx/test/data/librivox";
// A room behind the people: softened a little, still full of edges.
const std::string kRoom = "scale=1280:720:force_original_aspect_ratio=increase,crop=1280:720,boxblur=2:1";

// Repeats a picture's single frame endlessly, then cuts it to length: 6 seconds give 150 frames.
// Timestamps restart at zero, so t in later expressions counts from the start of the shot.
std::string held(double seconds) {
  return fmt::format("loop=-1:1:0,fps=25,trim=duration={},setpts=PTS-STARTPTS", seconds);
}

// How long a sound file lasts.
std::uint64_t length_ms(const fs::path& file) {
  const auto out = run_tool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()});
  // ffprobe answers in seconds, and fractions of a millisecond are dropped: "2.5" becomes 2500.
  // Empty output counts as 0, since stod would throw on it.
  return static_cast<std::uint64_t>(std::stod(out.stdout_bytes.empty() ? "0" : out.stdout_bytes) * 1000);
}

// Labels for the outputs of a split: "pa" and 3 give [pa0][pa1][pa2].
std::string outlets(const char* name, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("[{}{}]", name, i);
  return out;
}

// The sounds of the first inputs laid at `starts` over the quiet of input `quiet`, into [a].
std::string mixed(const std::vector<std::uint64_t>& starts, std::size_t quiet) {
  std::string graph, mix;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // Sound i has to be input i, which is why callers add the sounds before the pictures. adelay
    // takes milliseconds, as `starts` holds them.
    graph += fmt::format("[{}]aresample=22050,adelay={}[t{}];", i, starts[i], i);
    mix += fmt::format("[t{}]", i);
  }
  // The silence is one input more, hence the + 1. normalize=0 keeps each voice at its own level;
  // otherwise amix would turn it down according to the number of inputs.
  return graph + fmt::format("{}[{}]amix=inputs={}:duration=longest:normalize=0[a]", mix, quiet, starts.size() + 1);
}

// The quiet comes last among the inputs.
void encode(std::vector<std::string> args, const std::string& graph, int seconds, const fs::path& out) {
  // Takes the next free input number, which must be the `quiet` given to mixed(). The graph has to
  // end in [v] and [a], as both are mapped below.
  args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("anullsrc=r=22050:cl=mono:d={}", seconds)});
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]", "-map", "[a]", "-t", std::to_string(seconds), "-c:v",
                           "libx264", "-preset", "ultrafast", "-c:a", "aac", out.string()});
  ffmpeg(std::move(args));
}

// One of two people side by side: where their jaw (lower lip and chin) is in
// the portrait scaled 600 high, how tall they are on screen and where.
struct Sitter {
  char who;
  int jaw_x, jaw_y, jaw_width, jaw_height;
  int height, x, y;
};
// At rest both pictures end at the frame's lower edge: 200 + 520 and 250 + 470 are both 720.
const Sitter kSitters[] = {{'a', 165, 362, 110, 90, 520, 70, 200}, {'b', 235, 328, 100, 80, 470, 740, 250}};
// Who says which recorded sentence, in turn.
const std::pair<char, const char*> kSentences[] = {
    {'a', "sense_and_sensibility_01_austen_64kb-0870"}, {'b', "sense_and_sensibility_01_austen_64kb-0880"},
    {'a', "sense_and_sensibility_01_austen_64kb-0890"}, {'b', "sense_and_sensibility_01_austen_64kb-0920"},
    {'a', "sense_and_sensibility_01_austen_64kb-0930"}, {'b', "sense_and_sensibility_01_austen_64kb-0890"},
};
// Has to hold the six sentences with the lead and gaps between them, because encode() cuts the
// video here.
constexpr int kTurnsSeconds = 36;

// One shot of the talk with cuts: the room and who is on screen, how tall (an
// expression of the shot's time t) and where their picture's top left corner is.
struct Person {
  char who;
  // ffmpeg expressions put into the graph between quotes; t is the time within the shot.
  std::string height, x, y;
};
struct Shot {
  double seconds;
  // 'a' is home.jpg and 'b' building.jpg; the letter also becomes part of the filter label.
  char room;
  std::vector<Person> people;
};
// The seconds add up to 56, which kCutsSeconds must match.
const std::vector<Shot> kShots = {
    {6, 'a', {{'a', "520", "-60+100*t", "120"}}},
    {5, 'b', {{'b', "440+30*t", "760-90*t", "220-15*t"}}},
    {6, 'a', {{'a', "480", "820-110*t", "200"}}},
    {6, 'b', {{'a', "440", "60+20*t", "240"}, {'b', "330", "860-20*t", "330"}}},
    {5, 'b', {{'b', "500", "100+110*t", "180"}}},
    {6, 'a', {{'a', "420+25*t", "400+60*sin(t)", "200-12*t"}}},
    {6, 'b', {{'b', "520", "850-120*t", "150"}}},
    {5, 'a', {{'a', "500", "200+120*t", "150"}}},
    {5, 'b', {{'b', "480", "300+60*sin(t)", "200"}}},
    {6, 'a', {{'a', "500", "750-100*t", "180"}}},
};
// Line i starts at 500 + 4000 * i ms, so the last of the fourteen starts at 52500, inside the 56
// seconds.
const std::vector<const char*> kLines = {
    "Welcome to the morning garden show.",   "Today we plant tomatoes in the sun.",
    "Water the roots early in the morning.", "Today we plant tomatoes in the sun.",
    "Pull the weeds before they grow tall.", "Water the roots early in the morning.",
    "Today we plant tomatoes in the sun.",   "Pick the beans when they are green.",
    "Today we plant tomatoes in the sun.",   "Water the roots early in the morning.",
    "Keep the birds away from the berries.", "Today we plant tomatoes in the sun.",
    "Water the roots early in the morning.", "Thanks for watching the garden show.",
};
constexpr int kCutsSeconds = 56;

}  // namespace

fs::path portrait(char who) { return kPortraits / (who == 'a' ? "230501201_1.jpg" : "227943776_1.jpg"); }

Scene two_people_taking_turns(const fs::path& dir) {
  Scene scene{dir / "two-people.mp4", 1280, 720, kTurnsSeconds * 1000, {}};
  std::vector<std::string> args;
  std::vector<std::uint64_t> starts;
  std::uint64_t at = 600;
  for (const auto& [who, name] : kSentences) {
    const fs::path file = kRecorded / (std::string(name) + ".wav");
    const std::uint64_t length = length_ms(file);
    scene.turns.push_back({who, at, at + length});
    starts.push_back(at);
    args.insert(args.end(), {"-i", file.string()});
    // A pause of 700 ms keeps turns apart: after a sentence of 5000 ms from 600, the next starts
    // at 6300.
    at += length + 700;
  }
  // With six sentences the portraits are inputs 6 and 7, the room 8 and the silence 9.
  const std::size_t first_picture = starts.size();
  for (const auto& s : kSitters) args.insert(args.end(), {"-i", portrait(s.who).string()});
  args.insert(args.end(), {"-i", (kRooms / "building.jpg").string()});
  std::string graph = fmt::format("[{}]{},{}[s0];", first_picture + 2, kRoom, held(kTurnsSeconds));
  for (std::size_t k = 0; k < 2; ++k) {
    const Sitter& s = kSitters[k];
    // While speaking, the jaw drops a little, unevenly, and the head sways, nods and leans in.
    std::string speaking = "0";
    // Sums to 1 during this person's turns and 0 elsewhere, since turns never overlap; multiplying
    // a movement by it stops that movement while the other speaks.
    for (const auto& t : scene.turns)
      if (t.who == s.who) speaking += fmt::format("+between(t,{:.2f},{:.2f})", t.start_ms / 1000.0, t.end_ms / 1000.0);
    // The portrait is split so that a crop of the jaw can be laid back over it, up to 6 pixels
    // lower; when silent it lands exactly where it was cut. Height then varies by 3 percent, 504.4
    // to 535.6 for 520, and the head is laid on [s0] or [s1] to give the next layer.
    graph += fmt::format(
        "[{}]scale=-2:600,{},split[p{}][q{}];[q{}]crop={}:{}:{}:{}[j{}];"
        "[p{}][j{}]overlay=x={}:y='{}+6*({})*abs(sin(2*PI*3.7*t)*sin(2*PI*1.3*t+1))':eval=frame,"
        "scale=w=-2:h='{}*(1+0.03*({})*sin(2*PI*0.5*t))':eval=frame[f{}];"
        "[s{}][f{}]overlay=x='{}+14*({})*sin(2*PI*0.6*t)':y='{}+8*({})*sin(2*PI*1.1*t)':eval=frame:shortest=1[s{}];",
        first_picture + k, held(kTurnsSeconds), k, k, k, s.jaw_width, s.jaw_height, s.jaw_x, s.jaw_y, k, k, k,
        s.jaw_x, s.jaw_y, speaking, s.height, speaking, k, k, k, s.x, speaking, s.y, speaking, k + 1);
  }
  graph += "[s2]setsar=1,format=yuv420p[v];" + mixed(starts, first_picture + 3);
  encode(std::move(args), graph, kTurnsSeconds, scene.video);
  return scene;
}

Scene talk_with_cuts(const fs::path& dir) {
  Scene scene{dir / "talk.mp4", 1280, 720, kCutsSeconds * 1000, {}};
  std::vector<std::string> args;
  std::vector<std::uint64_t> starts;
  for (std::size_t i = 0; i < kLines.size(); ++i) {
    const fs::path wav = dir / fmt::format("line{}.wav", i);
    run_tool("espeak-ng", {"-v", "en-us", "-s", "160", "-w", wav.string(), kLines[i]});
    const std::uint64_t start = 500 + 4000 * i;
    // Given to whoever is on screen as it starts.
    double shot_end = 0;
    char who = 'a';
    // Adds up shot lengths until one ends after the line's start: 8500 ms is past 6 s but before
    // 11 s, so the second shot's 'b' gets it. With two on screen the first listed speaks.
    for (const auto& s : kShots)
      if ((shot_end += s.seconds) * 1000 > static_cast<double>(start)) {
        who = s.people.front().who;
        break;
      }
    scene.turns.push_back({who, start, start + length_ms(wav)});
    starts.push_back(start);
    args.insert(args.end(), {"-i", wav.string()});
  }
  const std::size_t first_picture = starts.size();
  args.insert(args.end(), {"-i", portrait('a').string(), "-i", portrait('b').string(), "-i",
                           (kRooms / "home.jpg").string(), "-i", (kRooms / "building.jpg").string()});
  // split must have exactly as many outputs as are used, because a label can be consumed once and
  // none may be left unconnected. Hence the count before the graph is written.
  std::size_t uses_a = 0, uses_b = 0, rooms_a = 0, rooms_b = 0;
  for (const auto& s : kShots) {
    (s.room == 'a' ? rooms_a : rooms_b)++;
    for (const auto& p : s.people) (p.who == 'a' ? uses_a : uses_b)++;
  }
  // Each picture made once, then repeated for each shot.
  std::string graph = fmt::format("[{}]scale=-2:600,split={}{};[{}]scale=-2:600,split={}{};[{}]{},split={}{};[{}]{},split={}{};",
                                  first_picture, uses_a, outlets("pa", uses_a), first_picture + 1, uses_b,
                                  outlets("pb", uses_b), first_picture + 2, kRoom, rooms_a, outlets("ga", rooms_a),
                                  first_picture + 3, kRoom, rooms_b, outlets("gb", rooms_b));
  std::size_t next_a = 0, next_b = 0, next_ga = 0, next_gb = 0;
  for (std::size_t i = 0; i < kShots.size(); ++i) {
    const Shot& s = kShots[i];
    std::string below = fmt::format("s{}_0", i);
    // The counters hand out each split copy once, in shot order, matching the counts above.
    graph += fmt::format("[g{}{}]{}[{}];", s.room, s.room == 'a' ? next_ga++ : next_gb++, held(s.seconds), below);
    for (std::size_t k = 0; k < s.people.size(); ++k) {
      const Person& p = s.people[k];
      const std::string above = fmt::format("s{}_{}", i, k + 1);
      // In the second shot 440+30*t grows from 440 towards 590 over 5 seconds; eval=frame makes
      // scale work it out again for each frame, and w=-2 keeps the proportions with an even width.
      graph += fmt::format("[p{}{}]{},scale=w=-2:h='{}':eval=frame[f{}_{}];", p.who, p.who == 'a' ? next_a++ : next_b++,
                           held(s.seconds), p.height, i, k);
      graph += fmt::format("[{}][f{}_{}]overlay=x='{}':y='{}':eval=frame:shortest=1[{}];", below, i, k, p.x, p.y, above);
      below = above;
    }
    // concat needs its segments to agree in size and pixel aspect, so each shot is brought to the
    // same form first.
    graph += fmt::format("[{}]setsar=1,format=yuv420p[v{}];", below, i);
  }
  for (std::size_t i = 0; i < kShots.size(); ++i) graph += fmt::format("[v{}]", i);
  // Two portraits and two rooms follow the sounds, so the silence is at first_picture + 4.
  graph += fmt::format("concat=n={}:v=1:a=0[v];", kShots.size()) + mixed(starts, first_picture + 4);
  encode(std::move(args), graph, kCutsSeconds, scene.video);
  return scene;
}

}  // namespace testing_support::scenes
