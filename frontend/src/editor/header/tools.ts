// The tools of the rail: their order, labels and when a clip offers them.
import type { EditorView } from "../model/view";

export type ToolId =
  | "inspector"
  | "framing"
  | "follow"
  | "captions"
  | "text"
  | "media"
  | "broll"
  | "audio"
  | "tidy"
  | "markers"
  | "history"
  | "wording"
  | "brand";

interface Tool {
  id: ToolId;
  label: string;
  offered: (view: EditorView) => boolean;
}

const always = () => true;
const rerenderable = (view: EditorView) => !!view.capabilities?.rerenderable;
const phrases = (view: EditorView) => (view.captions?.phrases?.length ?? 0) > 0;

export const TOOLS: readonly Tool[] = [
  { id: "inspector", label: "Properties", offered: always },
  { id: "framing", label: "Framing", offered: rerenderable },
  { id: "follow", label: "Follow", offered: (view) => !!view.capabilities?.canFollow },
  { id: "captions", label: "Captions", offered: phrases },
  { id: "text", label: "Text", offered: rerenderable },
  { id: "media", label: "Media", offered: (view) => !!view.capabilities?.canAddMedia },
  { id: "broll", label: "B-roll", offered: (view) => !!view.capabilities?.canFindFootage },
  { id: "audio", label: "Audio", offered: rerenderable },
  { id: "tidy", label: "Tidy", offered: (view) => rerenderable(view) && phrases(view) },
  { id: "markers", label: "Markers", offered: always },
  { id: "history", label: "History", offered: always },
  { id: "wording", label: "Details", offered: always },
  { id: "brand", label: "Brand", offered: always },
];

export function toolLabel(id: string): string {
  return TOOLS.find((tool) => tool.id === id)?.label ?? "Tools";
}

/** The tools the rail shows for this clip, in rail order, among those that have a panel. */
export function offeredTools(view: EditorView, hasPanel: (id: string) => boolean): ToolId[] {
  return TOOLS.filter((tool) => hasPanel(tool.id) && tool.offered(view)).map((tool) => tool.id);
}
