// The Media panel (tool "media"): the project's files, brought in from disk, a link or the library,
// and placed on the timeline or laid over the clip.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Image as ImageIcon, Loader2, Music, Video } from "lucide-react";
import type { LinkCheck } from "../../lib/commands";
import { tidyLink } from "../../lib/link";
import { LinkField } from "../../components/link/link_field";
import { usePagedList } from "../../components/shared/paged_list";
import { useEditing, useEditorState, usePlatform } from "../context/providers";
import { textOf } from "../context/platform";
import type { EditorState } from "../context/state";
import { usePlayhead } from "../context/player";
import { clip_length, piecesOf } from "../model/timeline/pieces";
import type { LaneId } from "../model/timeline/lanes";
import type { MediaItem } from "../model/view";
import { LANE_LABELS } from "../commands/context";
import { cutRefusal } from "../kits/refusals";
import { MEDIA_TYPE } from "../kits/media_type";
import { arriving, LAID_OVER, layOver, mediaStatus, placed, relinked, stillOffered } from "./media";
import "./overlays.css";

export const MEDIA_WATCH_MS = 3_000;
export const MEDIA_NOTES = {
  link: "It is fetched here and added to this project.",
  empty: "Nothing added yet. A file goes with the project, so it is still here next time this is opened.",
  reading: "Reading your library…",
  emptyLibrary: "Your library has nothing to add yet. Anything uploaded on the Media screen turns up here.",
  noMatch: "Nothing in your library matches that.",
} as const;

/** A picked file: enough to read the list again and to relink. */
export interface PickedFile {
  path: string;
}

/** What the panel asks of the host beyond the editor's own members. */
export interface MediaPlatform {
  listMedia(): Promise<MediaItem[]>;
  pickMedia?(kind: string): Promise<PickedFile | null>;
  checkLink?(url: string): Promise<LinkCheck>;
  importUrl?(url: string): Promise<MediaItem>;
  listLibrary?(cursor: string | null, query: string): Promise<{ next_cursor: string | null; assets: MediaItem[] }>;
  importFromLibrary?(id: string): Promise<MediaItem>;
}

/** Why a track's files cannot be changed now, or null. */
export function trackRefusal(state: Pick<EditorState, "view" | "busy" | "locked">, lane: LaneId): string | null {
  return cutRefusal(state) ?? (state.locked.includes(lane) ? `The ${LANE_LABELS[lane]} track is locked.` : null);
}

function Thumbnail({ item }: { item: MediaItem }) {
  const url = item.proxyUrl ?? item.url;
  if (item.kind === "audio") return <Music size={28} aria-hidden className="overlays-thumb" />;
  if (url && item.state === "ready") {
    if (item.kind === "image") return <img className="overlays-thumb" src={url} alt="" />;
    return <video className="overlays-thumb" src={url} muted preload="metadata" aria-hidden />;
  }
  return item.kind === "image" ? <ImageIcon size={28} aria-hidden className="overlays-thumb" /> : <Video size={28} aria-hidden className="overlays-thumb" />;
}

export function MediaPanel() {
  const { store } = useEditing();
  const state = useEditorState();
  const platform = usePlatform() as unknown as MediaPlatform;
  const playhead = usePlayhead();
  const view = state.view;
  const [media, setMedia] = useState<MediaItem[]>(view.media);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [link, setLink] = useState("");
  const [libraryOpen, setLibraryOpen] = useState(false);
  const [added, setAdded] = useState<ReadonlySet<string>>(new Set());
  const reads = useRef(0);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  const read = useCallback(async () => {
    const number = ++reads.current;
    try {
      const list = await platform.listMedia();
      if (alive.current && number === reads.current) setMedia(list);
    } catch (error) {
      if (alive.current) setFailure(textOf(error));
    }
  }, [platform]);

  useEffect(() => {
    void read();
  }, [read]);

  // A file newly ready here is read into the clip's own list too, so the timeline and canvas know it.
  const known = new Set(view.media.filter((m) => m.state === "ready").map((m) => m.path));
  const unknown = media.some((m) => m.state === "ready" && !known.has(m.path));
  const quiet = state.save === "saved";
  useEffect(() => {
    if (unknown && quiet) void store.refresh();
  }, [unknown, quiet, store]);

  const waiting = media.some(arriving);
  useEffect(() => {
    if (!waiting) return;
    const timer = setInterval(() => void read(), MEDIA_WATCH_MS);
    return () => clearInterval(timer);
  }, [waiting, read]);

  /** Runs a host call with the panel busy; a failure shows its text. */
  const busyWith = async (work: () => Promise<void>) => {
    setBusy(true);
    setFailure(null);
    try {
      await work();
    } catch (error) {
      if (alive.current) setFailure(textOf(error));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const pick = (kind: string) =>
    busyWith(async () => {
      const got = await platform.pickMedia?.(kind);
      if (got) await read();
    });

  const library = usePagedList<MediaItem>(
    ({ cursor, query }) => platform.listLibrary?.(cursor, query) ?? Promise.resolve({ next_cursor: null, assets: [] }),
    libraryOpen,
  );
  const offered = stillOffered(library.items ?? [], added);

  const addFromLibrary = (item: MediaItem) =>
    busyWith(async () => {
      if (!platform.importFromLibrary) return;
      const got = await platform.importFromLibrary(item.id);
      setAdded((was) => new Set([...was, item.id]));
      setMedia((was) => [...was, got]);
    });

  const onFound = () => {
    const url = tidyLink(link);
    if (!url || !platform.importUrl) return;
    void busyWith(async () => {
      const got = await platform.importUrl!(url);
      setMedia((was) => [...was, got]);
      setLink("");
    });
  };

  const videoRefusal = trackRefusal(state, "video");
  const useRefusal = (item: MediaItem) => trackRefusal(state, item.kind === "image" ? "overlay" : "broll");

  const place = (item: MediaItem) => {
    const next = placed(piecesOf(view), item);
    if (next) store.run({ kind: "sequence", clips: next, describing: "adding a clip" });
  };
  const use = (item: MediaItem) => {
    const overlays = layOver(view.overlays, item, playhead, clip_length(view));
    store.run({ kind: "overlays", overlays, describing: LAID_OVER });
    store.select({ kind: "overlay", id: overlays[overlays.length - 1].id });
  };
  const relink = (item: MediaItem) =>
    busyWith(async () => {
      const got = await platform.pickMedia?.(item.kind);
      if (!got) return;
      store.run({ kind: "media", paths: relinked(media.map((m) => m.path), item.path, got.path), clips: null });
      await read();
    });

  let libraryBody: ReactNode = null;
  if (libraryOpen) {
    if (library.failure) libraryBody = <p className="muted small" role="alert">{library.failure}</p>;
    else if (library.items === null) libraryBody = <p className="muted small">{MEDIA_NOTES.reading}</p>;
    else if (offered.length === 0 && !library.more)
      libraryBody = <p className="muted small">{library.query.trim() === "" ? MEDIA_NOTES.emptyLibrary : MEDIA_NOTES.noMatch}</p>;
    else
      libraryBody = (
        <ul className="overlays-files" aria-label="Library">
          {offered.map((item) => (
            <li key={item.id} className="overlays-file">
              <Thumbnail item={item} />
              <span className="overlays-file-name">
                <span>{item.name}</span>
                <span className="muted small">{mediaStatus({ ...item, state: "ready" })}</span>
              </span>
              <button type="button" className="button" disabled={busy} onClick={() => void addFromLibrary(item)}>
                Add
              </button>
            </li>
          ))}
          <li ref={library.sentinel} aria-hidden className="overlays-sentinel" />
        </ul>
      );
  }

  return (
    <div className="overlays-panel" data-testid="media-panel">
      <div className="actions">
        <button type="button" className="button" disabled={busy || !platform.pickMedia} onClick={() => void pick("image")}>
          Image
        </button>
        <button type="button" className="button" disabled={busy || !platform.pickMedia} onClick={() => void pick("video")}>
          Video
        </button>
      </div>
      {platform.checkLink && (
        <LinkField
          text={link}
          onTextChange={setLink}
          check={(url) => platform.checkLink!(url)}
          onFound={onFound}
          onCleared={() => undefined}
          note={MEDIA_NOTES.link}
        />
      )}
      {failure && (
        <p className="overlays-failure" role="alert">
          {failure}
        </p>
      )}
      {media.length === 0 ? (
        <p className="muted small">{MEDIA_NOTES.empty}</p>
      ) : (
        <ul className="overlays-files" aria-label="Files">
          {media.map((item) => {
            const ready = item.state === "ready";
            const refusedUse = useRefusal(item);
            return (
              <li
                key={item.id}
                className="overlays-file"
                data-testid="media-file"
                draggable={ready}
                onDragStart={(e) => {
                  e.dataTransfer.setData(MEDIA_TYPE, item.id);
                  e.dataTransfer.effectAllowed = "copy";
                }}
              >
                <Thumbnail item={item} />
                <span className="overlays-file-name">
                  <span>{item.name}</span>
                  <span className="muted small">{mediaStatus(item)}</span>
                </span>
                {arriving(item) && <Loader2 size={16} className="spin" aria-label={mediaStatus(item)} />}
                {ready && item.kind !== "image" && (
                  <button type="button" className="button" disabled={videoRefusal !== null} title={videoRefusal ?? undefined} onClick={() => place(item)}>
                    Place
                  </button>
                )}
                {ready && (
                  <button type="button" className="button" disabled={refusedUse !== null} title={refusedUse ?? undefined} onClick={() => use(item)}>
                    Use
                  </button>
                )}
                {item.state === "missing" && (
                  <button
                    type="button"
                    className="button"
                    disabled={videoRefusal !== null || busy}
                    title={videoRefusal ?? undefined}
                    onClick={() => void relink(item)}
                  >
                    Relink
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <section className="looks-group" aria-label="From your library">
        {!libraryOpen ? (
          <button type="button" className="button" onClick={() => setLibraryOpen(true)}>
            From your library
          </button>
        ) : (
          <>
            <h4>From your library</h4>
            <input
              className="input"
              type="search"
              placeholder="Search your library…"
              aria-label="Search your library…"
              value={library.query}
              onChange={(e) => library.setQuery(e.currentTarget.value)}
            />
            {libraryBody}
          </>
        )}
      </section>
    </div>
  );
}
