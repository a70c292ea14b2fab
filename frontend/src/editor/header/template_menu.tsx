// The header's Template menu: gives the clip a template's layout, brand kit and caption style as
// one step to undo, then says which cuts kept a layout of their own.
import { useEffect, useRef, useState } from "react";
import { LayoutTemplate, Loader2 } from "lucide-react";
import { editingHeld } from "../commands/context";
import { useCommands } from "../commands/provider";
import { reasonOf } from "../commands/types";
import { useEditing, useEditorState, usePlatform } from "../context/providers";
import { textOf } from "../context/platform";
import { alreadyTemplate, cutsWithOwnLayout, keptLayoutButton, keptLayoutNote, templateBatch, type TemplateChoice } from "../brand/kit_steps";
import type { BrandPlatform } from "../brand/platform";
import "../brand/brand.css";

export const TEMPLATE_NOTES = {
  looking: "Looking for your templates…",
  none: "No templates yet. Make one under Templates, and it will be offered here.",
  about:
    "Gives this clip the template’s layout, brand kit and caption style, as one step to undo. Its allowed layouts and Pin the first speaker steer a run, so they apply to the next project made from it.",
  applying: "A template is being applied.",
} as const;

type Templates = { state: "idle" | "loading" } | { state: "failed"; text: string } | { state: "ready"; list: TemplateChoice[] };

export function TemplateMenu() {
  const { store } = useEditing();
  const state = useEditorState();
  const commands = useCommands();
  const platform = usePlatform() as unknown as BrandPlatform;
  const [open, setOpen] = useState(false);
  const [templates, setTemplates] = useState<Templates>({ state: "idle" });
  const [applying, setApplying] = useState(false);
  const [said, setSaid] = useState<{ text: string; failed: boolean } | null>(null);
  // The history as it stood right after a template with a layout was applied.
  const [kept, setKept] = useState<{ length: number; describing: string } | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  useEffect(() => {
    if (!open) return;
    const away = (event: PointerEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      setOpen(false);
    };
    document.addEventListener("pointerdown", away);
    document.addEventListener("keydown", escape, true);
    return () => {
      document.removeEventListener("pointerdown", away);
      document.removeEventListener("keydown", escape, true);
    };
  }, [open]);

  const load = () => {
    if (templates.state !== "idle" && templates.state !== "failed") return;
    setTemplates({ state: "loading" });
    const ask = platform.templateChoices ? platform.templateChoices() : Promise.resolve([]);
    ask.then(
      (list) => live.current && setTemplates({ state: "ready", list }),
      (error) => live.current && setTemplates({ state: "failed", text: textOf(error) }),
    );
  };

  const choose = async (template: TemplateChoice) => {
    setOpen(false);
    setApplying(true);
    setSaid(null);
    try {
      const adopted = template.brandKitId !== null && platform.brandKits ? await platform.brandKits.adopt(template.brandKitId) : null;
      if (!live.current) return;
      const batch = templateBatch(store.snapshot().view, template, adopted);
      if (!batch) {
        setSaid({ text: alreadyTemplate(template.name), failed: false });
        return;
      }
      store.run(batch);
      const history = store.snapshot().history;
      setKept(template.layout && batch.kind === "batch" ? { length: history.length, describing: batch.describing } : null);
    } catch (error) {
      if (live.current) setSaid({ text: textOf(error), failed: true });
    } finally {
      if (live.current) setApplying(false);
    }
  };

  const held = editingHeld(state);
  const reason = held ? reasonOf(held) : applying ? TEMPLATE_NOTES.applying : null;
  const stillLast = kept !== null && state.history.length === kept.length && state.history.at(-1) === kept.describing;
  const keeping = stillLast ? cutsWithOwnLayout(state.view) : [];

  return (
    <div className="template-menu" ref={root}>
      <button
        type="button"
        className="button ghost"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-disabled={reason !== null}
        title={reason ?? "Give this clip a template’s look"}
        onClick={() => {
          if (reason !== null) return;
          setSaid(null);
          if (!open) load();
          setOpen(!open);
        }}
      >
        {applying ? <Loader2 className="spin" size={14} aria-hidden /> : <LayoutTemplate size={14} aria-hidden />} Template
      </button>
      {open && (
        <div role="menu" aria-label="Template" className="template-menu-list">
          {(templates.state === "loading" || templates.state === "idle") && (
            <p className="muted small" role="status">
              {TEMPLATE_NOTES.looking}
            </p>
          )}
          {templates.state === "failed" && <p role="alert">{templates.text}</p>}
          {templates.state === "ready" && templates.list.length === 0 && <p className="muted small">{TEMPLATE_NOTES.none}</p>}
          {templates.state === "ready" &&
            templates.list.length > 0 && (
              <>
                {templates.list.map((template) => (
                  <button key={template.id} type="button" role="menuitem" onClick={() => void choose(template)}>
                    {template.name}
                  </button>
                ))}
                <p className="muted small">{TEMPLATE_NOTES.about}</p>
              </>
            )}
        </div>
      )}
      {said && (
        <span className={`template-note${said.failed ? " brand-failure" : " muted"}`} role={said.failed ? "alert" : "status"}>
          {said.text}
        </span>
      )}
      {keeping.length > 0 && (
        <span className="template-note" role="status">
          {keptLayoutNote(keeping.length)}
          <button
            type="button"
            className="button ghost"
            onClick={() => commands.run("timeline.clip.framing.auto", { kind: "items", ids: keeping })}
          >
            {keptLayoutButton(keeping.length)}
          </button>
        </span>
      )}
    </div>
  );
}
