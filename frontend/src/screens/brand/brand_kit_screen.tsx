// Brand Kit: the kits with their looks, and the editor that creates and changes them.
import { useEffect, useState } from "react";
import { Palette, Plus, Trash2 } from "lucide-react";
import { EmptyState, ErrorState, ListLoading, PageBody, PageHeader } from "../../components/page";
import { CaptionPreview } from "../../components/options/caption_preview";
import { ConfirmDialog } from "../../components/shared/confirm_dialog";
import { usePagedList } from "../../components/shared/paged_list";
import { SearchBox } from "../../components/shared/search_box";
import { delete_brand_kit, list_brand_kits, save_brand_kit } from "../../lib/commands";
import { useActive } from "../../lib/hooks";
import { toastFailure, toastSuccess } from "../../lib/toasts";
import type { BrandKit, BrandKitPage } from "../../lib/types";
import { deleteSentence, kitForm, kitLine, kitOverride, newKitForm, saveRequest, type KitForm } from "./brand_kits";
import { KitEditor, type KitChoices } from "./kit_editor";
import "./brand.css";

/** The choices of a page; a page that lacks some keeps the ones known. */
export function keptChoices(kept: KitChoices | null, page: BrandKitPage | null): KitChoices | null {
  if (!page) return kept;
  const styles = Array.isArray(page.caption_styles) ? page.caption_styles : kept?.caption_styles;
  const corners = Array.isArray(page.corners) ? page.corners : kept?.corners;
  const limits = page.limits && typeof page.limits === "object" ? page.limits : kept?.limits;
  return styles && corners && limits ? { caption_styles: styles, corners, limits } : kept;
}

const CHIPS: [keyof Pick<BrandKit, "highlight" | "text" | "outline">, string][] = [
  ["highlight", "Highlight"],
  ["text", "Text"],
  ["outline", "Outline"],
];

function KitCard(props: { kit: BrandKit; onEdit: () => void; onDelete: () => Promise<unknown> }) {
  const { kit } = props;
  return (
    <li className="kit-card card" data-testid="kit-card" data-id={kit.id}>
      {kit.caption_style && (
        <CaptionPreview style={kit.caption_style} override={kitOverride(kitForm(kit))} className="kit-card-preview" label={`${kit.name} captions`} />
      )}
      <div className="kit-card-text">
        <div className="kit-card-head">
          <h3>{kit.name}</h3>
          {kit.is_default && <span className="badge">Default</span>}
        </div>
        <div className="kit-chips">
          {CHIPS.filter(([key]) => kit[key]).map(([key, label]) => (
            <span key={key} className="kit-chip">
              <span className="swatch" style={{ background: kit[key] ?? undefined }} aria-hidden />
              {label}
              <span className="muted">{kit[key]}</span>
            </span>
          ))}
        </div>
        <p className="muted small" data-testid="kit-line">
          {kitLine(kit)}
        </p>
      </div>
      {kit.logo_url && <img className="kit-card-logo" src={kit.logo_url} alt={kit.logo_name ?? "Watermark"} data-testid="kit-logo-image" />}
      <div className="kit-card-actions">
        <button type="button" className="button" onClick={props.onEdit}>
          Edit
        </button>
        <ConfirmDialog
          trigger={
            <button type="button" className="icon-button" aria-label={`Delete ${kit.name}`}>
              <Trash2 size={16} aria-hidden />
            </button>
          }
          title={`Delete \u201c${kit.name}\u201d?`}
          description={deleteSentence(kit.projects_count ?? 0)}
          onConfirm={props.onDelete}
        />
      </div>
    </li>
  );
}

type Editing = { kit: BrandKit | null; form: KitForm };

export function BrandKitScreen() {
  const active = useActive();
  const paged = usePagedList<BrandKit, BrandKitPage>(({ cursor, query }) => list_brand_kits({ cursor, query }));
  const [choices, setChoices] = useState<KitChoices | null>(null);
  const [editing, setEditing] = useState<Editing | null>(null);
  useEffect(() => setChoices((kept) => keptChoices(kept, paged.page)), [paged.page]);

  const kits = paged.items;
  const first = kits !== null && kits.length === 0 && paged.query === "";
  const startNew = () => setEditing({ kit: null, form: newKitForm(first) });

  const save = async (form: KitForm) => {
    const request = saveRequest(form);
    try {
      await save_brand_kit(editing?.kit?.id ?? null, request.fields, request.logo, request.music);
    } catch (thrown) {
      toastFailure(thrown);
      throw thrown;
    }
    toastSuccess(`\u201c${form.name.trim()}\u201d saved.`);
    if (!active()) return;
    setEditing(null);
    paged.reload();
  };
  const remove = async (kit: BrandKit) => {
    try {
      await delete_brand_kit(kit.id);
    } catch (thrown) {
      toastFailure(thrown);
      return;
    }
    toastSuccess("Brand kit deleted.");
    if (active()) paged.reload();
  };

  const editor = (kit: BrandKit | null, form: KitForm) =>
    choices && (
      <KitEditor key={kit?.id ?? "new"} kit={kit} initial={form} choices={choices} onSave={save} onCancel={() => setEditing(null)} />
    );

  let body;
  if (paged.failure && (kits === null || kits.length === 0)) {
    body = <ErrorState title="Could not read your brand kits" description={paged.failure} retry={paged.reload} />;
  } else if (kits === null) {
    body = <ListLoading rows={2} />;
  } else if (kits.length === 0 && !(editing && editing.kit === null)) {
    body =
      paged.query === "" ? (
        <EmptyState
          icon={<Palette size={22} aria-hidden />}
          title="No brand kits yet"
          description="Caption colours, a watermark, a music bed and a hook card — chosen once and applied to every run."
          action={
            <button type="button" className="button primary" disabled={!choices} onClick={startNew}>
              Make one
            </button>
          }
        />
      ) : (
        <EmptyState
          title="Nothing matches"
          description={`No brand kit matches \u201c${paged.query}\u201d.`}
          action={
            <button type="button" className="button" onClick={() => paged.setQuery("")}>
              Clear search
            </button>
          }
        />
      );
  } else {
    body = (
      <ul className="kit-list" data-testid="kit-list">
        {editing && editing.kit === null && <li className="kit-editor-slot">{editor(null, editing.form)}</li>}
        {kits.map((kit) =>
          editing?.kit?.id === kit.id ? (
            <li key={kit.id} className="kit-editor-slot">
              {editor(kit, editing.form)}
            </li>
          ) : (
            <KitCard key={kit.id} kit={kit} onEdit={() => setEditing({ kit, form: kitForm(kit) })} onDelete={() => remove(kit)} />
          ),
        )}
        {paged.more && <li ref={paged.sentinel} className="sentinel" aria-hidden />}
      </ul>
    );
  }

  return (
    <PageBody>
      <div className="brand-screen" data-screen="brand" data-testid="brand-screen">
        <PageHeader
          title="Brand Kit"
          description="One look, applied to every run that wants it."
          actions={
            <button type="button" className="button primary" disabled={!choices} data-testid="kit-new" onClick={startNew}>
              <Plus size={16} aria-hidden />
              New brand kit
            </button>
          }
        />
        {((kits?.length ?? 0) > 1 || paged.query !== "") && (
          <SearchBox value={paged.query} onChange={paged.setQuery} placeholder="Search brand kits…" label="Search brand kits" />
        )}
        {body}
      </div>
    </PageBody>
  );
}
