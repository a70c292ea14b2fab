// The clips of a finished run for review: one card per moment, its shapes flipped through, with
// rename, the why box, the verdict and the ways into the editor and the file manager.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { ChevronLeft, ChevronRight, FolderOpen, Pencil, ThumbsDown, ThumbsUp, Wand2 } from "lucide-react";
import { OptionMenu } from "../../components/page";
import { edit_clip, get_project, reveal_path, set_clip_verdict } from "../../lib/commands";
import { format_clock, format_duration } from "../../lib/format";
import { useActive } from "../../lib/hooks";
import { toastFailure } from "../../lib/toasts";
import type { Project } from "../../lib/types";
import { useRevealed } from "../projects/reveal";
import { ViewSwitch, type View } from "../projects/view_switch";
import {
  clipName,
  fallbackSentence,
  firstSort,
  listTitle,
  moments,
  rangesOf,
  scoreBadge,
  sortChoices,
  sorted,
  titleToSend,
  verdictTip,
  verdictToSend,
  whyRows,
  type ClipSort,
  type Moment,
  type Ranges,
  type Verdict,
} from "./clip_review";

/** True once the element is near the view (at once where nothing can watch it). */
function useNear<T extends HTMLElement>(): [React.RefObject<T | null>, boolean] {
  const ref = useRef<T | null>(null);
  const [near, setNear] = useState(() => typeof IntersectionObserver === "undefined");
  useEffect(() => {
    const node = ref.current;
    if (near || !node || typeof IntersectionObserver === "undefined") return;
    const watcher = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setNear(true);
      },
      { rootMargin: "400px" },
    );
    watcher.observe(node);
    return () => watcher.disconnect();
  }, [near]);
  return [ref, near];
}

function ClipName(props: { project: Project; moment: Moment; title: string | null; name: string; onChange: (p: Project) => void }) {
  const active = useActive();
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState("");
  const [saving, setSaving] = useState(false);
  const button = useRef<HTMLButtonElement | null>(null);
  const field = useRef<HTMLInputElement | null>(null);
  const refocus = useRef(false);
  const rank = props.moment.rank;

  useEffect(() => {
    if (editing) field.current?.select();
    else if (refocus.current) {
      refocus.current = false;
      button.current?.focus();
    }
  }, [editing]);

  const save = (then_focus: boolean) => {
    const title = titleToSend(props.title, text);
    refocus.current = then_focus;
    if (title === undefined) return setEditing(false);
    setSaving(true);
    edit_clip(props.project.id, rank, { title })
      .then(() => get_project(props.project.id))
      .then(
        (project) => active() && props.onChange(project),
        toastFailure,
      )
      .finally(() => {
        if (!active()) return;
        setSaving(false);
        setEditing(false);
      });
  };

  if (!editing) {
    return (
      <div className="clip-name">
        <h3>{props.name}</h3>
        <button
          ref={button}
          type="button"
          className="icon-button"
          aria-label={`Rename ${props.name}`}
          onClick={() => {
            setText(props.title ?? "");
            setEditing(true);
          }}
        >
          <Pencil size={14} aria-hidden />
        </button>
      </div>
    );
  }
  return (
    <input
      ref={field}
      className="input clip-name-field"
      aria-label="Clip name"
      placeholder={`Clip ${rank}`}
      maxLength={255}
      value={text}
      disabled={saving}
      autoFocus
      onChange={(e) => setText(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter" && !e.nativeEvent.isComposing) {
          e.preventDefault();
          save(true);
        } else if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          refocus.current = true;
          setEditing(false);
        }
      }}
      onBlur={() => {
        if (!saving && editing) save(false);
      }}
    />
  );
}

/** Space and K start or pause a focused player, which the built-in controls leave to the mouse. */
function playKeys(e: KeyboardEvent<HTMLVideoElement>) {
  if (e.defaultPrevented || (e.key !== " " && e.key !== "k")) return;
  e.preventDefault();
  const video = e.currentTarget;
  if (video.paused) video.play().catch(() => {});
  else video.pause();
}

function ClipCard(props: {
  project: Project;
  moment: Moment;
  ranges: Ranges;
  onChange: (p: Project) => void;
  onEdit: (rank: number) => void;
}) {
  const { moment, ranges, project } = props;
  const active = useActive();
  const [at, setAt] = useState(0);
  const [why, setWhy] = useState(false);
  const [ref, near] = useNear<HTMLElement>();
  const shapes = moment.shapes;
  const view = shapes[Math.min(at, shapes.length - 1)];
  const first = shapes[0];
  const name = clipName(first);
  const badge = scoreBadge(view, ranges);
  const rows = whyRows(view, ranges);
  const fallback = fallbackSentence(view);
  const kept_ms = Math.max(0, view.duration_ms - view.removed_ms);
  const step = (by: number) => (at + by + shapes.length) % shapes.length;

  const verdict = (pressed: Verdict) => {
    set_clip_verdict(project.id, moment.rank, verdictToSend(moment, pressed)).then(
      (changed) => active() && props.onChange(changed),
      toastFailure,
    );
  };

  return (
    <article ref={ref} id={`clip-${moment.rank}`} className="card clip-card" data-testid="clip-card" data-rank={moment.rank} data-shape={view.aspect_ratio}>
      <div className="clip-player" data-ratio={view.aspect_ratio}>
        {view.available ? (
          near ? (
            <video key={view.id} src={view.video_url ?? undefined} poster={view.poster_url ?? undefined} controls preload="none" onKeyDown={playKeys} />
          ) : (
            view.poster_url && <img src={view.poster_url} alt="" />
          )
        ) : (
          <p className="muted small gone">The rendered file is no longer on disk.</p>
        )}
        <span className="clip-rank">#{moment.rank}</span>
        <span className="clip-shape">{view.aspect_ratio}</span>
        {shapes.length > 1 && (
          <>
            <button type="button" className="round prev" aria-label={`Show the ${shapes[step(-1)].aspect_ratio} version`} onClick={() => setAt(step(-1))}>
              <ChevronLeft size={16} aria-hidden />
            </button>
            <button type="button" className="round next" aria-label={`Show the ${shapes[step(1)].aspect_ratio} version`} onClick={() => setAt(step(1))}>
              <ChevronRight size={16} aria-hidden />
            </button>
          </>
        )}
      </div>
      <div className="clip-body">
        <div className="clip-title-row">
          <ClipName project={project} moment={moment} title={first.title} name={name} onChange={props.onChange} />
          {rows.length > 0 ? (
            <button
              type="button"
              className={badge.high ? "badge score high" : "badge score"}
              aria-label={`${badge.text}: why this clip was chosen`}
              aria-expanded={why}
              onClick={() => setWhy((open) => !open)}
            >
              {badge.text}
            </button>
          ) : (
            <span className={badge.high ? "badge score high" : "badge score"}>{badge.text}</span>
          )}
        </div>
        {why && rows.length > 0 && (
          <dl className="why-box" data-testid="why-box">
            {rows.map((row) => (
              <div key={row.label}>
                <dt>{row.label}</dt>
                <dd>
                  {row.text}
                  {row.signals?.map((s) => (
                    <span key={s.signal} className="badge">
                      {s.signal} {s.score.toFixed(2)}
                      {s.words.length > 0 && `: ${s.words.join(", ")}`}
                    </span>
                  ))}
                </dd>
              </div>
            ))}
          </dl>
        )}
        <p className="muted small">
          {format_clock(view.start_ms)}–{format_clock(view.end_ms)} · {format_duration(kept_ms)}
        </p>
        {view.excerpt.trim() !== "" && <p className="excerpt">{view.excerpt}</p>}
        {fallback && <p className="muted small">{fallback}</p>}
        {view.warnings.map((w) => (
          <p key={w} className="warning small">
            ! {w}
          </p>
        ))}
        <div className="clip-actions">
          <button
            type="button"
            className="button"
            aria-pressed={first.verdict === "approved"}
            title={verdictTip("Would post", shapes.length)}
            onClick={() => verdict("approved")}
          >
            <ThumbsUp size={14} aria-hidden /> Would post
          </button>
          <button
            type="button"
            className="button"
            aria-pressed={first.verdict === "rejected"}
            title={verdictTip("Would not", shapes.length)}
            onClick={() => verdict("rejected")}
          >
            <ThumbsDown size={14} aria-hidden /> Would not
          </button>
          <span className="actions">
            <button type="button" className="icon-button" aria-label="Edit this clip" title="Edit this clip" onClick={() => props.onEdit(moment.rank)}>
              <Wand2 size={15} aria-hidden />
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label="Show the file"
              title="Show the file"
              disabled={!first.available}
              onClick={() => void reveal_path(first.path).catch(toastFailure)}
            >
              <FolderOpen size={15} aria-hidden />
            </button>
          </span>
        </div>
      </div>
    </article>
  );
}

export function ClipReviewList(props: { project: Project; onChange: (p: Project) => void; onEdit: (rank: number) => void }) {
  const { project } = props;
  const ranges = rangesOf(project.options);
  const [sort, setSort] = useState<ClipSort>(() => firstSort(ranges));
  const [view, setView] = useState<View>("grid");
  const list = sorted(moments(project.clips, project.options?.aspect_ratios ?? []), sort);
  const { count, more, sentinel } = useRevealed(list.length);

  return (
    <section className="clip-review" data-testid="clip-review">
      <div className="section-head">
        <div>
          <h2 data-testid="clip-review-title">{listTitle(list, ranges)}</h2>
          <p className="muted small">Review your clips, adjust if needed, and decide which ones to post.</p>
        </div>
        <span className="actions">
          <ViewSwitch value={view} onChange={setView} noun="clips" />
          <OptionMenu options={sortChoices(ranges)} value={sort} onChange={setSort} prefix="Sort by" />
        </span>
      </div>
      <div className={view === "grid" ? "clip-grid" : "clip-rows"}>
        {list.slice(0, count).map((moment) => (
          <ClipCard key={moment.rank} project={project} moment={moment} ranges={ranges} onChange={props.onChange} onEdit={props.onEdit} />
        ))}
      </div>
      {more && <div ref={sentinel} className="sentinel" aria-hidden />}
    </section>
  );
}
