// "Create new project": pick a recording (files, a link or the media library), name it, decide the
// options and queue it. The unfinished form is kept as a draft in local storage.
import { useMemo, useRef, useState } from "react";
import { LibraryPicker, recordingTitle } from "../../components/shared/library_picker";
import { LinkPanel } from "../../components/link/link_panel";
import { check_link } from "../../lib/commands";
import { draftKey, fileTitle, forgetDraft, NAME_LIMIT, templateChoices, type SourceKind } from "../../lib/new_project";
import { optionChoices } from "../../lib/options/choices";
import type { Capabilities, JsonObject, LibraryRecording, Project } from "../../lib/types";
import { openScreen, positive } from "./opening";
import { AdvancedStep, DraftBanner, NameStep, SubmitActions } from "./project_steps";
import { FilePanel, PickedFiles, Refusals, SourceCard } from "./source_section";
import { useChapterFill } from "./use_chapter_fill";
import { useDraft } from "./use_draft";
import { useFilePicks } from "./use_file_picks";
import { useLinkListing } from "./use_link_listing";
import { useScreenOptions } from "./use_screen_options";
import { useSubmit } from "./use_submit";
import "./new_project.css";


export interface NewProjectScreenProps {
  capabilities: Pick<Capabilities, "cloud_ai" | "max_clips_per_project">;
  /** Options taken from a template. */
  templateOptions?: JsonObject | null;
  /** Whose draft this is; this edition has one local owner. */
  draftOwner: string;
  onCreated: (projects: Project[]) => void;
  onCancel: () => void;
  /** The timeline's width in points, when it is not to be measured. */
  timelineWidth?: number;
}

export function NewProjectScreen(props: NewProjectScreenProps) {
  // "Start over" opens the screen afresh, without the draft.
  const [round, setRound] = useState(0);
  return (
    <NewProjectForm
      key={round}
      {...props}
      readDraft={round === 0}
      onStartOver={() => {
        forgetDraft(draftKey(props.draftOwner));
        setRound((n) => n + 1);
      }}
    />
  );
}

function NewProjectForm(props: NewProjectScreenProps & { readDraft: boolean; onStartOver: () => void }) {
  const key = draftKey(props.draftOwner);
  const template = props.templateOptions ? templateChoices(props.templateOptions) : null;
  const opening = useMemo(
    () => openScreen(props.templateOptions ?? null, props.capabilities.cloud_ai, props.draftOwner, props.readDraft),
    [], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const restored = opening.savedAt !== null;
  const choices = useMemo(() => optionChoices(), []);

  const [kind, setKind] = useState<SourceKind>(opening.from);
  // Each source panel stays once shown, so switching back finds it as it was.
  const [visited, setVisited] = useState<SourceKind[]>([opening.from]);
  const [url, setUrl] = useState(opening.url);
  const [borrowed, setBorrowed] = useState<LibraryRecording | null>(opening.borrowed);
  const [name, setName] = useState(opening.name);
  const nameNow = useRef(name);
  nameNow.current = name;
  const [advanced, setAdvanced] = useState(restored);
  const [blocked, setBlocked] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Turns true once the form differs from how it opened.
  const differed = useRef(false);

  const opts = useScreenOptions(opening, template, differed);
  const chapters = useChapterFill(opening, props.capabilities.max_clips_per_project, opts);
  const link = useLinkListing({
    name: () => nameNow.current,
    setName,
    applyGuess: opts.applyGuess,
    withdrawGuess: opts.withdrawGuess,
    chaptersFor: chapters.chaptersFor,
  });
  const files = useFilePicks(opening, {
    picked: () => opts.setNote(null),
    one: (admitted) => {
      const title = fileTitle(admitted.path);
      if (nameNow.current === "") setName(title);
      opts.applyGuess({ title });
      if (admitted.inspection) opts.applyGuess({ title, frame_rate: admitted.inspection.frame_rate });
    },
    error: setError,
  });
  const { submitting, submit } = useSubmit();
  const { paths } = files;
  const { options } = opts;
  const forget = useDraft(key, opening, { from: kind, url, borrowed, source_paths: paths, name, options }, opts, differed);

  const switchKind = (next: SourceKind) => {
    setKind(next);
    setVisited((seen) => (seen.includes(next) ? seen : [...seen, next]));
    chapters.chaptersFor(next, link.current());
  };

  const chooseRecording = (recording: LibraryRecording | null) => {
    setBorrowed(recording);
    if (!recording) return;
    const title = recordingTitle(recording.name);
    if (nameNow.current === "") setName(title.slice(0, NAME_LIMIT));
    opts.applyGuess({ title, frame_rate: recording.frame_rate });
  };

  const duration =
    kind === "file" ? files.fileMs : kind === "link" ? positive(link.listing?.duration_ms) : positive(borrowed?.duration_ms);
  const has_source = kind === "file" ? paths.length > 0 : kind === "link" ? link.listing !== null : borrowed !== null;
  const warning = link.warning(kind);
  const label =
    kind === "file" && paths.length > 1 ? `Queue ${paths.length} recordings` : kind === "link" ? "Fetch and process" : "Start processing";
  // A link that was not found to be a video has nothing to fetch: the button waits for one that is.
  const link_unusable = kind === "link" && !has_source;

  const cancel = () => {
    forget();
    props.onCancel();
  };

  const send = () =>
    submit({
      kind,
      url,
      name,
      borrowed,
      paths,
      options,
      has_source,
      unusable: link_unusable,
      waiting: files.checking || blocked,
      namesFor: files.namesFor,
      made: files.made,
      setError,
      done: (created) => {
        forget();
        props.onCreated(created);
      },
    });

  return (
    <div className="new-project page-body narrow" data-screen="new_project" data-testid="new-project-screen">
      <button type="button" className="button ghost back-button" onClick={cancel}>
        Cancel
      </button>
      <header className="page-header">
        <div className="page-header-text">
          <h1>Create new project</h1>
          <p className="muted">Add your source files and choose how TolvoClip will make your clips.</p>
        </div>
      </header>

      <DraftBanner savedAt={opening.savedAt} onStartOver={props.onStartOver} />

      <SourceCard description="Add your video file to get started." kind={kind} onKind={switchKind}>
        {visited.includes("file") && (
          <div hidden={kind !== "file"}>
            <FilePanel several onChoose={() => void files.pickFiles()}>
              <PickedFiles paths={paths} onRemove={files.removePath} />
              {files.checking && <p className="muted small">Checking the files…</p>}
            </FilePanel>
          </div>
        )}
        {visited.includes("link") && (
          <div hidden={kind !== "link"}>
            <LinkPanel
              text={url}
              onTextChange={setUrl}
              check={(text) => check_link(text, "form")}
              onFound={link.linkFound}
              onCleared={link.linkCleared}
              checkOnOpen={restored && opening.url !== ""}
            />
          </div>
        )}
        {visited.includes("library") && (
          <div hidden={kind !== "library"}>
            <LibraryPicker chosenId={borrowed?.id ?? null} onChoose={chooseRecording} />
          </div>
        )}
        {kind === "file" && <Refusals lines={files.refusals} />}
      </SourceCard>

      {warning && (
        <p className="banner warning-line" role="alert" data-testid="disk-warning">
          {warning}
        </p>
      )}
      {kind === "file" && paths.length > 1 && (
        <p className="muted" data-testid="several-files">
          Each recording becomes its own project. They run one at a time, in the order picked.
        </p>
      )}

      <NameStep name={name} onName={setName} />

      <AdvancedStep
        open={advanced}
        has_source={has_source}
        blocked={blocked}
        shown={opts.formShown}
        onToggle={() => {
          opts.setFormShown(true);
          setAdvanced((open) => !open);
        }}
        form={{
          options,
          choices,
          capabilities: props.capabilities,
          contentTypeNote: opts.note,
          durationMs: duration,
          submitting,
          manualTimes: chapters.manual,
          chapterFill: chapters.fill,
          copyKitOnOpen: opts.kitToCopy,
          onKitCopied: opts.kitCopied,
          timelineWidth: props.timelineWidth,
          onOptionsChange: opts.formChange,
          onManualTimesChange: chapters.setManual,
          onContentTypeChosen: () => opts.setChosen(true),
          onChapterFillChange: chapters.setFill,
          onBlockedChange: setBlocked,
          onError: setError,
        }}
      />

      <SubmitActions
        error={error}
        label={label}
        disabled={submitting || files.checking || blocked || link_unusable}
        has_source={has_source}
        link_unusable={link_unusable}
        onSubmit={() => void send()}
        onCancel={cancel}
      />
    </div>
  );
}
