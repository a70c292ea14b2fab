// Templates: the gallery by category with search, and the editor for the user's own templates.
import { useCallback, useEffect, useState } from "react";
import { LayoutTemplate, Plus } from "lucide-react";
import { CardGridLoading, EmptyState, ErrorState, PageBody, PageHeader } from "../../components/page";
import { usePagedList } from "../../components/shared/paged_list";
import { SearchBox } from "../../components/shared/search_box";
import { delete_template, list_brand_kit_choices, list_templates, save_template, show_template } from "../../lib/commands";
import { useActive } from "../../lib/hooks";
import type { KitChoice } from "../../lib/options/choices";
import { toastFailure, toastSuccess } from "../../lib/toasts";
import type { JsonObject, Template, TemplateCounts, TemplatePage } from "../../lib/types";
import { TemplateCard } from "./template_card";
import { TemplateEditor } from "./template_editor";
import { blankFields, CATEGORIES, countOf, fieldsToSend, keptCounts, templateFields, type TemplateFields } from "./templates";
import "./templates.css";
import { moveBetweenTabs } from "../../components/shared/tab_keys";

type Editing = { id: string | null; fields: TemplateFields; editing: boolean };

/** The user's kits for the editor's list; a failure leaves it empty. */
export function useKitChoices(): KitChoice[] {
  const active = useActive();
  const [kits, setKits] = useState<KitChoice[]>([]);
  useEffect(() => {
    list_brand_kit_choices().then(
      (answer) => active() && setKits((answer?.kits ?? []).map(({ id, name }) => ({ id, name }))),
      () => {},
    );
  }, [active]);
  return kits;
}

/** Saves the editor's fields; a failure is shown and rethrown so the editor stays open. */
export async function saveFields(id: string | null, fields: TemplateFields): Promise<Template> {
  try {
    const answer = await save_template(id, fieldsToSend(fields));
    toastSuccess(`\u201c${fields.name.trim()}\u201d saved.`);
    return answer.template;
  } catch (thrown) {
    toastFailure(thrown);
    throw thrown;
  }
}

export function TemplatesScreen(props: {
  edit?: string;
  duplicate?: JsonObject;
  open: (id: string) => void;
  onUse: (options: JsonObject) => void;
}) {
  const active = useActive();
  const [category, setCategory] = useState("all");
  const [counts, setCounts] = useState<TemplateCounts | null>(null);
  const [editor, setEditor] = useState<Editing | null>(() =>
    props.duplicate ? { id: null, fields: templateFields(props.duplicate as Template), editing: false } : null,
  );
  const kits = useKitChoices();

  useEffect(() => {
    if (!props.edit) return;
    show_template(props.edit).then(
      (shown) => active() && setEditor({ id: shown.template.id, fields: templateFields(shown.template), editing: true }),
      (failure) => active() && toastFailure(failure),
    );
  }, [props.edit, active]);

  const load = useCallback(
    ({ cursor, query }: { cursor: string | null; query: string }) => list_templates({ cursor, query, category }),
    [category],
  );
  const paged = usePagedList<Template, TemplatePage>(load, true, category);
  useEffect(() => setCounts((kept) => keptCounts(kept, paged.page)), [paged.page]);

  const save = async (fields: TemplateFields) => {
    await saveFields(editor?.id ?? null, fields);
    if (!active()) return;
    setEditor(null);
    paged.reload();
  };
  const remove = (template: Template) =>
    delete_template(template.id).then(() => {
      toastSuccess("Template deleted.");
      if (active()) paged.reload();
    }, toastFailure);
  const use = (template: Template) => props.onUse({ ...(template.options ?? {}) });

  if (editor) {
    return (
      <PageBody narrow>
        <TemplateEditor
          key={editor.id ?? "new"}
          initial={editor.fields}
          editing={editor.editing}
          kits={kits}
          onSave={save}
          onCancel={() => setEditor(null)}
        />
      </PageBody>
    );
  }

  const filtered = paged.query.trim() !== "" || category !== "all";
  const clear = () => {
    paged.setQuery("");
    setCategory("all");
  };

  let body;
  if (paged.failure && (paged.items === null || paged.items.length === 0)) {
    body = <ErrorState title="Could not read your templates" description={paged.failure} retry={paged.reload} />;
  } else if (paged.items === null) {
    body = <CardGridLoading cards={8} />;
  } else if (paged.items.length === 0) {
    body = (
      <EmptyState
        icon={<LayoutTemplate size={22} aria-hidden />}
        title={filtered ? "Nothing matches" : "No templates yet"}
        description={
          paged.query.trim() === "" ? "No templates in this category yet." : `No template matches \u201c${paged.query.trim()}\u201d.`
        }
        action={
          filtered && (
            <button type="button" className="button" onClick={clear}>
              Clear filters
            </button>
          )
        }
      />
    );
  } else {
    body = (
      <ul className="template-grid" data-testid="template-grid">
        {paged.items.map((template) => (
          <TemplateCard
            key={template.id}
            template={template}
            onOpen={() => props.open(template.id)}
            onUse={() => use(template)}
            onDelete={() => remove(template)}
          />
        ))}
        {paged.more && <li ref={paged.sentinel} className="sentinel" aria-hidden data-testid="template-sentinel" />}
      </ul>
    );
  }

  return (
    <PageBody>
      <div className="templates-screen" data-screen="templates" data-testid="templates-screen">
        <PageHeader
          title="Templates"
          description="Start with a template. Customise it and make it yours."
          actions={
            <button
              type="button"
              className="button primary"
              data-testid="template-new"
              onClick={() => setEditor({ id: null, fields: blankFields(), editing: false })}
            >
              <Plus size={16} aria-hidden />
              New template
            </button>
          }
        />
        <div className="template-tools">
          <SearchBox value={paged.query} onChange={paged.setQuery} placeholder="Search templates…" label="Search templates" />
          <div className="tabs" role="tablist" onKeyDown={moveBetweenTabs} aria-label="Template category">
            {[{ value: "all", label: "All" }, ...CATEGORIES].map((c) => (
              <button
                key={c.value}
                type="button"
                role="tab"
                className="tab"
                aria-selected={category === c.value}
                data-testid={`template-tab-${c.value}`}
                onClick={() => setCategory(c.value)}
              >
                {c.label}
                <span className="count">{countOf(counts, c.value)}</span>
              </button>
            ))}
          </div>
        </div>
        {body}
      </div>
    </PageBody>
  );
}
