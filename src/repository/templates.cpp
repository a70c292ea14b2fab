/*
 * Supplies the built-in templates as JSON text and turns such text into bodies ready to store.
 * `builtin_templates` parses the array it is given, takes an id from each definition's slug, adds
 * the extra fields and serializes the result. The definitions arrive as a parameter, so the
 * parsing does not depend on the shipped text. The `built_in` flag set here is what saving and
 * deleting test before they refuse to touch a template.
 */
#include "repository/templates.hpp"

#include "json/parse.hpp"
#include "repository/document.hpp"

namespace repository::local {

std::string_view builtin_template_definitions() {
  // The raw string ends only at its `json` delimiter, so quotes and brackets inside it need no
  // escaping. The view refers to a literal, which lives as long as the program.
  return R"json([
{"slug":"bold-social","name":"Bold Social","description":"Short, engaging clips for TikTok, Reels and Shorts. Built to hold attention in the first three seconds.","category":"social","preset":"podcast","caption_style":"bold_social","pace":"fast","clip_length":"short","aspect_ratios":["9:16"],"layout":"active_speaker","captions":true,"subject_tracking":true,"platforms":["TikTok","Reels","Shorts"]},
{"slug":"podcast-highlights","name":"Podcast Highlights","description":"The moments worth pulling out of a long conversation.","category":"podcast","preset":"podcast","caption_style":"clean","pace":"natural","clip_length":"medium","aspect_ratios":["9:16","1:1"],"layout":"active_speaker","captions":true,"subject_tracking":true,"platforms":["Shorts","Reels","LinkedIn"]},
{"slug":"gaming-moments","name":"Gaming Moments","description":"Scored on what is happening on screen rather than on what is said.","category":"gaming","preset":"gaming","caption_style":"neon","pace":"aggressive","clip_length":"short","aspect_ratios":["9:16"],"layout":"action_crop","captions":true,"subject_tracking":true,"platforms":["TikTok","Shorts","Twitch"]},
{"slug":"product-showcase","name":"Product Showcase","description":"For a demo or a walkthrough, where the screen matters as much as the speaker.","category":"business","preset":"demo","caption_style":"headline","pace":"natural","clip_length":"medium","aspect_ratios":["9:16","16:9"],"layout":"action_over_frame","captions":true,"subject_tracking":true,"platforms":["LinkedIn","YouTube","Reels"]},
{"slug":"motivational","name":"Motivational","description":"One idea, landing at once, with the words drawn large.","category":"social","preset":"vlog","caption_style":"contrast","pace":"fast","clip_length":"short","aspect_ratios":["9:16"],"layout":"active_speaker","captions":true,"subject_tracking":true,"platforms":["TikTok","Reels","Shorts"]},
{"slug":"youtube-shorts","name":"YouTube Shorts","description":"Vertical, under a minute, captioned throughout.","category":"marketing","preset":"vlog","caption_style":"karaoke","pace":"fast","clip_length":"short","aspect_ratios":["9:16"],"captions":true,"subject_tracking":true,"platforms":["Shorts"]},
{"slug":"educational","name":"Educational","description":"A claim and the support for it, with room to build.","category":"education","preset":"educational","caption_style":"subtitle","pace":"natural","clip_length":"long","aspect_ratios":["9:16","16:9"],"layout":"active_speaker","captions":true,"subject_tracking":true,"platforms":["YouTube","LinkedIn"]},
{"slug":"cinematic","name":"Cinematic","description":"Whole frame, letterboxed, with the words kept out of the picture.","category":"marketing","preset":"music","caption_style":"centred","pace":"natural","clip_length":"medium","aspect_ratios":["16:9","9:16"],"layout":"letterbox","captions":true,"subject_tracking":false,"platforms":["YouTube","X"]}
])json";
}

std::expected<std::vector<BuiltinTemplate>, std::string> builtin_templates(std::string_view definitions) {
  auto parsed = json::parse(definitions);
  if (!parsed) return std::unexpected(parsed.error());
  std::vector<BuiltinTemplate> out;
  // Valid JSON that is not an array gives an empty list; only text that fails to parse is an
  // error.
  if (!parsed->is_array()) return out;
  for (const auto& definition : *parsed) {
    json::Value body = definition;
    const auto& slug = json::member(definition, "slug");
    // A slug that is not a string leaves the id empty, and the entry is still added.
    std::string id = slug.is_string() ? slug.get<std::string>() : std::string();
    if (body.is_object()) {
      body["id"] = id;
      body["built_in"] = true;
      // Copied before `options` and `included` are set, so the copy holds neither. For
      // bold-social, 13 defined fields plus `id` and `built_in` make 15 in `options`, and the
      // finished body has 17.
      json::Value options = body;
      body["options"] = std::move(options);
      body["included"] = json::Value::array();
    }
    // An entry that is not an object gets none of the added fields and is stored as it stands.
    out.push_back({id, stored_text(body)});
  }
  return out;
}

}  // namespace repository::local
