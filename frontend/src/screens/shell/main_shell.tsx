// The main shell: the current route, the live state of running jobs, the library digest and the
// queue, the application-wide banners and the toasts of finished runs.
import { useCallback, useEffect, useRef, useState } from "react";
import { AppFrame } from "../../components/frame/frame";
import { UpdateBanner } from "../../components/update_banner";
import {
  get_project,
  job_queue,
  library_digest,
  project_opened,
  safe_mode,
  set_safe_mode,
  trouble_opening,
} from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { useActive, useEvent } from "../../lib/hooks";
import { DRAFT_OWNER } from "../../lib/new_project";
import { raiseToast, toastFailure } from "../../lib/toasts";
import type {
  Capabilities,
  JobDownloadEvent,
  JobPreviewEvent,
  JobProgressEvent,
  LibraryDigest,
  Project,
  QueueView,
} from "../../lib/types";
import type { UpdateChecker } from "../../lib/update_checker";
import { BrandKitScreen } from "../brand/brand_kit_screen";
import { ExportsScreen } from "../exports/exports_screen";
import { MediaScreen } from "../media/media_screen";
import { NewClipProjectScreen } from "../new_project/new_clip_project_screen";
import { NewProjectScreen } from "../new_project/new_project_screen";
import { ProjectScreen } from "../project/project_screen";
import { HomeScreen } from "../projects/home_screen";
import { ProjectsScreen } from "../projects/projects_screen";
import { SettingsScreen } from "../settings/settings_screen";
import { TemplateScreen } from "../templates/template_screen";
import { TemplatesScreen } from "../templates/templates_screen";
import { EditorScreen } from "../editor/editor_screen";
import { VideoEditor } from "../../editor/frame/video_editor";
import {
  finishedToast,
  JobBook,
  NO_LIVE_JOBS,
  withDownload,
  withPreview,
  withProgress,
  withoutProject,
  type LiveJobs,
} from "../../lib/live_jobs";
import { templateEditRoute, type Route } from "../../lib/routes";
import { EVENTS } from "../../lib/events";

export const DIGEST_RECENT = 5;

type OpenProject = { kind: "loading" } | { kind: "gone" } | { kind: "ready"; project: Project };

function withoutId(set: ReadonlySet<string>, id: string): ReadonlySet<string> {
  if (!set.has(id)) return set;
  const copy = new Set(set);
  copy.delete(id);
  return copy;
}

export function MainShell({ capabilities, checker }: { capabilities: Capabilities; checker: UpdateChecker }) {
  const active = useActive();
  const [route, setRoute] = useState<Route>({ name: "home" });
  const [trouble, setTrouble] = useState<string | null>(null);
  const [careful, setCareful] = useState(false);
  const [digest, setDigest] = useState<LibraryDigest | null>(null);
  const [digestError, setDigestError] = useState<string | null>(null);
  const [revision, setRevision] = useState(0);
  const [queue, setQueue] = useState<QueueView>({ running: null, waiting: [] });
  const [live, setLive] = useState<LiveJobs>(NO_LIVE_JOBS);
  const [open, setOpen] = useState<OpenProject>({ kind: "loading" });
  const [alerting, setAlerting] = useState<ReadonlySet<string>>(new Set());
  const [listFailure, setListFailure] = useState<string | null>(null);
  const book = useRef(new JobBook());

  const go = setRoute;
  const bump = useCallback(() => setRevision((r) => r + 1), []);
  const editing_project = route.name === "editor" ? route.id : null;
  // Stable, so the editor's platform is made once per clip.
  const closeEditor = useCallback(() => {
    bump();
    if (editing_project !== null) go({ name: "project", id: editing_project });
  }, [bump, go, editing_project]);

  useEffect(() => {
    trouble_opening().then(
      (id) => active() && setTrouble(typeof id === "string" && id !== "" ? id : null),
      () => {},
    );
    safe_mode().then(
      (on) => active() && setCareful(on === true),
      () => {},
    );
  }, [active]);

  const reloadQueue = useCallback(() => {
    job_queue().then(
      (view) => active() && view && setQueue(view),
      () => {},
    );
  }, [active]);

  useEffect(() => {
    library_digest(DIGEST_RECENT).then(
      (answer) => {
        if (!active()) return;
        setDigest(answer);
        setDigestError(null);
      },
      (failure) => active() && setDigestError(errorText(failure)),
    );
    reloadQueue();
  }, [revision, active, reloadQueue]);

  const project_id = route.name === "project" ? route.id : null;
  const loads = useRef(0);
  useEffect(() => {
    setOpen({ kind: "loading" });
  }, [project_id]);
  useEffect(() => {
    if (project_id === null) return;
    const number = ++loads.current;
    const current = () => active() && number === loads.current;
    get_project(project_id).then(
      (project) => current() && setOpen({ kind: "ready", project }),
      () => current() && setOpen({ kind: "gone" }),
    );
  }, [project_id, revision, active]);

  useEvent<QueueView>(EVENTS.queueChanged, (view) => setQueue(view));
  useEvent<JobProgressEvent>(EVENTS.jobProgress, (event) => {
    if (book.current.progressed(event)) bump();
    setLive((now) => withProgress(now, event));
  });
  useEvent<JobPreviewEvent>(EVENTS.jobPreview, (event) => setLive((now) => withPreview(now, event)));
  useEvent<JobDownloadEvent>(EVENTS.jobDownload, (event) => {
    if (book.current.downloaded(event)) bump();
    setLive((now) => withDownload(now, event));
  });
  useEvent<Project>(EVENTS.jobFinished, (project) => {
    if (alerting.has(project.id)) {
      setAlerting((now) => withoutId(now, project.id));
      const toast = finishedToast(project);
      raiseToast(toast.type, toast.message, {
        description: toast.description,
        action: { label: "Open", onClick: () => go({ name: "project", id: project.id }) },
      });
    }
    book.current.finished(project.id);
    setLive((now) => withoutProject(now, project.id));
    bump();
  });

  const answeredTrouble = (then?: () => void) => {
    project_opened().catch(() => {});
    setTrouble(null);
    then?.();
  };
  const carefulMode = (on: boolean) => {
    set_safe_mode(on).then((flag) => active() && setCareful(flag === true), toastFailure);
  };

  const alert = (id: string, on: boolean) =>
    setAlerting((now) => (on ? new Set(now).add(id) : withoutId(now, id)));

  if (route.name === "editor") {
    return (
      <div className="editor-window" data-testid="main-shell" data-route="editor">
        <EditorScreen key={`${route.id}:${route.rank}`} projectId={route.id} rank={route.rank} onClose={closeEditor}>
          {({ document, platform }) => (
            <VideoEditor key={document.clip.id} document={document} platform={platform} onBack={() => platform.leave()} />
          )}
        </EditorScreen>
      </div>
    );
  }

  const created = (projects: Project[]) => {
    bump();
    reloadQueue();
    go(projects.length === 1 ? { name: "project", id: projects[0].id } : { name: "projects" });
  };

  let screen;
  switch (route.name) {
    case "new":
      screen = (
        <NewProjectScreen
          key={JSON.stringify(route.options ?? null)}
          capabilities={capabilities}
          templateOptions={route.options ?? null}
          draftOwner={DRAFT_OWNER}
          onCreated={created}
          onCancel={() => go({ name: "projects" })}
        />
      );
      break;
    case "edit-recording":
      screen = <NewClipProjectScreen onCreated={created} onCancel={() => go({ name: "projects" })} />;
      break;
    case "settings":
      screen = <SettingsScreen />;
      break;
    case "home":
      screen = <HomeScreen digest={digest} downloads={live.downloads} />;
      break;
    case "projects":
      screen = (
        <ProjectsScreen
          revision={revision}
          downloads={live.downloads}
          queue={queue}
          onQueueChanged={() => {
            reloadQueue();
            bump();
          }}
          onFailure={setListFailure}
          onOpen={(id) => go({ name: "project", id })}
        />
      );
      break;
    case "exports":
      screen = (
        <ExportsScreen anyClips={(digest?.clips_made ?? 0) > 0} onOpenProject={(id) => go({ name: "project", id })} />
      );
      break;
    case "project": {
      const id = route.id;
      screen =
        open.kind === "loading" ? (
          <p className="screen-line muted">Opening…</p>
        ) : open.kind === "gone" ? (
          <p className="screen-line">That project is no longer here.</p>
        ) : (
          <ProjectScreen
            project={open.project}
            download={Object.hasOwn(live.downloads, id) ? live.downloads[id] : undefined}
            live={live.progress[id]}
            preview={live.previews[id]}
            alerting={alerting.has(id)}
            onAlert={(on) => alert(id, on)}
            onDeleted={() => {
              bump();
              go({ name: "projects" });
            }}
            onChange={(project) => {
              setOpen({ kind: "ready", project });
              bump();
            }}
            onEdit={(rank) => go({ name: "editor", id, rank })}
            onBack={() => go({ name: "projects" })}
          />
        );
      break;
    }
    case "media":
      screen = <MediaScreen revision={revision} onOpenProject={(id) => go({ name: "project", id })} />;
      break;
    case "templates":
      screen = (
        <TemplatesScreen
          key={JSON.stringify([route.edit ?? null, route.duplicate ?? null])}
          edit={route.edit}
          duplicate={route.duplicate}
          open={(id) => go({ name: "template", id })}
          onUse={(options) => go({ name: "new", options })}
        />
      );
      break;
    case "template":
      screen = (
        <TemplateScreen
          key={route.id}
          id={route.id}
          onBack={() => go({ name: "templates" })}
          open={(id) => go({ name: "template", id })}
          onUse={(options) => go({ name: "new", options })}
          onEdit={(id, copy) => {
            const next = templateEditRoute(id, copy);
            if (next) go(next);
          }}
        />
      );
      break;
    case "brand":
      screen = <BrandKitScreen />;
      break;
  }

  return (
    <div className="main-shell" data-testid="main-shell" data-route={route.name}>
      <AppFrame
        route={route}
        go={go}
        capabilities={capabilities}
        notices={digest?.notices ?? []}
        banner={<UpdateBanner checker={checker} jobRunning={queue.running !== null} />}
      >
        {digestError && (
          <p className="banner error-line" role="alert">
            {digestError}
          </p>
        )}
        {route.name === "projects" && listFailure && (
          <p className="banner error-line" role="alert" data-testid="list-failure">
            {listFailure}
          </p>
        )}
        {trouble && (
          <div className="banner" data-testid="trouble-banner">
            <p>TolvoClip had trouble opening a project last time.</p>
            <div className="actions">
              <button type="button" className="button" onClick={() => answeredTrouble()}>
                Open normally
              </button>
              <button type="button" className="button" onClick={() => answeredTrouble(() => carefulMode(true))}>
                Open carefully
              </button>
              <button
                type="button"
                className="button"
                onClick={() => answeredTrouble(() => go({ name: "project", id: trouble }))}
              >
                Recovery options
              </button>
            </div>
          </div>
        )}
        {careful && (
          <div className="banner" data-testid="careful-banner">
            <p>Careful mode: nothing is being started. Projects can be opened, recovered from and copied.</p>
            <div className="actions">
              <button type="button" className="button" onClick={() => carefulMode(false)}>
                Turn it off
              </button>
            </div>
          </div>
        )}
        {screen}
      </AppFrame>
    </div>
  );
}
