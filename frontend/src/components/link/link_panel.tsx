// The "Import from link" panel of the project screens: the link field and what it offers.
import { CheckCircle2, Globe, Link2, ShieldCheck, Sparkles, FolderCheck } from "lucide-react";
import { LinkField, type LinkFieldProps } from "./link_field";
import { PointRow, type Point } from "../shared/point_row";

export const LINK_NOTE = "The recording is fetched to this machine and processed here.";

const PLATFORMS = ["YouTube", "Vimeo", "TikTok", "Instagram", "Facebook", "X (Twitter)", "and more"];
const EXAMPLES = [
  "https://www.youtube.com/watch?v=…",
  "https://vimeo.com/…",
  "https://www.tiktok.com/@…/video/…",
];
const POINTS: Point[] = [
  ["Easy import", "Automatic link checking", Link2],
  ["Public video links", "Checked before you begin", ShieldCheck],
  ["Best available quality", "Selected by the downloader", Sparkles],
  ["Saved to project", "Ready for processing", FolderCheck],
];

export function LinkPanel(props: Omit<LinkFieldProps, "note">) {
  return (
    <div className="link-panel" data-testid="link-panel">
      <div className="link-panel-main">
        <div className="link-panel-form">
          <h3>Paste a video link</h3>
          <p className="muted">Add a link from YouTube, Vimeo, TikTok, or other supported platforms.</p>
          <LinkField {...props} note={LINK_NOTE} />
          <p className="link-panel-heading">Supported platforms</p>
          <ul className="chip-list">
            {PLATFORMS.map((name) => (
              <li key={name} className="badge">
                {name}
              </li>
            ))}
          </ul>
          <p className="link-panel-heading">Example links</p>
          <ul className="link-examples muted small">
            {EXAMPLES.map((link) => (
              <li key={link}>
                <code>{link}</code>
              </li>
            ))}
          </ul>
        </div>
        <div className="link-panel-side card">
          <Globe size={22} aria-hidden />
          <h3>Import videos from the web</h3>
          <p className="muted small">Paste a link and we’ll prepare the recording for your project.</p>
          <ul className="tick-list small">
            {["Supports major video platforms", "Finds the best available quality", "Keeps the recording with your project"].map(
              (line) => (
                <li key={line}>
                  <CheckCircle2 size={14} aria-hidden /> {line}
                </li>
              ),
            )}
          </ul>
        </div>
      </div>
      <PointRow points={POINTS} />
    </div>
  );
}
