// "Create new project": pick a recording (files, a link or the media library), name it, decide the
// options and queue it. The unfinished form is kept as a draft in local storage.
import { useEffect, useMemo, useRef, useState } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";
import { ProjectOptionsForm } from "../../components/options/options_form";
import { LibraryPicker, recording_title } from "../../components/shared/library_picker";
import { LinkPanel } from "../../components/link/link_panel";
import {
  check_link,
  create_project,
  create_project_from_url,
  disk_space,
  fetch_account_media,
  list_brand_kit_choices,
} from "../../lib/commands";
import { error_text } from "../../lib/errors";
import { capitalised } from "../../lib/format";
import { useActive } from "../../lib/hooks";
import {
  disk_warning,
  draft_fields,
  draft_key,
  file_title,
  forget_draft,
  is_empty_draft,
  NAME_LIMIT,
  opening_options,
  project_names,
  read_draft,
  same_json,
  saved_when,
  write_draft,
  type Draft,
  type SourceKind,
  template_choices,
} from "../../lib/new_project";
import { apply_fill, offer_chapters, withdraw_fill, type ChapterFill } from "../../lib/options/chapters";
import { option_choices } from "../../lib/options/choices";
import { guess_content_type, type Listing } from "../../lib/options/guess";
import { restore_options, with_preset, type ProjectOptions } from "../../lib/options/options";
import type { Capabilities, JsonObject, LibraryRecording, LinkListing, Project } from "../../lib/types";
import { admit_files, choose_videos, FilePanel, PickedFiles, Refusals, SourceCard } from "./source_section";
import "./new_project.css";

export const CHOOSE_FIRST = "Choose a recording first.";
export const LINK_FIRST = "Paste a link to a video first.";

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
        forget_draft(draft_key(props.draftOwner));
        setRound((n) => n + 1);
      }}
    />
  );
}

const positive = (ms: number | null | undefined) => (typeof ms === "number" && ms > 0 ? ms : null);

interface Opening {
  initial: ProjectOptions;
  options: ProjectOptions;
  savedAt: number | null;
  from: SourceKind;
  url: string;
  borrowed: LibraryRecording | null;
  paths: string[];
  name: string;
}

function open_screen(props: NewProjectScreenProps, readDraft: boolean): Opening {
  const template = props.templateOptions ?? null;
  const initial = opening_options(template, props.capabilities.cloud_ai);
  const saved = readDraft && !template ? read_draft(draft_key(props.draftOwner)) : null;
  if (!saved)
    return { initial, options: initial, savedAt: null, from: "file", url: "", borrowed: null, paths: [], name: "" };
  const fields = draft_fields(saved.draft);
  let options = restore_options({ ...initial, ...fields.options }, option_choices());
  if (!props.capabilities.cloud_ai) options = { ...options, describe_clips: false, prompt: null, translate: [] };
  const { options: _, ...rest } = fields;
  return { initial, options, savedAt: saved.saved_at, ...rest };
}

function NewProjectForm(props: NewProjectScreenProps & { readDraft: boolean; onStartOver: () => void }) {
  const active = useActive();
  const key = draft_key(props.draftOwner);
  const limit = props.capabilities.max_clips_per_project;
  const template = props.templateOptions ? template_choices(props.templateOptions) : null;
  const opening = useMemo(() => open_screen(props, props.readDraft), []); // eslint-disable-line react-hooks/exhaustive-deps
  const restored = opening.savedAt !== null;

  const [kind, setKind] = useState<SourceKind>(opening.from);
  const [paths, setPaths] = useState<string[]>(opening.paths);
  const [refusals, setRefusals] = useState<string[]>([]);
  const [checking, setChecking] = useState(false);
  const [url, setUrl] = useState(opening.url);
  const [listing, setListing] = useState<LinkListing | null>(null);
  const [borrowed, setBorrowed] = useState<LibraryRecording | null>(opening.borrowed);
  const [name, setName] = useState(opening.name);
  const [options, setOptions] = useState<ProjectOptions>(opening.options);
  const [fileMs, setFileMs] = useState<number | null>(null);
  const [free, setFree] = useState<number | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [chosen, setChosen] = useState(restored || (template !== null && "preset" in template));
  const [linkGuess, setLinkGuess] = useState<string | null>(null);
  const [manual, setManual] = useState(opening.options.clip_ranges.length > 0);
  const [fill, setFill] = useState<ChapterFill | null>(null);
  const [advanced, setAdvanced] = useState(restored);
  // The form is drawn once first opened, or at once when a template's kit is to be copied in.
  const copy_kit = template !== null && template.brand_kit_id != null;
  const [formShown, setFormShown] = useState(restored || copy_kit);
  // A fresh form whose template names no kit starts with the default kit, copied in like a chosen one;
  // the form as it stands once that copy lands is the one "nothing changed yet" is measured from.
  const [kitToCopy, setKitToCopy] = useState(copy_kit);
  const defaultKit = useRef<number | null>(null);
  const rebased = useRef<ProjectOptions | null>(null);
  const [blocked, setBlocked] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const banner = opening.savedAt;
  const choices = useMemo(() => option_choices(), []);
  // Each source panel stays once shown, so switching back finds it as it was.
  const [visited, setVisited] = useState<SourceKind[]>([opening.from]);
  // Names given to files at the first press, kept for the files a failure left over.
  const named = useRef<{ typed: string; names: Map<string, string> } | null>(null);
  const picks = useRef(0);
  const forgotten = useRef(false);
  const differed = useRef(false);

  const latest = useRef({ options, manual, fill, chosen, linkGuess, name, listing });
  latest.current = { options, manual, fill, chosen, linkGuess, name, listing };

  useEffect(() => {
    if (restored || copy_kit) return;
    list_brand_kit_choices().then(
      (answer) => {
        const kit = (answer.kits ?? []).find((k) => k.is_default === true);
        if (!active() || !kit || differed.current || latest.current.options.brand_kit_id !== null) return;
        defaultKit.current = kit.id;
        put_options({ ...latest.current.options, brand_kit_id: kit.id });
        setKitToCopy(true);
        setFormShown(true);
      },
      // Without the kit list the form opens with none, as it would without kits.
      () => {},
    );
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    disk_space().then(
      (answer) => active() && setFree(typeof answer?.free_bytes === "number" ? answer.free_bytes : null),
      () => {},
    );
    // The draft's files are checked again as a pick is: one refused since is taken off the list.
    if (restored && opening.paths.length > 0) {
      setChecking(true);
      void admit_files(opening.paths).then((admitted) => {
        if (!active() || picks.current !== 0) return;
        const kept = admitted.filter((a) => a.refusal === null);
        setPaths(kept.map((a) => a.path));
        setRefusals(admitted.flatMap((a) => (a.refusal === null ? [] : [a.refusal])));
        setChecking(false);
        if (kept.length === 1) setFileMs(positive(kept[0].inspection?.duration_ms));
      });
    }
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // The draft: written once the form differs from how it opened; removed while it is empty.
  const draft: Draft = { from: kind, url, borrowed, source_paths: paths, name, options };
  const opened: Draft = {
    from: opening.from,
    url: opening.url,
    borrowed: opening.borrowed,
    source_paths: opening.paths,
    name: opening.name,
    options: rebased.current ?? opening.options,
  };
  useEffect(() => {
    if (forgotten.current) return;
    if (defaultKit.current !== null && !differed.current) return;
    if (!differed.current) {
      if (same_json(draft, opened)) return;
      differed.current = true;
    }
    if (is_empty_draft(draft, rebased.current ?? opening.initial)) forget_draft(key);
    else write_draft(key, draft);
  }, [kind, url, borrowed, paths, name, options]); // eslint-disable-line react-hooks/exhaustive-deps

  const forget = () => {
    forgotten.current = true;
    forget_draft(key);
  };

  // A guessed content type applies only while nobody chose one.
  // Several changes in one handler each build on the one before.
  const put_options = (next: ProjectOptions) => {
    latest.current.options = next;
    setOptions(next);
  };
  // The form sends whole options built on what it was last given; only what it changed is taken,
  // so a change the screen made meanwhile (a guess, a chapter fill) is not sent back over.
  const given = useRef(options);
  given.current = options;
  const form_change = (next: ProjectOptions) => {
    const base = given.current as unknown as JsonObject;
    const sent = next as unknown as JsonObject;
    const merged: JsonObject = { ...(latest.current.options as unknown as JsonObject) };
    for (const key of new Set([...Object.keys(base), ...Object.keys(sent)])) {
      if (same_json(sent[key], base[key])) continue;
      if (key in sent) merged[key] = sent[key];
      else delete merged[key];
    }
    put_options(merged as unknown as ProjectOptions);
  };
  // The default kit's copy is part of how the form opened, not a change of the user's.
  const kit_copied = (id: number) => {
    if (id !== defaultKit.current) return;
    defaultKit.current = null;
    if (!differed.current) rebased.current = latest.current.options;
  };
  const put_fill = (next: ChapterFill | null) => {
    latest.current.fill = next;
    setFill(next);
  };

  const apply_guess = (listing: Listing, from_link: boolean) => {
    const guess = guess_content_type(listing);
    if (!guess || latest.current.chosen) return;
    put_options(with_preset(latest.current.options, guess.preset));
    setNote(guess.reason);
    if (from_link) setLinkGuess(guess.preset);
  };

  const chapters_for = (k: SourceKind, l: LinkListing | null) => {
    const { options: now, manual: on, fill: had } = latest.current;
    if (k === "link" && l && Array.isArray(l.chapters) && l.chapters.length > 0) {
      const offered = offer_chapters(had, l.chapters, limit);
      const applied = apply_fill(now, offered, on);
      put_options(applied.options);
      put_fill(applied.fill);
      return;
    }
    if (!had) return;
    const withdrawn = withdraw_fill(now, had);
    put_options(withdrawn.options);
    put_fill(withdrawn.fill ? { ...withdrawn.fill, ranges: [], chapters: 0 } : null);
  };

  const switch_kind = (next: SourceKind) => {
    setKind(next);
    setVisited((seen) => (seen.includes(next) ? seen : [...seen, next]));
    chapters_for(next, latest.current.listing);
  };

  const pick_files = async () => {
    let picked: string[];
    try {
      picked = await choose_videos(true);
    } catch (failure) {
      if (active()) setError(capitalised(error_text(failure)));
      return;
    }
    if (!active() || picked.length === 0) return;
    const pick = ++picks.current;
    named.current = null;
    setPaths(picked);
    setRefusals([]);
    setNote(null);
    setFileMs(null);
    setChecking(true);
    const admitted = await admit_files(picked);
    if (!active() || pick !== picks.current) return;
    const kept = admitted.filter((a) => a.refusal === null);
    setPaths(kept.map((a) => a.path));
    setRefusals(admitted.flatMap((a) => (a.refusal === null ? [] : [a.refusal])));
    setChecking(false);
    if (kept.length === 1) {
      const title = file_title(kept[0].path);
      const answer = kept[0].inspection;
      if (latest.current.name === "") setName(title);
      apply_guess({ title }, false);
      if (answer) apply_guess({ title, frame_rate: answer.frame_rate }, false);
      setFileMs(positive(answer?.duration_ms));
    }
  };

  const remove_path = (path: string) => {
    picks.current += 1;
    setChecking(false);
    setPaths((now) => now.filter((p) => p !== path));
  };

  const link_found = (found: LinkListing) => {
    setListing(found);
    if (latest.current.name === "" && typeof found.title === "string") setName(found.title.slice(0, NAME_LIMIT));
    apply_guess(
      { title: found.title ?? "", categories: found.categories, tags: found.tags, frame_rate: found.frame_rate },
      true,
    );
    chapters_for("link", found);
  };

  const link_cleared = () => {
    const gone = latest.current.listing;
    if (!gone) return;
    if (latest.current.name === gone.title) setName("");
    const guessed = latest.current.linkGuess;
    if (!(template && "preset" in template) && guessed !== null && latest.current.options.preset === guessed) {
      put_options(with_preset(latest.current.options, opening.initial.preset));
      setChosen(false);
    }
    setLinkGuess(null);
    setListing(null);
    setNote(null);
    chapters_for("link", null);
  };

  const choose_recording = (recording: LibraryRecording | null) => {
    setBorrowed(recording);
    if (!recording) return;
    const title = recording_title(recording.name);
    if (latest.current.name === "") setName(title.slice(0, NAME_LIMIT));
    apply_guess({ title, frame_rate: recording.frame_rate }, false);
  };

  const duration =
    kind === "file" ? fileMs : kind === "link" ? positive(listing?.duration_ms) : positive(borrowed?.duration_ms);
  const has_source = kind === "file" ? paths.length > 0 : kind === "link" ? listing !== null : borrowed !== null;
  const warning = kind === "link" && listing ? disk_warning(listing.filesize_approx, free) : null;
  const label =
    kind === "file" && paths.length > 1 ? `Queue ${paths.length} recordings` : kind === "link" ? "Fetch and process" : "Start processing";

  // A link that was not found to be a video has nothing to fetch: the button waits for one that is.
  const link_unusable = kind === "link" && !has_source;

  const submit = async () => {
    if (link_unusable) return;
    if (!has_source) {
      setError(CHOOSE_FIRST);
      return;
    }
    if (submitting || checking || blocked) return;
    setSubmitting(true);
    setError(null);
    const created: Project[] = [];
    const sent = options as unknown as JsonObject;
    try {
      if (kind === "link") {
        created.push(await create_project_from_url(url, name, sent));
      } else if (kind === "library" && borrowed) {
        const path = await fetch_account_media(borrowed.id, borrowed.name);
        created.push(await create_project(name.trim() || recording_title(borrowed.name), path, sent));
      } else {
        const typed = name;
        if (named.current === null || named.current.typed !== typed) {
          const names = project_names(typed, paths);
          named.current = { typed, names: new Map(paths.map((p, i) => [p, names[i]])) };
        }
        for (const path of paths) {
          const project = await create_project(named.current.names.get(path) ?? file_title(path), path, sent);
          created.push(project);
          if (active()) setPaths((now) => now.filter((p) => p !== path));
        }
      }
    } catch (failure) {
      if (!active()) return;
      setError(capitalised(error_text(failure)));
      setSubmitting(false);
      return;
    }
    if (!active()) return;
    forget();
    setSubmitting(false);
    props.onCreated(created);
  };

  const cancel = () => {
    forget();
    props.onCancel();
  };

  const hint = !has_source
    ? "Choose a recording first. These settings are decided against it."
    : blocked
      ? "Some clip times are unfinished. Open this to put them right."
      : !(fill && fill.applied !== null && fill.ranges.length > 0)
        ? "Content type, captions, shapes, clip times and the rest. Every one of them already has an answer."
        : "The clip times are filled in from the video's chapters. Open this to change them.";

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

      {banner !== null && (
        <div className="banner draft-banner" data-testid="draft-banner">
          <p>Picked up where you left off — saved {saved_when(banner)}.</p>
          <button type="button" className="button" onClick={props.onStartOver}>
            Start over
          </button>
        </div>
      )}

      <SourceCard description="Add your video file to get started." kind={kind} onKind={switch_kind}>
        {visited.includes("file") && (
          <div hidden={kind !== "file"}>
            <FilePanel several onChoose={() => void pick_files()}>
              <PickedFiles paths={paths} onRemove={remove_path} />
              {checking && <p className="muted small">Checking the files…</p>}
            </FilePanel>
          </div>
        )}
        {visited.includes("link") && (
          <div hidden={kind !== "link"}>
            <LinkPanel
              text={url}
              onTextChange={setUrl}
              check={(link) => check_link(link, "form")}
              onFound={link_found}
              onCleared={link_cleared}
              checkOnOpen={restored && opening.url !== ""}
            />
          </div>
        )}
        {visited.includes("library") && (
          <div hidden={kind !== "library"}>
            <LibraryPicker chosenId={borrowed?.id ?? null} onChoose={choose_recording} />
          </div>
        )}
        {kind === "file" && <Refusals lines={refusals} />}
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

      <section className="card new-step" aria-labelledby="name-title">
        <header className="step-header">
          <span className="step-number" aria-hidden>
            2
          </span>
          <h2 id="name-title">
            <label htmlFor="project-name">Name</label>
          </h2>
        </header>
        <input
          id="project-name"
          className="input name-input"
          required
          maxLength={NAME_LIMIT}
          placeholder="Project name"
          value={name}
          data-testid="project-name"
          onChange={(event) => setName(event.target.value.slice(0, NAME_LIMIT))}
        />
        <p className="muted small name-count">
          {name.length} / {NAME_LIMIT}
        </p>
      </section>

      <section className="card new-step" data-testid="advanced-section">
        <button
          type="button"
          className="step-header advanced-toggle"
          aria-expanded={advanced && has_source}
          disabled={!has_source}
          data-testid="advanced-toggle"
          onClick={() => {
            setFormShown(true);
            setAdvanced((open) => !open);
          }}
        >
          <span className="step-number" aria-hidden>
            3
          </span>
          <span className="advanced-text">
            <span className="advanced-title">Advanced</span>
            <span className="muted small">{hint}</span>
          </span>
          {advanced && has_source ? <ChevronDown size={18} aria-hidden /> : <ChevronRight size={18} aria-hidden />}
        </button>
        <div hidden={!(advanced && has_source)} className="advanced-body">
          {formShown && (
            <ProjectOptionsForm
              options={options}
              choices={choices}
              capabilities={props.capabilities}
              contentTypeNote={note}
              durationMs={duration}
              submitting={submitting}
              manualTimes={manual}
              chapterFill={fill}
              copyKitOnOpen={kitToCopy}
              onKitCopied={kit_copied}
              timelineWidth={props.timelineWidth}
              onOptionsChange={form_change}
              onManualTimesChange={setManual}
              onContentTypeChosen={() => setChosen(true)}
              onChapterFillChange={setFill}
              onBlockedChange={setBlocked}
              onError={setError}
            />
          )}
        </div>
      </section>

      {error && (
        <p className="error-text" role="alert" data-testid="new-project-error">
          {error}
        </p>
      )}
      <div className="actions new-actions">
        <button
          type="button"
          className="button primary"
          data-testid="submit-project"
          disabled={submitting || checking || blocked || link_unusable}
          aria-disabled={!has_source || undefined}
          title={link_unusable ? LINK_FIRST : undefined}
          onClick={() => void submit()}
        >
          {label}
        </button>
        <button type="button" className="button" onClick={cancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
