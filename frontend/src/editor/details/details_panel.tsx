// Tool "wording": the clip's title, description and hashtags, its cover and what it says.
import { useEffect, useState } from "react";
import { CommandButton } from "../commands/button";
import { formatTimecode } from "../model/timeline/time";
import { usePlayer } from "../context/player";
import { useEditing, useEditorState } from "../context/providers";
import { parseHashtags, showHashtags, wording } from "./wording";
import "../markers/markers.css";

/** A text field that shows the document's value, follows it when it changes, and applies on leaving. */
function useField(value: string): [string, (text: string) => void] {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return [text, setText];
}

export function DetailsPanel() {
  const state = useEditorState();
  const { store } = useEditing();
  const player = usePlayer();
  const view = state.view;
  const clip = view.clip;
  const [title, setTitle] = useField(clip.title ?? "");
  const [description, setDescription] = useField(clip.description ?? "");
  const [hashtags, setHashtags] = useField(showHashtags(clip.hashtags));
  // The back end also answers these two; older documents may lack them.
  const excerpt = ((clip as { excerpt?: unknown }).excerpt as string | undefined) ?? "";
  const coverUrl = ((view.render as { coverUrl?: unknown }).coverUrl as string | null | undefined) ?? null;

  return (
    <div className="editor-side-panel details-panel">
      <label>
        Title
        <input
          value={title}
          placeholder={`Clip ${clip.rank}`}
          onChange={(event) => setTitle(event.target.value)}
          onBlur={() => store.run(wording(clip, { title }))}
        />
      </label>
      <label>
        Description
        <textarea
          value={description}
          rows={6}
          placeholder="What is it about?"
          onChange={(event) => setDescription(event.target.value)}
          onBlur={() => store.run(wording(clip, { description }))}
        />
      </label>
      <label>
        Hashtags
        <input
          value={hashtags}
          placeholder="#pricing #saas"
          onChange={(event) => setHashtags(event.target.value)}
          onBlur={() => {
            const tags = parseHashtags(hashtags);
            setHashtags(showHashtags(tags));
            store.run(wording(clip, { hashtags: tags }));
          }}
        />
      </label>
      <h3>Cover</h3>
      {coverUrl && <img className="cover" src={coverUrl} alt="The clip's cover" />}
      <div className="buttons">
        {view.cover && (
          <button type="button" className="button ghost" onClick={() => player.seek(view.cover!.atMs)}>
            Go to cover at {formatTimecode(view.cover.atMs, view.source.frameRate)}
          </button>
        )}
        <CommandButton id="clip.cover.here" />
      </div>
      {excerpt.trim() !== "" && (
        <>
          <h3>What it says</h3>
          <p className="note">{excerpt}</p>
        </>
      )}
    </div>
  );
}
