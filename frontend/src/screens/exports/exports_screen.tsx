// Exports: every clip of one project encoded with a preset, its progress, and the files made.
import { useEffect, useRef, useState } from "react";
import { Check, ChevronDown, FolderOpen, PackageOpen } from "lucide-react";
import { EmptyState, ErrorState, PageBody, PageHeader, SettingRow, SettingsSection } from "../../components/page";
import { subscribe_event } from "../../lib/bridge/bridge";
import { export_clips, reveal_path } from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { format_count, format_percent } from "../../lib/format";
import { useActive } from "../../lib/hooks";
import { toastFailure } from "../../lib/toasts";
import type { ExportedClips, ExportProgressEvent } from "../../lib/types";
import { usePagedList } from "../../components/shared/paged_list";
import { SearchBox } from "../../components/shared/search_box";
import {
  EXPORT_PRESETS,
  exportSettings,
  firstChoice,
  loadPickable,
  pickerLabel,
  presetOf,
  resultLines,
  resultTitle,
  WEBM_WARNING,
  withoutRepeats,
  type Pickable,
  type PresetId,
} from "./exports";
import "./exports.css";
import { EVENTS } from "../../lib/events";

function ProjectPicker({ chosen, onChoose }: { chosen: Pickable | null; onChoose: (p: Pickable) => void }) {
  const [open, setOpen] = useState(false);
  const paged = usePagedList<Pickable>(loadPickable);
  const items = withoutRepeats(paged.items ?? []);
  const button = useRef<HTMLButtonElement | null>(null);
  const box = useRef<HTMLDivElement | null>(null);
  const list = useRef<HTMLUListElement | null>(null);
  const { setQuery } = paged;

  useEffect(() => {
    const first = firstChoice(chosen, paged.query, items);
    if (first) onChoose(first);
  }, [chosen, paged.query, items, onChoose]);

  const close = (refocus: boolean) => {
    setOpen(false);
    setQuery("");
    if (refocus) button.current?.focus();
  };

  useEffect(() => {
    if (!open) return;
    const outside = (event: Event) => {
      if (box.current && !box.current.contains(event.target as Node)) close(false);
    };
    document.addEventListener("mousedown", outside);
    document.addEventListener("focusin", outside);
    return () => {
      document.removeEventListener("mousedown", outside);
      document.removeEventListener("focusin", outside);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const moveFocus = (by: 1 | -1) => {
    const options = [...(list.current?.querySelectorAll<HTMLElement>("[role=option]") ?? [])];
    if (options.length === 0) return;
    const at = options.indexOf(document.activeElement as HTMLElement);
    const next = at < 0 ? (by > 0 ? 0 : options.length - 1) : Math.min(options.length - 1, Math.max(0, at + by));
    options[next].focus();
  };

  const message =
    paged.items === null
      ? "Loading…"
      : items.length === 0
        ? paged.query === ""
          ? "No project has clips yet."
          : "No project matches."
        : null;

  return (
    <div className="project-picker" ref={box}>
      <button
        ref={button}
        type="button"
        className="button picker-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        data-testid="export-project-picker"
        onClick={() => (open ? close(false) : setOpen(true))}
      >
        {pickerLabel(chosen)}
        <ChevronDown size={14} aria-hidden />
      </button>
      {open && (
        <div
          className="picker-popover card"
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.preventDefault();
              close(true);
            } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
              e.preventDefault();
              moveFocus(e.key === "ArrowDown" ? 1 : -1);
            }
          }}
        >
          <SearchBox value={paged.query} onChange={setQuery} placeholder="Search projects…" label="Search projects" />
          <ul role="listbox" aria-label="Projects" ref={list}>
            {items.map((item) => (
              <li
                key={item.id}
                role="option"
                tabIndex={-1}
                aria-selected={chosen?.id === item.id}
                onClick={() => {
                  onChoose(item);
                  close(true);
                }}
                onKeyDown={(e) => {
                  if (e.key === "Enter" || e.key === " ") {
                    e.preventDefault();
                    onChoose(item);
                    close(true);
                  }
                }}
              >
                <span className="row-name">{item.name}</span>
                <span className="muted small">{format_count(item.clips, "clip")}</span>
                {chosen?.id === item.id && <Check size={14} aria-hidden />}
              </li>
            ))}
            {paged.more && <li ref={paged.sentinel} className="sentinel" aria-hidden />}
          </ul>
          {message && <p className="muted small">{message}</p>}
          {paged.failure && <p className="error-text small">{paged.failure}</p>}
        </div>
      )}
    </div>
  );
}

export function ExportsScreen({ anyClips, onOpenProject }: { anyClips: boolean; onOpenProject: (id: string) => void }) {
  const active = useActive();
  const [chosen, setChosen] = useState<Pickable | null>(null);
  const [preset, setPreset] = useState<PresetId>("master");
  const [captions, setCaptions] = useState(true);
  const [watermark, setWatermark] = useState(false);
  const [running, setRunning] = useState(false);
  const [fraction, setFraction] = useState<number | null>(null);
  const [result, setResult] = useState<ExportedClips | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  if (!anyClips) {
    return (
      <PageBody>
        <div className="exports-screen" data-screen="exports" data-testid="exports-screen">
          <PageHeader title="Exports" />
          <EmptyState
            icon={<PackageOpen size={22} aria-hidden />}
            title="Nothing to export yet"
            description="An export takes a project's clips and encodes them the way you ask. Run a project first and they appear here."
          />
        </div>
      </PageBody>
    );
  }

  const name = presetOf(preset).name;
  const start = async () => {
    if (!chosen) return;
    const project = chosen;
    setFraction(null);
    setResult(null);
    setFailure(null);
    setRunning(true);
    let stop: (() => Promise<void>) | null = null;
    try {
      stop = await subscribe_event<ExportProgressEvent>(EVENTS.exportProgress, (event) => {
        if (active() && event.payload.project === project.id) setFraction(event.payload.fraction);
      }).catch(() => null);
      const done = await export_clips(project.id, exportSettings(preset, captions, watermark));
      if (active()) setResult(done);
    } catch (failed) {
      if (active()) setFailure(errorText(failed));
    } finally {
      await stop?.().catch(() => {});
      if (active()) setRunning(false);
    }
  };

  return (
    <PageBody narrow>
      <div data-testid="exports-screen" className="exports-screen" data-screen="exports">
        <PageHeader title="Exports" description="Hand your clips over in the format you need." />
        <SettingsSection title="Formats">
          <div role="radiogroup" aria-label="Export format" className="preset-list">
            {EXPORT_PRESETS.map((p) => (
              <label key={p.id} className={p.id === preset ? "preset chosen" : "preset"}>
                <input type="radio" name="export-format" value={p.id} checked={p.id === preset} onChange={() => setPreset(p.id)} />
                <span className="row-name">{p.name}</span>
                <span className="muted small">{p.description}</span>
              </label>
            ))}
          </div>
        </SettingsSection>
        <SettingsSection title="What to export" description="Every clip of one project">
          <SettingRow label="Project" control={<ProjectPicker chosen={chosen} onChoose={setChosen} />} />
          <SettingRow
            label="Include captions"
            description="Every clip with words carries them as a subtitle track either way. This only decides whether they are drawn into the picture too."
            controlId="export-captions"
            control={<input id="export-captions" type="checkbox" role="switch" checked={captions} onChange={(e) => setCaptions(e.target.checked)} />}
          />
          <SettingRow
            label="Include watermark"
            description="The watermark the project's brand kit put there. A project with no logo has nothing for this to draw."
            controlId="export-watermark"
            control={<input id="export-watermark" type="checkbox" role="switch" checked={watermark} onChange={(e) => setWatermark(e.target.checked)} />}
          />
        </SettingsSection>
        {preset === "web" && (
          <p className="note warning" role="note">
            {WEBM_WARNING}
          </p>
        )}
        <div className="actions">
          <button type="button" className="button primary" data-testid="export-button" disabled={running || !chosen} onClick={() => void start()}>
            {running ? `Exporting ${format_percent(fraction ?? 0)}` : `Export as ${name}`}
          </button>
          <button type="button" className="button" disabled={!chosen} onClick={() => chosen && onOpenProject(chosen.id)}>
            Open the project
          </button>
        </div>
        {running && (
          <div
            className="progress-bar"
            role="progressbar"
            aria-label={`Exporting ${chosen?.name || "the project"} as ${name}`}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round((fraction ?? 0) * 100)}
          >
            <span style={{ width: format_percent(fraction ?? 0) }} />
          </div>
        )}
        {failure && <ErrorState description={failure} />}
        {result && (
          <section className="card export-result" data-testid="export-result">
            <div className="section-head">
              <h2>{resultTitle(result)}</h2>
              <button type="button" className="button" onClick={() => void reveal_path(result.directory).catch(toastFailure)}>
                <FolderOpen size={14} aria-hidden /> Show the folder
              </button>
            </div>
            <ul>
              {resultLines(result).map((line) => (
                <li key={line.key}>
                  <span className="row-name">{line.name}</span> <span className="muted small">{line.facts}</span>
                </li>
              ))}
            </ul>
          </section>
        )}
      </div>
    </PageBody>
  );
}
