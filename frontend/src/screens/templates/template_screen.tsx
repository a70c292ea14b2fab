// One template: its caption look, description, platforms and what it decides, with its actions and
// the templates like it.
import { useCallback, useEffect, useState } from "react";
import { ArrowLeft, Check } from "lucide-react";
import { CardGridLoading, ErrorState, PageBody } from "../../components/page";
import { ConfirmDialog } from "../../components/shared/confirm_dialog";
import { delete_template, show_template } from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { useActive } from "../../lib/hooks";
import { toastSuccess } from "../../lib/toasts";
import type { JsonObject, ShownTemplate, Template } from "../../lib/types";
import { TemplateArt, TemplateCard } from "./template_card";
import { includedLines } from "./templates";
import "./templates.css";

type Shown = { kind: "loading" } | { kind: "failed"; text: string } | { kind: "ready"; shown: ShownTemplate };

export function TemplateScreen(props: {
  id: string;
  onBack: () => void;
  open: (id: string) => void;
  onUse: (options: JsonObject) => void;
  onEdit: (id: string, copy?: JsonObject) => void;
}) {
  const active = useActive();
  const [state, setState] = useState<Shown>({ kind: "loading" });
  const load = useCallback(() => {
    setState({ kind: "loading" });
    show_template(props.id).then(
      (shown) => active() && setState({ kind: "ready", shown }),
      (failure) => active() && setState({ kind: "failed", text: errorText(failure) }),
    );
  }, [props.id, active]);
  useEffect(load, [load]);

  const back = (
    <button type="button" className="button ghost back-link" onClick={props.onBack}>
      <ArrowLeft size={16} aria-hidden />
      Templates
    </button>
  );
  if (state.kind === "loading")
    return (
      <PageBody>
        {back}
        <CardGridLoading cards={2} />
      </PageBody>
    );
  if (state.kind === "failed")
    return (
      <PageBody>
        {back}
        <ErrorState title="Could not read that template" description={state.text} retry={load} />
      </PageBody>
    );

  const { template } = state.shown;
  const related = Array.isArray(state.shown.related) ? state.shown.related : [];
  const yours = template.built_in !== true;
  const use = (t: Template) => props.onUse({ ...(t.options ?? {}) });
  const lines = includedLines(template);
  const remove = async () => {
    await delete_template(template.id);
    toastSuccess("Template deleted.");
    props.onBack();
  };

  return (
    <PageBody>
      <div className="template-screen" data-screen="templates" data-testid="template-screen">
        {back}
        <h1>{template.name}</h1>
        <div className="template-page">
          <TemplateArt template={template} tall />
          <div className="template-about">
            {template.description && <p>{template.description}</p>}
            {(template.platforms ?? []).length > 0 && (
              <div className="badges">
                {(template.platforms ?? []).map((p) => (
                  <span key={p} className="badge">
                    {p}
                  </span>
                ))}
              </div>
            )}
            <h2>What&rsquo;s included</h2>
            {lines.length > 0 ? (
              <ul className="ticked" data-testid="template-included">
                {lines.map((line) => (
                  <li key={line}>
                    <Check size={14} aria-hidden />
                    {line}
                  </li>
                ))}
              </ul>
            ) : (
              <p className="muted">
                This template decides nothing on its own — it is a starting point with everything left to the form.
              </p>
            )}
            <div className="actions wrap">
              <button type="button" className="button primary" data-testid="template-use" onClick={() => use(template)}>
                Use this template
              </button>
              <button type="button" className="button" data-testid="template-duplicate" onClick={() => props.onEdit(template.id, template)}>
                Duplicate
              </button>
              {yours && (
                <>
                  <button type="button" className="button" data-testid="template-edit" onClick={() => props.onEdit(template.id)}>
                    Edit
                  </button>
                  <ConfirmDialog
                    trigger={
                      <button type="button" className="button destructive" data-testid="template-delete">
                        Delete
                      </button>
                    }
                    title={`Delete \u201c${template.name}\u201d?`}
                    description="The projects made from it keep the options they ran under. Only the template goes."
                    onConfirm={remove}
                  />
                </>
              )}
            </div>
            <p className="muted small">
              Using a template fills in the project form. Everything it decides can still be changed before the run starts.
            </p>
          </div>
        </div>
        {related.length > 0 && (
          <section className="template-related">
            <h2>More like this</h2>
            <ul className="template-grid">
              {related.map((t) => (
                <TemplateCard key={t.id} template={t} onOpen={() => props.open(t.id)} onUse={() => use(t)} />
              ))}
            </ul>
          </section>
        )}
      </div>
    </PageBody>
  );
}
