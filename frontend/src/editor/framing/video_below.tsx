// The video below: what fills the lower part of a layout that can show one, and the list to choose it from.
import { Loader2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { putFiller } from "../model/framing/preview";
import { formatTimecode } from "../model/timeline/time";
import type { MediaItem } from "../model/view";
import { textOf } from "../context/platform";
import { useEditing, useEditorState, usePlatform } from "../context/providers";
import { MEDIA_WATCH_MS } from "../context/state";
import { editingRefusal, type CommandsLike } from "../kits/controls";
import { startFromRange } from "./texts";
import { moveBetweenTabs } from "../../components/shared/tab_keys";

const arriving = (m: Pick<MediaItem, "state">) => m.state === "fetching" || m.state === "preparing";
const arrivingText = (m: Pick<MediaItem, "state">) => (m.state === "fetching" ? "Fetching…" : "Preparing…");

interface Props {
  commands: CommandsLike;
  /** Choosing a video also sets the layout "A pane each". */
  forSplit?: boolean;
  /** Shown for a cut's own layout. */
  forCut?: boolean;
}

type PickMedia = (kind: string) => Promise<{ path: string } | null>;

/** The state line of the video below, or null when none is shown. */
function stateLine(
  filler: { path: string; url: string | null; proxyUrl: string | null },
  saved: boolean,
  media: MediaItem | undefined,
): { text: string; spinner: boolean } | null {
  const playable = !!(filler.url || filler.proxyUrl);
  if (saved) return playable ? null : { text: "This video is not here to play. Choose another, or remove it.", spinner: false };
  if (media && arriving(media)) return { text: arrivingText(media), spinner: true };
  if (media?.state === "ready") return { text: playable ? "Ready." : "Ready. It plays here once saved.", spinner: false };
  return { text: "Waiting for the engine…", spinner: true };
}

export function VideoBelow({ commands, forSplit = false, forCut = false }: Props) {
  const { store } = useEditing();
  const state = useEditorState();
  const platform = usePlatform();
  const filler = state.view.frame.filler;
  const savedFiller = state.document.frame.filler;
  const refusal = editingRefusal(state);
  const [open, setOpen] = useState(false);
  const [media, setMedia] = useState<MediaItem[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const asked = useRef(0);

  const load = useCallback(() => {
    const number = ++asked.current;
    platform.listMedia().then(
      (items) => {
        if (number !== asked.current) return;
        setMedia(items);
        setFailure(null);
      },
      (error: unknown) => {
        if (number === asked.current) setFailure(textOf(error));
      },
    );
  }, [platform]);

  useEffect(() => {
    if (open) load();
    return () => {
      asked.current++;
    };
  }, [open, load]);

  const videos = (media ?? []).filter((m) => m.kind === "video");
  const waiting = open && videos.some(arriving);
  useEffect(() => {
    if (!waiting) return;
    const timer = setInterval(load, MEDIA_WATCH_MS);
    return () => clearInterval(timer);
  }, [waiting, load]);

  const choose = (path: string) => {
    store.run(forSplit ? putFiller(path, "split_screen") : putFiller(path, null));
    setOpen(false);
  };

  const upload = async () => {
    const pick = (platform as { pickMedia?: PickMedia }).pickMedia;
    if (!pick) return;
    try {
      await pick("video");
      setFailure(null);
      load();
    } catch (error) {
      setFailure(textOf(error));
    }
  };

  const chooseRecording = () => {
    setOpen(false);
    if (filler) commands.run("framing.filler.remove");
  };

  const fillerMedia = filler ? state.view.media.find((m) => m.path === filler.path) : undefined;
  const saved = !!filler && !!savedFiller && savedFiller.path === filler.path;
  const line = filler ? stateLine(filler, saved, fillerMedia) : null;
  const range = filler ? startFromRange(filler.durationMs) : null;
  const disabled = refusal !== null;
  const thumb = filler?.proxyUrl ?? filler?.url ?? null;

  return (
    <section className="video-below" aria-label="Lower part">
      <h4>Lower part</h4>
      {forCut ? <p className="hint">One video for the whole clip: it plays under every part framed this way.</p> : null}
      <div role="tablist" onKeyDown={moveBetweenTabs} aria-label="Lower part">
        <button type="button" role="tab" aria-selected={!filler && !open} disabled={disabled} title={refusal ?? undefined} onClick={chooseRecording}>
          The recording
        </button>
        <button type="button" role="tab" aria-selected={!!filler || open} disabled={disabled} title={refusal ?? undefined} onClick={() => setOpen(true)}>
          A video…
        </button>
      </div>
      {refusal ? <p className="command-reason">{refusal}</p> : null}

      {filler && !open ? (
        <div className="video-below-chosen">
          {thumb ? <video src={thumb} muted preload="metadata" crossOrigin="anonymous" aria-hidden /> : null}
          <span className="video-below-name">{filler.name || filler.path.split("/").pop()}</span>
          {line ? (
            <p role="status">
              {line.spinner ? <Loader2 className="spin" size={14} aria-hidden /> : null} {line.text}
            </p>
          ) : null}
          <button type="button" title="Change the video below" disabled={disabled} onClick={() => setOpen(true)}>
            Change
          </button>
          <button type="button" disabled={disabled} onClick={() => commands.run("framing.filler.remove")}>
            Remove
          </button>
          {range ? (
            <label className="slider">
              Start from <output>{formatTimecode(filler.fromMs)}</output>
              <input
                type="range"
                aria-label="Start from"
                min={range.min}
                max={range.max}
                step={range.step}
                value={Math.min(range.max, filler.fromMs)}
                disabled={disabled}
                onChange={(event) => store.run({ kind: "filler", filler: { path: filler.path, fromMs: Number(event.target.value) } }, "filler-from")}
              />
            </label>
          ) : null}
        </div>
      ) : null}

      {open ? (
        <div className="video-below-list">
          {media === null && failure === null ? (
            <p role="status">
              <Loader2 className="spin" size={14} aria-hidden /> Loading…
            </p>
          ) : media !== null && videos.length === 0 ? (
            <p>This clip has no videos yet. Add one from this computer.</p>
          ) : media !== null ? (
            <ul aria-label="The clip’s videos">
              {videos.map((m) => (
                <li key={m.id}>
                  <button type="button" disabled={disabled || m.state !== "ready"} onClick={() => choose(m.path)}>
                    {m.name}
                    {arriving(m) ? (
                      <span>
                        <Loader2 className="spin" size={12} aria-hidden /> {arrivingText(m)}
                      </span>
                    ) : null}
                  </button>
                </li>
              ))}
            </ul>
          ) : null}
          <button type="button" disabled={disabled} onClick={() => void upload()}>
            Add a video
          </button>
          <button type="button" onClick={() => setOpen(false)}>
            Cancel
          </button>
        </div>
      ) : null}
      {failure ? <p role="alert">{failure}</p> : null}
    </section>
  );
}
