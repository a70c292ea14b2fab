// A host for frame tests: takes every change at once and answers the document back.
import { applyChange } from "../model/overlay";
import type { ClipChange } from "../model/change";
import type { EditorView } from "../model/view";
import type { EditorPlatform } from "./platform";

export class FramePlatform implements EditorPlatform {
  applied: ClipChange[] = [];
  constructor(public document: EditorView) {}

  apply = async (change: ClipChange) => {
    this.applied.push(change);
    if (change.base_revision !== this.document.revision) throw new Error("edit conflict: the clip moved on");
    const next = applyChange(this.document, change);
    this.document = { ...next, editedAtMs: change.edited_at_ms ?? null, revision: this.document.revision + 1 };
    return {};
  };
  reload = async () => this.document;
  render = async () => {};
  renderPreview = async () => ({ url: "" });
  followRender = () => () => {};
  exportSelection = async () => {};
  listMedia = async () => [];
}
