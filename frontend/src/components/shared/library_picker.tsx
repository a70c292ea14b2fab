// The "Import from media" panel: the video recordings of the media library with filters, folders,
// search, sort and a preview aside, one of which the user chooses as a project's source.
import { useEffect, useRef, useState } from "react";
import { Check, Grid2x2, List, Play, Search, Video } from "lucide-react";
import { library_media_thumbnail, list_account_media, preview_account_media } from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { format_dimensions, format_size, join_facts } from "../../lib/format";
import { shortLength } from "../../lib/options/times";
import type { LibraryPage, LibraryRecording, MediaAsset, MediaFolder } from "../../lib/types";
import { usePagedList } from "./paged_list";
import "./shared.css";

export type LibraryFilter = "all" | "recent" | "favorites";
export type LibrarySort = "latest" | "oldest" | "name";

export interface LibraryAsk {
  cursor: string | null;
  query: string;
  filter: LibraryFilter;
  folder: string | null;
  sort: LibrarySort;
}

const num = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);
const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

/** A library item in the picker's form. */
export function libraryRecording(asset: MediaAsset): LibraryRecording {
  const state = asset.state === "fetching" || asset.state === "preparing" ? asset.state : "ready";
  return {
    id: asset.id,
    state,
    name: typeof asset.name === "string" ? asset.name : "",
    duration_ms: num(asset.durationMs ?? asset.duration_ms),
    width: num(asset.width),
    height: num(asset.height),
    size_bytes: num(asset.sizeBytes ?? asset.size_bytes),
    thumbnails_url: text(asset.thumbnails_url),
    thumbnail_columns: num(asset.thumbnail_columns),
    thumbnail_rows: num(asset.thumbnail_rows),
    created_at: asset.created_at,
    favorited: asset.favorited === true,
    frame_rate: num(asset.frame_rate),
    video_codec: text(asset.video_codec),
  };
}

/** One page of the library's video recordings, each sprite replaced by a URL the page can show. */
export async function loadLibraryPage(ask: LibraryAsk): Promise<LibraryPage> {
  const page = await list_account_media({ purpose: "run", ...ask });
  const assets = await Promise.all(
    page.assets.map(async (asset) => {
      const recording = libraryRecording(asset);
      if (recording.thumbnails_url === null) return recording;
      return { ...recording, thumbnails_url: await library_media_thumbnail(recording.id) };
    }),
  );
  return {
    assets,
    next_cursor: page.next_cursor ?? null,
    counts: page.counts ?? { all: 0, recent: 0, favorites: 0 },
    folders: Array.isArray(page.folders) ? page.folders : [],
  };
}

export const loadLibraryPreview = (recording: LibraryRecording) => preview_account_media(recording.id, recording.name);

/** The name without its extension. */
export const recordingTitle = (name: string): string => name.replace(/\.[^./\\]+$/, "");

const addedDate = (created_at: string | null): string | null => {
  if (!created_at) return null;
  const at = new Date(created_at);
  return Number.isNaN(at.getTime()) ? null : at.toLocaleDateString();
};

const lengthOf = (r: LibraryRecording) => (r.duration_ms !== null && r.duration_ms > 0 ? shortLength(r.duration_ms) : null);

function Sprite({ recording }: { recording: LibraryRecording }) {
  const columns = Math.max(1, recording.thumbnail_columns ?? 1);
  const rows = Math.max(1, recording.thumbnail_rows ?? 1);
  if (!recording.thumbnails_url)
    return (
      <div className="picker-sprite empty">
        <Video size={20} aria-hidden />
      </div>
    );
  return (
    <div
      className="picker-sprite"
      style={{
        backgroundImage: `url("${recording.thumbnails_url}")`,
        backgroundSize: `${columns * 100}% ${rows * 100}%`,
        backgroundPosition: "0 0",
      }}
    />
  );
}

const NOT_READY: Record<Exclude<LibraryRecording["state"], "ready">, string> = {
  fetching: "Still downloading…",
  preparing: "Being prepared — choosable in a moment",
};

export interface LibraryPickerProps {
  load?: (ask: LibraryAsk) => Promise<LibraryPage>;
  chosenId: string | null;
  /** The recording chosen, or null when the choice is cleared. */
  onChoose: (recording: LibraryRecording | null) => void;
  loadPreview?: (recording: LibraryRecording) => Promise<string>;
}

export function LibraryPicker(props: LibraryPickerProps) {
  const load = props.load ?? loadLibraryPage;
  const [filter, setFilter] = useState<LibraryFilter>("all");
  const [folder, setFolder] = useState<string | null>(null);
  const [sort, setSort] = useState<LibrarySort>("latest");
  const [view, setView] = useState<"grid" | "list">("grid");
  const [focused, setFocused] = useState<LibraryRecording | null>(null);
  const list = usePagedList<LibraryRecording, LibraryPage>(
    (ask) => load({ ...ask, filter, folder, sort }),
    true,
    `${filter}|${folder ?? ""}|${sort}`,
  );

  const items = list.items ?? [];
  const chosen = items.find((r) => r.id === props.chosenId) ?? null;
  const shown = focused ?? chosen;
  const counts = list.page?.counts;
  const folders: MediaFolder[] = list.page?.folders ?? [];

  const click = (recording: LibraryRecording) => {
    setFocused(recording);
    if (recording.state !== "ready") return;
    props.onChoose(recording.id === props.chosenId ? null : recording);
  };

  let body;
  if (list.items === null && list.failure === null) {
    body = (
      <div className={`picker-items ${view}`} role="status" aria-label="Loading">
        {[0, 1, 2, 3].map((i) => (
          <div key={i} className="placeholder picker-placeholder" />
        ))}
      </div>
    );
  } else if (list.failure !== null && items.length === 0) {
    body = (
      <p className="error-text" role="alert">
        {list.failure}
      </p>
    );
  } else if (items.length === 0) {
    body = (
      <p className="muted picker-empty">
        {list.query !== ""
          ? `Nothing in your library matches “${list.query}”.`
          : filter === "all" && folder === null
            ? "Nothing in your library yet. Add a video on the Media screen to use it in your projects."
            : "No videos in this filter yet."}
      </p>
    );
  } else {
    body = (
      <>
        <div className={`picker-items ${view}`} role="radiogroup" aria-label="A recording from your library">
          {items.map((recording) => {
            const selected = recording.id === props.chosenId;
            const ready = recording.state === "ready";
            const length = lengthOf(recording);
            return (
              <div
                key={recording.id}
                role="radio"
                tabIndex={0}
                aria-checked={selected}
                aria-disabled={!ready}
                className={`picker-item${selected ? " chosen" : ""}${ready ? "" : " waiting"}`}
                data-testid="library-recording"
                onClick={() => click(recording)}
                onKeyDown={(event) => {
                  if (event.key === " " || event.key === "Enter") {
                    event.preventDefault();
                    click(recording);
                  }
                }}
              >
                <div className="picker-thumb">
                  <Sprite recording={recording} />
                  {selected && (
                    <span className="picker-tick">
                      <Check size={14} aria-hidden />
                    </span>
                  )}
                  {length && <span className="thumbnail-length">{length}</span>}
                </div>
                <div className="picker-item-text">
                  <span className="picker-name">{recording.name}</span>
                  <span className="muted small">
                    {recording.state === "ready"
                      ? join_facts([
                          recording.size_bytes !== null && format_size(recording.size_bytes),
                          addedDate(recording.created_at),
                        ])
                      : NOT_READY[recording.state]}
                  </span>
                </div>
              </div>
            );
          })}
          {list.more && (
            <div ref={list.sentinel} className="placeholder picker-placeholder" data-testid="picker-sentinel" />
          )}
        </div>
        {list.failure !== null && (
          <p className="error-text" role="alert">
            {list.failure}
          </p>
        )}
      </>
    );
  }

  return (
    <div className="library-picker">
      <nav className="picker-filters" aria-label="Library filters">
        {(
          [
            ["all", "Videos", undefined],
            ["recent", "Recent", "Added in the last 30 days"],
            ["favorites", "Favorites", undefined],
          ] as [LibraryFilter, string, string | undefined][]
        ).map(([value, label, title]) => (
          <button
            key={value}
            type="button"
            title={title}
            className={`picker-filter${filter === value && folder === null ? " current" : ""}`}
            aria-pressed={filter === value && folder === null}
            onClick={() => {
              setFilter(value);
              setFolder(null);
            }}
          >
            <span>{label}</span>
            {counts && <span className="muted small">{counts[value]}</span>}
          </button>
        ))}
        <p className="picker-heading">Folders</p>
        <button
          type="button"
          className={`picker-filter${folder === null && filter === "all" ? " current" : ""}`}
          onClick={() => {
            setFolder(null);
            setFilter("all");
          }}
        >
          All videos
        </button>
        {folders.length === 0 ? (
          <p className="muted small">Create folders on the Media screen.</p>
        ) : (
          folders.map((f) => (
            <button
              key={f.id}
              type="button"
              className={`picker-filter${folder === f.id ? " current" : ""}`}
              aria-pressed={folder === f.id}
              onClick={() => {
                setFolder(f.id);
                setFilter("all");
              }}
            >
              {f.name}
            </button>
          ))
        )}
      </nav>
      <div className="picker-main">
        <div className="picker-bar">
          <div className="search-box" role="search">
            <Search size={16} aria-hidden className="search-box-icon" />
            <input
              className="input"
              type="text"
              value={list.query}
              placeholder="Search videos…"
              aria-label="Search your library"
              onChange={(event) => list.setQuery(event.target.value)}
            />
          </div>
          <select
            className="select"
            aria-label="Sort videos"
            value={sort}
            onChange={(event) => setSort(event.target.value as LibrarySort)}
          >
            <option value="latest">Date added</option>
            <option value="oldest">Oldest first</option>
            <option value="name">Name</option>
          </select>
          <div className="picker-views">
            <button
              type="button"
              className="icon-button"
              aria-label="Show videos as a grid"
              aria-pressed={view === "grid"}
              onClick={() => setView("grid")}
            >
              <Grid2x2 size={16} aria-hidden />
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label="Show videos as a list"
              aria-pressed={view === "list"}
              onClick={() => setView("list")}
            >
              <List size={16} aria-hidden />
            </button>
          </div>
        </div>
        {body}
        <p className="muted small">Choose a recording from your library. Click it again to clear the selection.</p>
      </div>
      <PreviewAside
        recording={shown}
        chosen={shown !== null && shown.id === props.chosenId}
        onSelect={(recording) => recording.state === "ready" && props.onChoose(recording)}
        loadPreview={props.loadPreview ?? loadLibraryPreview}
      />
    </div>
  );
}

type Preview = { kind: "poster" } | { kind: "loading" } | { kind: "playing"; url: string } | { kind: "failed"; text: string };

/** The preview of the focused or chosen recording. */
export function PreviewAside(props: {
  recording: LibraryRecording | null;
  chosen: boolean;
  onSelect: (recording: LibraryRecording) => void;
  loadPreview: (recording: LibraryRecording) => Promise<string>;
}) {
  const { recording } = props;
  const [preview, setPreview] = useState<Preview>({ kind: "poster" });
  const id = recording?.id ?? null;
  const current = useRef(id);
  current.current = id;
  useEffect(() => setPreview({ kind: "poster" }), [id]);

  const play = () => {
    if (!recording || recording.state !== "ready") return;
    setPreview({ kind: "loading" });
    const asked = recording.id;
    props.loadPreview(recording).then(
      (url) => setPreview((now) => (asked === current.current && now.kind === "loading" ? { kind: "playing", url } : now)),
      (failure) =>
        setPreview((now) => (asked === current.current && now.kind === "loading" ? { kind: "failed", text: errorText(failure) } : now)),
    );
  };

  const ready = recording?.state === "ready";
  const length = recording ? lengthOf(recording) : null;
  return (
    <aside className="picker-preview" aria-label="Selected video preview">
      {recording === null ? (
        <div className="picker-preview-empty muted">
          <Video size={22} aria-hidden />
          <p>Choose a video to preview</p>
        </div>
      ) : (
        <>
          <div className="picker-poster">
            {preview.kind === "playing" ? (
              <video src={preview.url} controls autoPlay data-testid="library-preview-video" />
            ) : (
              <>
                <Sprite recording={recording} />
                <button
                  type="button"
                  className="picker-play"
                  aria-label={`Preview ${recording.name}`}
                  disabled={!ready || preview.kind === "loading"}
                  onClick={play}
                >
                  <Play size={20} aria-hidden />
                </button>
              </>
            )}
          </div>
          {preview.kind === "failed" ? (
            <p className="error-text" role="alert">
              {preview.text}
            </p>
          ) : (
            <p className="muted small">{length ? `00:00 / ${length}` : "Video preview"}</p>
          )}
          <p className="picker-preview-name">{recording.name}</p>
          <p className="muted small">
            {join_facts([
              recording.width !== null && recording.height !== null && format_dimensions(recording.width, recording.height),
              recording.frame_rate !== null && `${Math.round(recording.frame_rate * 100) / 100} fps`,
              recording.video_codec,
              recording.size_bytes !== null && format_size(recording.size_bytes),
            ])}
          </p>
          {addedDate(recording.created_at) && <p className="muted small">Added {addedDate(recording.created_at)}</p>}
          <button
            type="button"
            className="button primary"
            disabled={!ready || props.chosen}
            onClick={() => props.onSelect(recording)}
          >
            {props.chosen ? "Selected video" : "Select this video"}
          </button>
        </>
      )}
      <p className="small">Only video files are available</p>
      <p className="muted small">Images and audio files are not supported here.</p>
    </aside>
  );
}
