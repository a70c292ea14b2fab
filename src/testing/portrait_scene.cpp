#include "testing/portrait_scene.hpp"

#include <fmt/format.h>

#include <map>

#include "testing/stand_in.hpp"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

const fs::path kPortraitDir = "/usr/share/doc/opencv-doc/opencv4/html";
const fs::path kBackdropDir = "/usr/share/doc/opencv-doc/examples/data";
const fs::path kRecorded = "/usr/share/pocketsphinx/test/data/librivox";

// A portrait as scaled 600 high: its jaw (lower lip and chin), moved down
// while its owner speaks, and its head from the top of the hair to the chin.
struct Portrait {
  const char* file;
  int jaw_x, jaw_y, jaw_width, jaw_height;
  int head_left, head_top, head_right, chin;
};
const Portrait kA{"230501201_1.jpg", 165, 362, 110, 90, 130, 58, 390, 432};
const Portrait kB{"227943776_1.jpg", 235, 328, 100, 80, 195, 31, 440, 398};

const Portrait& portrait_of(char who) { return who == 'a' ? kA : kB; }

// How long a sound file lasts.
std::uint64_t length_ms(const fs::path& file) {
  const auto out = run_tool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()});
  return static_cast<std::uint64_t>(std::stod(out.stdout_bytes.empty() ? "0" : out.stdout_bytes) * 1000);
}

// Who is first on screen at `at_ms`: 'a' when nobody is.
char on_screen(const PortraitScene& scene, std::uint64_t at_ms) {
  double end = 0;
  for (const auto& shot : scene.shots)
    if ((end += shot.seconds) * 1000 > static_cast<double>(at_ms)) return shot.people.empty() ? 'a' : shot.people.front().who;
  return 'a';
}

// The lines' sounds, each a file, and who says each over when.
struct Said {
  std::vector<fs::path> files;
  std::vector<Turn> turns;
};

Said said_in(const fs::path& dir, const PortraitScene& scene, const std::string& stem) {
  Said out;
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    const SceneLine& line = scene.lines[i];
    fs::path file = line.recorded;
    if (file.empty()) {
      file = dir / fmt::format("{}-line{}.wav", stem, i);
      run_tool("espeak-ng", {"-v", "en-us", "-s", "160", "-w", file.string(), line.text});
    }
    out.files.push_back(file);
    out.turns.push_back({line.who ? line.who : on_screen(scene, line.at_ms), line.at_ms, line.at_ms + length_ms(file)});
  }
  return out;
}

// Builds the filter graph and its inputs.
class Graph {
 public:
  Graph(const PortraitScene& scene, Drawn drawn, const std::vector<Turn>& turns) : scene_(scene), drawn_(drawn), turns_(turns) {}

  std::vector<std::string> args;
  std::string text;

  // Each picture an input once, made ready and split for every use.
  void pictures() {
    std::map<std::string, std::size_t> uses;
    for (const auto& shot : scene_.shots) {
      ++uses[(kBackdropDir / shot.backdrop).string()];
      for (const auto& p : shot.people) ++uses[(kPortraitDir / portrait_of(p.who).file).string()];
    }
    for (const auto& [file, count] : uses) {
      const std::size_t input = label_.size();
      label_[file] = fmt::format("i{}_", input);
      args.insert(args.end(), {"-i", file});
      text += fmt::format("[{}]{},split={}", input, ready(file), count);
      for (std::size_t k = 0; k < count; ++k) text += fmt::format("[{}{}]", label_[file], k);
      text += ";";
    }
    // A crowd's picture an input of its own, made twice its box's width to slide through it.
    for (std::size_t i = 0; i < scene_.shots.size(); ++i)
      for (std::size_t k = 0; k < scene_.shots[i].crowds.size(); ++k) {
        const SceneCrowd& c = scene_.shots[i].crowds[k];
        const std::string key = fmt::format("crowd {} {}", i, k);
        const std::size_t input = label_.size();
        label_[key] = fmt::format("c{}_{}", i, k);
        args.insert(args.end(), {"-i", (kBackdropDir / c.picture).string()});
        text += fmt::format("[{}]scale={}:{}:force_original_aspect_ratio=increase,crop={}:{}{}[{}];", input, 2 * c.width,
                            c.height, 2 * c.width, c.height,
                            drawn_ == Drawn::kPeople ? "" : ",drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill", label_[key]);
      }
  }

  // The shots one after another into [v].
  void shots() {
    double shot_start = 0;
    for (std::size_t i = 0; i < scene_.shots.size(); ++i) {
      const SceneShot& s = scene_.shots[i];
      std::string below = fmt::format("s{}_0", i);
      text += fmt::format("{}{}[{}];", outlet(kBackdropDir / s.backdrop), held(s.seconds), below);
      for (std::size_t k = 0; k < s.crowds.size(); ++k) {
        const SceneCrowd& c = s.crowds[k];
        const std::string label = label_[fmt::format("crowd {} {}", i, k)], above = fmt::format("s{}_c{}", i, k);
        text += fmt::format("[{}]{},crop=w={}:h={}:x='abs(mod({}*t,{})-{})':y=0[{}m];[{}][{}m]overlay=x={}:y={}:shortest=1[{}];", label,
                            held(s.seconds), c.width, c.height, c.speed, 2 * c.width, c.width, label, below, label, c.x, c.y, above);
        below = above;
      }
      for (std::size_t k = 0; k < s.people.size(); ++k) {
        const std::string above = fmt::format("s{}_{}", i, k + 1);
        const char says = s.people[k].says ? s.people[k].says : s.people[k].who;
        person(s.people[k], s.seconds, speaking(says, shot_start), fmt::format("{}_{}", i, k), below, above);
        below = above;
      }
      text += fmt::format("[{}]setsar=1,format=yuv420p[v{}];", below, i);
      shot_start += s.seconds;
    }
    for (std::size_t i = 0; i < scene_.shots.size(); ++i) text += fmt::format("[v{}]", i);
    text += fmt::format("concat=n={}:v=1:a=0[v];", scene_.shots.size());
  }

  // The lines' sounds at their times over quiet into [a].
  void sound(const std::vector<fs::path>& files, double seconds) {
    std::string mix;
    for (std::size_t i = 0; i < files.size(); ++i) {
      args.insert(args.end(), {"-i", files[i].string()});
      text += fmt::format("[{}]aresample=22050,adelay={}[a{}];", label_.size() + i, turns_[i].start_ms, i);
      mix += fmt::format("[a{}]", i);
    }
    args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("anullsrc=r=22050:cl=mono:d={}", seconds)});
    text += fmt::format("{}[{}]amix=inputs={}:duration=longest:normalize=0[a]", mix, label_.size() + files.size(), files.size() + 1);
  }

 private:
  // A backdrop filling the frame or a portrait 600 high; drawn as heads, black but for the head.
  std::string ready(const std::string& file) const {
    const bool backdrop = file.starts_with(kBackdropDir.string());
    std::string out = backdrop ? fmt::format("scale={}:{}:force_original_aspect_ratio=increase,crop={}:{},{}", scene_.width,
                                             scene_.height, scene_.width, scene_.height,
                                             scene_.blurred ? "boxblur=20:2" : "boxblur=2:1")
                               : "scale=-2:600";
    if (drawn_ == Drawn::kPeople) return out;
    out += ",drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill";
    if (backdrop) return out;
    const Portrait& p = fs::path(file).filename() == kA.file ? kA : kB;
    return out + fmt::format(",drawbox=x={}:y={}:w={}:h={}:color=white:t=fill", p.head_left, p.head_top,
                             p.head_right - p.head_left, p.chin - p.head_top);
  }

  std::string outlet(const fs::path& file) { return fmt::format("[{}{}]", label_[file.string()], taken_[file.string()]++); }

  std::string held(double seconds) const {
    return fmt::format("loop=-1:1:0,fps={},trim=duration={},setpts=PTS-STARTPTS", scene_.rate, seconds);
  }

  // Whether `who` says a line at the shot's time t, as an expression.
  std::string speaking(char who, double shot_start) const {
    std::string out = "0";
    for (const auto& t : turns_)
      if (t.who == who)
        out += fmt::format("+between(t,{:.2f},{:.2f})", t.start_ms / 1000.0 - shot_start, t.end_ms / 1000.0 - shot_start);
    return out;
  }

  // One person of a shot `seconds` long laid over [below] into [above]; `speaks` says when they speak.
  void person(const ScenePerson& p, double seconds, const std::string& speaks, const std::string& id, const std::string& below,
              const std::string& above) {
    const Portrait& own = portrait_of(p.who);
    text += outlet(kPortraitDir / own.file) + held(seconds);
    if (!scene_.speakers_move) {
      text += fmt::format(",scale=w=-2:h='{}':eval=frame[f{}];", p.height, id);
      text += fmt::format("[{}][f{}]overlay=x='{}':y='{}':eval=frame:shortest=1[{}];", below, id, p.x, p.y, above);
      return;
    }
    // While speaking, the jaw drops, unevenly, and the head may sway, nod and lean in.
    const auto swaying = [&](const std::string& at, const char* wave) {
      return scene_.speakers_sway ? fmt::format("({})+{}", at, fmt::format(fmt::runtime(wave), speaks)) : at;
    };
    text += fmt::format(
        ",split[p{}][q{}];[q{}]crop={}:{}:{}:{}[j{}];"
        "[p{}][j{}]overlay=x={}:y='{}+{}*({})*abs(sin(2*PI*3.7*t)*sin(2*PI*1.3*t+1))':eval=frame,"
        "scale=w=-2:h='{}':eval=frame[f{}];[{}][f{}]overlay=x='{}':y='{}':eval=frame:shortest=1[{}];",
        id, id, id, own.jaw_width, own.jaw_height, own.jaw_x, own.jaw_y, id, id, id, own.jaw_x, own.jaw_y, scene_.jaw_drop,
        speaks, scene_.speakers_sway ? fmt::format("({})*(1+0.03*({})*sin(2*PI*0.5*t))", p.height, speaks) : p.height, id,
        below, id, swaying(p.x, "14*({})*sin(2*PI*0.6*t)"), swaying(p.y, "8*({})*sin(2*PI*1.1*t)"), above);
  }

  const PortraitScene& scene_;
  Drawn drawn_;
  const std::vector<Turn>& turns_;
  std::map<std::string, std::string> label_;  // a file's outlets' prefix
  std::map<std::string, std::size_t> taken_;
};

}  // namespace

fs::path portrait(char who) { return kPortraitDir / portrait_of(who).file; }

Scene make_portrait_scene(const fs::path& dir, const PortraitScene& scene, const std::string& name, Drawn drawn) {
  double seconds = 0;
  for (const auto& shot : scene.shots) seconds += shot.seconds;
  const Said said = said_in(dir, scene, fs::path(name).stem().string());
  Graph graph(scene, drawn, said.turns);
  graph.pictures();
  graph.shots();
  graph.sound(said.files, seconds);
  const fs::path out = dir / name;
  std::vector<std::string> args = std::move(graph.args);
  args.insert(args.end(), {"-filter_complex", graph.text, "-map", "[v]", "-map", "[a]", "-t", fmt::format("{}", seconds),
                           "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", out.string()});
  ffmpeg(std::move(args));
  return {out, scene.width, scene.height, static_cast<std::uint64_t>(seconds * 1000), said.turns};
}

namespace scenes {

Scene two_people_taking_turns(const fs::path& dir) {
  PortraitScene scene;
  scene.blurred = false;
  scene.speakers_move = true;
  scene.shots = {{36, "building.jpg", {{'a', "520", "70", "200"}, {'b', "470", "740", "250"}}}};
  // Who says which recorded sentence, in turn.
  const std::pair<char, const char*> sentences[] = {
      {'a', "sense_and_sensibility_01_austen_64kb-0870"}, {'b', "sense_and_sensibility_01_austen_64kb-0880"},
      {'a', "sense_and_sensibility_01_austen_64kb-0890"}, {'b', "sense_and_sensibility_01_austen_64kb-0920"},
      {'a', "sense_and_sensibility_01_austen_64kb-0930"}, {'b', "sense_and_sensibility_01_austen_64kb-0890"},
  };
  std::uint64_t at = 600;
  for (const auto& [who, name] : sentences) {
    const fs::path file = kRecorded / (std::string(name) + ".wav");
    scene.lines.push_back({at, "", file, who});
    at += length_ms(file) + 700;
  }
  return make_portrait_scene(dir, scene, "two-people.mp4");
}

Scene talk_with_cuts(const fs::path& dir) {
  PortraitScene scene;
  scene.blurred = false;
  // Each shot's room, and who is on screen, how tall and where.
  scene.shots = {
      {6, "home.jpg", {{'a', "520", "-60+100*t", "120"}}},
      {5, "building.jpg", {{'b', "440+30*t", "760-90*t", "220-15*t"}}},
      {6, "home.jpg", {{'a', "480", "820-110*t", "200"}}},
      {6, "building.jpg", {{'a', "440", "60+20*t", "240"}, {'b', "330", "860-20*t", "330"}}},
      {5, "building.jpg", {{'b', "500", "100+110*t", "180"}}},
      {6, "home.jpg", {{'a', "420+25*t", "400+60*sin(t)", "200-12*t"}}},
      {6, "building.jpg", {{'b', "520", "850-120*t", "150"}}},
      {5, "home.jpg", {{'a', "500", "200+120*t", "150"}}},
      {5, "building.jpg", {{'b', "480", "300+60*sin(t)", "200"}}},
      {6, "home.jpg", {{'a', "500", "750-100*t", "180"}}},
  };
  const char* lines[] = {
      "Welcome to the morning garden show.",   "Today we plant tomatoes in the sun.",
      "Water the roots early in the morning.", "Today we plant tomatoes in the sun.",
      "Pull the weeds before they grow tall.", "Water the roots early in the morning.",
      "Today we plant tomatoes in the sun.",   "Pick the beans when they are green.",
      "Today we plant tomatoes in the sun.",   "Water the roots early in the morning.",
      "Keep the birds away from the berries.", "Today we plant tomatoes in the sun.",
      "Water the roots early in the morning.", "Thanks for watching the garden show.",
  };
  for (std::uint64_t i = 0; i < std::size(lines); ++i) scene.lines.push_back({500 + 4000 * i, lines[i]});
  return make_portrait_scene(dir, scene, "talk.mp4");
}

Scene wide_shots_and_turns(const fs::path& dir, std::vector<std::pair<std::uint64_t, std::uint64_t>>* wide) {
  PortraitScene scene;
  scene.blurred = false;
  scene.speakers_move = true;
  scene.jaw_drop = 14;
  scene.shots = {
      // A street's passers-by over the left 60 %, the speaker small on the right
      // (their face about a fourteenth of the frame's height).
      {12, "home.jpg", {{'a', "100", "960", "300"}}, {{"leuvenA.jpg", 0, 0, 760, 720, 140}}},
      // The two side by side, of different sizes, taking turns.
      {12, "building.jpg", {{'a', "460", "90", "200"}, {'b', "300", "820", "320"}}},
      // Someone small near the left edge of a room in focus.
      {8, "home.jpg", {{'b', "240", "20", "250"}}},
      // The crowd over the right 56 %, the speaker smaller still on the left (a
      // face about an eighteenth of the frame's height).
      {12, "building.jpg", {{'b', "80", "150", "260"}}, {{"leuvenB.jpg", 560, 0, 720, 720, 160}}},
  };
  if (wide) *wide = {{0, 12000}, {32000, 44000}};
  // Who says which recorded sentence, and when.
  const std::tuple<std::uint64_t, char, const char*> said[] = {
      {800, 'a', "0870"},   {8600, 'a', "0880"},  {12600, 'a', "0930"}, {16600, 'b', "0880"},
      {20400, 'a', "0880"}, {24800, 'b', "0890"}, {32800, 'b', "0920"}, {39600, 'b', "0930"},
  };
  for (const auto& [at, who, name] : said)
    scene.lines.push_back({at, "", kRecorded / fmt::format("sense_and_sensibility_01_austen_64kb-{}.wav", name), who});
  return make_portrait_scene(dir, scene, "wide-shots.mp4");
}

Scene one_face_twice_taking_turns(const fs::path& dir, std::pair<double, double>* faces_x) {
  PortraitScene scene;
  scene.blurred = false;
  scene.speakers_move = true;
  scene.jaw_drop = 14;
  scene.shots = {{33, "building.jpg", {{'a', "480", "90", "220", 'l'}, {'a', "480", "760", "220", 'r'}}}};
  // The head's middle across, on the portrait made 480 high.
  if (faces_x) {
    const double middle = (kA.head_left + kA.head_right) / 2.0 / 600 * 480;
    *faces_x = {(90 + middle) / scene.width, (760 + middle) / scene.width};
  }
  const std::pair<char, const char*> sentences[] = {
      {'l', "0870"}, {'r', "0880"}, {'l', "0890"}, {'r', "0930"}, {'l', "0880"}, {'r', "0890"},
  };
  std::uint64_t at = 600;
  for (const auto& [who, name] : sentences) {
    const fs::path file = kRecorded / fmt::format("sense_and_sensibility_01_austen_64kb-{}.wav", name);
    scene.lines.push_back({at, "", file, who});
    at += length_ms(file) + 700;
  }
  return make_portrait_scene(dir, scene, "one-face-twice.mp4");
}

}  // namespace scenes

}  // namespace testing_support
