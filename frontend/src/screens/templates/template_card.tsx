// A template's card: its caption look, name and description, and what can be done with it.
import { LayoutTemplate, Trash2 } from "lucide-react";
import { CaptionPreview } from "../../components/options/caption_preview";
import type { Template } from "../../lib/types";
import { templateStyle } from "./templates";

export function TemplateArt({ template, tall = false }: { template: Template; tall?: boolean }) {
  const style = templateStyle(template);
  return (
    <div className={`template-art ${tall ? "tall" : "wide"}`}>
      {style ? (
        <CaptionPreview style={style} className="template-art-preview" label={`${template.name} caption look`} />
      ) : (
        <LayoutTemplate size={tall ? 40 : 28} aria-hidden className="template-icon" />
      )}
    </div>
  );
}

export function TemplateCard(props: {
  template: Template;
  onOpen: () => void;
  onUse: () => void;
  /** Only for the user's own templates. */
  onDelete?: () => void;
}) {
  const { template } = props;
  const yours = template.built_in !== true;
  return (
    <li className="template-card card" data-testid="template-card" data-id={template.id}>
      <button type="button" className="template-card-art" tabIndex={-1} aria-hidden onClick={props.onOpen}>
        <TemplateArt template={template} />
      </button>
      <div className="template-card-text">
        <div className="template-card-head">
          <button type="button" className="template-name" onClick={props.onOpen}>
            {template.name}
          </button>
          {yours && <span className="badge">Yours</span>}
        </div>
        {template.description && (
          <button type="button" className="template-description muted small" tabIndex={-1} onClick={props.onOpen}>
            {template.description}
          </button>
        )}
      </div>
      <div className="template-card-actions">
        <button type="button" className="button" onClick={props.onUse}>
          Use template
        </button>
        {yours && props.onDelete && (
          <button type="button" className="icon-button" aria-label={`Delete ${template.name}`} onClick={props.onDelete}>
            <Trash2 size={16} aria-hidden />
          </button>
        )}
      </div>
    </li>
  );
}
