// Media: the library of this computer with its folders, filters and search, and every project as a
// fixed folder of its rendered clips.
import { Fragment, useCallback, useEffect, useMemo, useState } from "react";
import { FileAudio, FileImage, FileVideo, FolderPlus, Image as ImageIcon, Play, Star, Upload } from "lucide-react";
import { EmptyState, ErrorState, CardGridLoading, PageBody, PageHeader } from "../../components/page";
import { ActionsMenu } from "../../components/shared/actions_menu";
import { usePagedList } from "../../components/shared/paged_list";
import { SearchBox } from "../../components/shared/search_box";
import { Thumbnail } from "../../components/shared/thumbnail";
import { pickOne } from "../../lib/bridge/framework";
import {
  delete_media_folder,
  favorite_library_media,
  get_project,
  list_account_media,
  list_media_folders,
  list_projects_page,
  move_library_media,
  offline_import_library,
  offline_remove_library_media,
  library_media_thumbnail,
  preview_account_media,
  save_media_folder,
} from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { useActive } from "../../lib/hooks";
import { toastFailure } from "../../lib/toasts";
import type { LibraryRow, MediaAsset, MediaFolder, MediaPage } from "../../lib/types";
import { ViewSwitch, type View } from "../projects/view_switch";
import { AgainDialog, FolderDialog, MoveDialog, PreviewDialog, RemoveDialog, type FolderAsk } from "./media_dialogs";
import { emptyList, itemLine, itemView, namedLike, projectItems, type MediaFilter, type MediaItemView } from "./media_items";
import "./media.css";
import { moveBetweenTabs } from "../../components/shared/tab_keys";

export const MEDIA_EXTENSIONS = ["mp4", "mov", "mkv", "webm", "wav", "mp3", "png", "jpg", "webp"];
/** How many of a project's clips are drawn before the sentinel asks for more. */
export const SCREENFUL = 24;

const FILTERS: { value: MediaFilter; label: string }[] = [
  { value: "all", label: "All media" },
  { value: "recent", label: "Recent" },
  { value: "favorites", label: "Favorites" },
];

const PROJECT_FOLDERS = { tab: "all", query: "", sort: "name", page: 0, per_page: 1000, with_clips: true } as const;

const KIND_ICON = { video: FileVideo, image: FileImage, audio: FileAudio };

type Clips = { kind: "loading" } | { kind: "failed"; text: string } | { kind: "ready"; items: MediaItemView[] };

/** Draws a long local list a screenful at a time, growing when its sentinel scrolls into view. */
function useScreenfuls(total: number, reset: unknown) {
  const [shown, setShown] = useState(SCREENFUL);
  useEffect(() => setShown(SCREENFUL), [reset]);
  const [marker, setMarker] = useState<Element | null>(null);
  const more = shown < total;
  useEffect(() => {
    if (!marker || !more || typeof IntersectionObserver === "undefined") return;
    const watcher = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) setShown((n) => n + SCREENFUL);
    });
    watcher.observe(marker);
    return () => watcher.disconnect();
  }, [marker, more, shown]);
  return { shown, more, sentinel: setMarker };
}

/** A library picture's own file as its thumbnail, once the back end has let the page load it. */
function usePicture(id: string | null): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (id === null) return;
    let live = true;
    void library_media_thumbnail(id).then((found) => live && setUrl(found));
    return () => {
      live = false;
    };
  }, [id]);
  return url;
}

function MediaItem(props: {
  item: MediaItemView;
  view: View;
  onPreview: () => void;
  onFavorite: () => void;
  onMove: () => void;
  onRemove: () => void;
  onOpenProject: () => void;
}) {
  const { item, view } = props;
  const Icon = KIND_ICON[item.kind];
  const upload = item.source === "upload";
  const mark = item.kind === "image" ? <ImageIcon size={14} aria-hidden /> : <Play size={14} aria-hidden />;
  const picture = usePicture(upload && item.kind === "image" ? item.id : null);
  return (
    <li className={`media-item ${view === "grid" ? "card" : ""}`} data-testid="media-item" data-id={item.id} data-kind={item.kind}>
      <button type="button" className="media-thumb" tabIndex={-1} aria-hidden onClick={props.onPreview}>
        <Thumbnail
          src={picture ?? item.thumbnail_url}
          fit={!upload}
          badge={mark}
          durationMs={item.duration_ms}
          icon={<Icon size={22} aria-hidden className="thumbnail-icon" />}
        />
      </button>
      <div className="media-foot">
        <div className="media-text">
          <div className="media-name-row">
            <Icon size={14} aria-hidden className="muted" />
            <button type="button" className="media-name" onClick={props.onPreview} title={item.name}>
              {item.name}
            </button>
          </div>
          <span className="muted small media-line">
            {itemLine(item, view === "list")
              .split(" \u00b7 ")
              .map((fact, i) => (
                <Fragment key={i}>
                  {i > 0 && " \u00b7 "}
                  <span>{fact}</span>
                </Fragment>
              ))}
          </span>
        </div>
        <div className="media-item-actions">
          {upload && (
            <button
              type="button"
              className={`icon-button favorite${item.favorited ? " on" : ""}`}
              aria-label={item.favorited ? `Remove ${item.name} from favourites` : `Add ${item.name} to favourites`}
              aria-pressed={item.favorited}
              onClick={props.onFavorite}
            >
              <Star size={16} aria-hidden />
            </button>
          )}
          <ActionsMenu
            label={`Actions for ${item.name}`}
            actions={
              upload
                ? [
                    { label: "Move to folder", onSelect: props.onMove },
                    { label: "Remove from Media", onSelect: props.onRemove, destructive: true, apart: true },
                  ]
                : [{ label: "Open its project", onSelect: props.onOpenProject }]
            }
          />
        </div>
      </div>
    </li>
  );
}

export function MediaScreen({ revision, onOpenProject }: { revision: number; onOpenProject: (id: string) => void }) {
  const active = useActive();
  const [selected, setSelected] = useState("");
  const [filter, setFilter] = useState<MediaFilter>("all");
  const [view, setView] = useState<View>("grid");
  const [folders, setFolders] = useState<MediaFolder[] | null>(null);
  const [foldersFailure, setFoldersFailure] = useState<string | null>(null);
  const [projects, setProjects] = useState<LibraryRow[]>([]);
  const [clips, setClips] = useState<Clips>({ kind: "loading" });
  const [folderAsk, setFolderAsk] = useState<FolderAsk | null>(null);
  const [moving, setMoving] = useState<MediaItemView | null>(null);
  const [removing, setRemoving] = useState<MediaItemView | null>(null);
  const [again, setAgain] = useState<{ path: string; name: string } | null>(null);
  const [previewing, setPreviewing] = useState<MediaItemView | null>(null);

  const project = projects.find((p) => p.id === selected) ?? null;
  const folder = project ? null : (folders ?? []).find((f) => f.id === selected) ?? null;
  const inProject = project !== null;

  const load = useCallback(
    ({ cursor, query }: { cursor: string | null; query: string }) =>
      list_account_media({ purpose: "timeline", cursor, query, filter, folder: selected === "" ? null : selected, sort: null }),
    [filter, selected],
  );
  const paged = usePagedList<MediaAsset, MediaPage>(
    load,
    !inProject,
    `${selected}|${filter}`,
  );

  const listFolders = useCallback(() => {
    list_media_folders().then(
      (found) => {
        if (!active()) return;
        setFolders(found);
        setFoldersFailure(null);
      },
      (failure) => active() && setFoldersFailure(errorText(failure)),
    );
  }, [active]);
  useEffect(listFolders, [listFolders]);

  useEffect(() => {
    list_projects_page(PROJECT_FOLDERS).then(
      (page) => active() && setProjects(page.projects ?? []),
      () => {},
    );
  }, [revision, active]);

  useEffect(() => {
    if (!inProject) return;
    let current = true;
    setClips({ kind: "loading" });
    get_project(selected).then(
      (record) => current && active() && setClips({ kind: "ready", items: projectItems(record) }),
      (failure) => current && active() && setClips({ kind: "failed", text: errorText(failure) }),
    );
    return () => {
      current = false;
    };
  }, [inProject, selected, revision, active]);

  const items: MediaItemView[] | null = inProject
    ? clips.kind === "ready"
      ? namedLike(clips.items, paged.query)
      : null
    : paged.items === null
      ? null
      : paged.items.map(itemView);
  const failure = inProject ? (clips.kind === "failed" ? clips.text : null) : paged.failure;
  const screenfuls = useScreenfuls(items?.length ?? 0, `${selected}|${paged.query}`);
  const drawn = inProject && items ? items.slice(0, screenfuls.shown) : items;

  const importMedia = async () => {
    try {
      const path = await pickOne({ title: "Import local media", filters: [{ name: "Media", extensions: MEDIA_EXTENSIONS }] });
      if (path === null) return;
      const item = await offline_import_library(path);
      if (!active()) return;
      if (item.already === true) setAgain({ path, name: typeof item.name === "string" ? item.name : path });
      else paged.reload();
    } catch (thrown) {
      toastFailure(thrown);
    }
  };

  const favorite = (item: MediaItemView) =>
    favorite_library_media(item.id, !item.favorited).then(() => active() && paged.reload(), toastFailure);

  const saveFolder = async (name: string, id: string | null) => {
    await save_media_folder(name, id);
    listFolders();
  };
  const deleteFolder = async (gone: MediaFolder) => {
    await delete_media_folder(gone.id);
    setSelected("");
    listFolders();
  };
  const move = async (item: MediaItemView, to: string | null) => {
    await move_library_media(item.id, to);
    paged.reload();
  };
  const remove = async (item: MediaItemView) => {
    try {
      await offline_remove_library_media(item.id);
      paged.reload();
    } catch (thrown) {
      toastFailure(thrown);
    }
  };
  const locate = useCallback(
    async (item: MediaItemView) => (item.source === "clip" ? (item.url ?? "") : preview_account_media(item.id, item.name)),
    [],
  );

  const searching = paged.query.trim() !== "";
  const chosen_label = useMemo(() => (project ? project.name : (folder?.name ?? "All media")), [project, folder]);

  let body;
  if (failure && (items === null || items.length === 0)) {
    body = <ErrorState title="Your library could not be read" description={failure} retry={inProject ? undefined : paged.reload} />;
  } else if (items === null) {
    body = <CardGridLoading cards={6} />;
  } else if (items.length === 0) {
    body = <EmptyState {...emptyList({ searching, filter, folder: folder !== null, project: inProject })} />;
  } else {
    body = (
      <ul className={`media-items ${view}`} data-testid="media-items" aria-label={chosen_label}>
        {drawn!.map((item) => (
          <MediaItem
            key={item.id}
            item={item}
            view={view}
            onPreview={() => setPreviewing(item)}
            onFavorite={() => favorite(item)}
            onMove={() => setMoving(item)}
            onRemove={() => setRemoving(item)}
            onOpenProject={() => item.project && onOpenProject(item.project.id)}
          />
        ))}
        {inProject
          ? screenfuls.more && <li ref={screenfuls.sentinel} className="sentinel" aria-hidden />
          : paged.more && <li ref={paged.sentinel} className="sentinel" aria-hidden />}
      </ul>
    );
  }

  return (
    <PageBody>
      <div className="media-screen" data-screen="media" data-testid="media-screen">
        <PageHeader
          title="Media"
          description="Files on this computer, ready to use in any project."
          actions={
            <>
              <button type="button" className="button primary" data-testid="media-import" onClick={importMedia}>
                <Upload size={16} aria-hidden />
                Import local media
              </button>
              <ViewSwitch value={view} onChange={setView} noun="media" />
            </>
          }
        />
        <section className="media-folders" aria-labelledby="media-folders-title">
          <div className="media-folders-head">
            <h2 id="media-folders-title" className="small">
              Folders
            </h2>
            <div className="actions">
              {folder && (
                <>
                  <button type="button" className="button ghost" onClick={() => setFolderAsk({ kind: "rename", folder })}>
                    Rename folder
                  </button>
                  <button type="button" className="button ghost" onClick={() => setFolderAsk({ kind: "delete", folder })}>
                    Delete folder
                  </button>
                </>
              )}
              <button type="button" className="button ghost" onClick={() => setFolderAsk({ kind: "create" })}>
                <FolderPlus size={16} aria-hidden />
                New folder
              </button>
            </div>
          </div>
          <div className="chip-row" role="listbox" aria-label="Folders" data-testid="media-folder-chips">
            {[
              { id: "", name: "All media", fixed: false },
              ...(folders ?? []).map((f) => ({ ...f, fixed: false })),
              ...projects.map((p) => ({ id: p.id, name: p.name, fixed: true })),
            ].map((chip) => (
              <button
                key={`${chip.fixed ? "p" : "f"}-${chip.id}`}
                type="button"
                role="option"
                className={`chip${chip.fixed ? " fixed" : ""}`}
                aria-selected={selected === chip.id}
                data-fixed={chip.fixed}
                onClick={() => setSelected(chip.id)}
              >
                {chip.name}
              </button>
            ))}
          </div>
          {foldersFailure && (
            <p className="error-text small" role="alert">
              {foldersFailure}
            </p>
          )}
        </section>
        <div className="media-tools">
          {!inProject && (
            <div className="tabs" role="tablist" onKeyDown={moveBetweenTabs} aria-label="Media filter">
              {FILTERS.map((f) => (
                <button
                  key={f.value}
                  type="button"
                  role="tab"
                  className="tab"
                  aria-selected={filter === f.value}
                  onClick={() => setFilter(f.value)}
                >
                  {f.label}
                </button>
              ))}
            </div>
          )}
          <SearchBox value={paged.query} onChange={paged.setQuery} placeholder="Search your library…" label="Search your library" />
        </div>
        {body}
        <p className="muted small media-footer">
          Clips you render on this machine are in a folder named after their project. Recordings you download stay with their
          project.
        </p>
      </div>
      <FolderDialog ask={folderAsk} onClose={() => setFolderAsk(null)} onSave={saveFolder} onDelete={deleteFolder} />
      <MoveDialog item={moving} folders={folders} onClose={() => setMoving(null)} onMove={move} />
      <RemoveDialog item={removing} onClose={() => setRemoving(null)} onRemove={remove} />
      <AgainDialog
        name={again?.name ?? null}
        onClose={() => setAgain(null)}
        onAgain={async () => {
          await offline_import_library(again!.path, true);
          if (active()) paged.reload();
        }}
      />
      <PreviewDialog item={previewing} onClose={() => setPreviewing(null)} locate={locate} />
    </PageBody>
  );
}
